#!/bin/bash
# GNOME Shell 43 without the AppIndicator extension has no tray: the application tells the user so
# once, as a notification in the shell, and runs on. Closing the main window hides it; starting
# Quillora again brings it back.
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/../lib/gnome_shell.sh"
# shellcheck disable=SC2119 # no extensions
start_gnome_shell
start_app
# shellcheck disable=SC2317 # called through wait_until
window_titles() { shell_eval "JSON.stringify(global.get_window_actors().map(actor => actor.meta_window.get_title()))"; }
# shellcheck disable=SC2317 # called through wait_until
main_window_shown() { window_titles | grep -q '"Quillora"'; }
# shellcheck disable=SC2317 # called through wait_until
main_window_hidden() { window_titles | grep -q '^\[' && ! main_window_shown; }
# shellcheck disable=SC2317 # called through wait_until
notices() {
  shell_eval "JSON.stringify(Main.messageTray.getSources().flatMap(source => source.notifications.map(n => [source.title, n.title, n.bannerBodyText])))"
}
wait_until 60 main_window_shown || fail "the main window did not appear: $(window_titles)"
wait_until 20 bash -c "grep -q 'no tray shows the icon' '$T/app.log'" || fail "the application did not notice that no tray shows its icon"
# shellcheck disable=SC2317 # called through wait_until
notice_shown() { notices | grep -qF 'Quillora läuft ohne Tray-Symbol'; }
wait_until 10 notice_shown || fail "the shell shows no notice: $(notices)"
log "ok: the shell shows the notice: $(notices)"

shell_eval "global.get_window_actors().map(actor => actor.meta_window).filter(window => window.get_title() === 'Quillora').forEach(window => window.delete(global.get_current_time()))" ||
  fail "the shell could not close the main window"
wait_until 10 main_window_hidden || fail "closing did not hide the main window"
kill -0 "$APP_PID" || fail "closing the main window ended the application"
first=$APP_PID
"$QUILLORA_BUNDLE/Contents/MacOS/Quillora" >>"$T/second.log" 2>&1
wait_until 10 main_window_shown || fail "starting Quillora again did not bring the main window back"
kill -0 "$first" || fail "the first copy ended"
[ "$(notices | grep -o 'Quillora läuft ohne Tray-Symbol' | wc -l)" -eq 1 ] || fail "the notice came more than once: $(notices)"
log "ok: starting Quillora again shows the window of the running copy"
pass
