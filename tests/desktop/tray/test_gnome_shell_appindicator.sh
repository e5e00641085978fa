#!/bin/bash
# GNOME Shell 43 with Debian's AppIndicator extension, the real shell headless: the icon appears in
# the top bar, the shell reads the menu over D-Bus, its first entry brings back the closed main
# window, and "Beenden" ends the application and its server.
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/../lib/gnome_shell.sh"
start_gnome_shell ubuntu-appindicators@ubuntu.com
start_app
# The application's icon in the top bar, as the extension shows it: whether it is on screen, its
# accessible name, and the entries of its menu.
INDICATOR="Object.entries(Main.panel.statusArea).filter(([key, item]) => key.startsWith('appindicator-') && item && item._indicator && item._indicator.id === 'de.orvik.quillora').map(([key, item]) => item)[0]"
# shellcheck disable=SC2317 # called through wait_until
indicator() {
  shell_eval "(() => { const item = $INDICATOR; if (!item) throw new Error('none');
    return JSON.stringify({shown: item.visible && item.mapped && item.get_parent() !== null,
      icon: !!(item._icon && (item._icon.gicon || item._icon.get_n_children() > 0)),
      name: item.accessible_name, menu: item.menu._getMenuItems().map(entry => entry.label ? entry.label.text : '-')}); })()"
}
# shellcheck disable=SC2317 # called through wait_until
window_titles() { shell_eval "JSON.stringify(global.get_window_actors().map(actor => actor.meta_window.get_title()))"; }
# shellcheck disable=SC2317 # called through wait_until
main_window_shown() { window_titles | grep -q '"Quillora"'; }
# shellcheck disable=SC2317 # called through wait_until
main_window_hidden() { window_titles | grep -q '^\[' && ! main_window_shown; }
# shellcheck disable=SC2317 # called through wait_until
icon_with_menu() { indicator | grep -q '"Beenden"'; }

wait_until 60 main_window_shown || fail "the main window did not appear: $(window_titles)"
server_pid=$(owned_server_pid)
[ -n "$server_pid" ] || fail "no server started from the bundle"
wait_until 30 icon_with_menu || fail "the top bar shows no icon with the menu: $(shell_eval "JSON.stringify(Object.entries(Main.panel.statusArea).map(([key, item]) => [key, item && item._indicator ? item._indicator.id : null]))")"
state=$(indicator)
log "indicator: $state"
"$PY" -c 'import json, sys; s = json.loads(sys.argv[1]); sys.exit(0 if s["shown"] and s["icon"] else 1)' "$state" ||
  fail "the icon is not shown in the top bar"
log "ok: the icon is in the top bar with its menu read over D-Bus"

shell_eval "global.get_window_actors().map(actor => actor.meta_window).filter(window => window.get_title() === 'Quillora').forEach(window => window.delete(global.get_current_time()))" ||
  fail "the shell could not close the main window"
wait_until 10 main_window_hidden ||
  fail "closing did not hide the main window"
kill -0 "$APP_PID" || fail "closing the main window ended the application"
# Chosen as the extension does on a click: the menu opens, the entry is activated with an event.
# shellcheck disable=SC2317 # called through wait_until
choose() {
  shell_eval "(() => { const item = $INDICATOR; item.menu.open(); const entry = item.menu._getMenuItems().find(e => e.label && e.label.text === '$1');
    const Clutter = imports.gi.Clutter; const event = Clutter.Event.new(Clutter.EventType.BUTTON_RELEASE); event.set_time(global.get_current_time());
    entry.activate(event); return 'chosen'; })()" >"$T/choose.out" || fail "choosing '$1' failed: $(cat "$T/choose.out")"
}
first_entry=$(indicator | "$PY" -c 'import json, sys; print(json.load(sys.stdin)["menu"][0])')
choose "$first_entry"
wait_until 10 main_window_shown || fail "'$first_entry' did not bring the main window back"
log "ok: '$first_entry' in the shell's menu shows the main window"

choose Beenden
wait_until 20 process_gone "$APP_PID" || fail "Beenden did not end the application"
APP_PID=""
wait_until 20 process_gone "$server_pid" || fail "the owned server survived"
# shellcheck disable=SC2317 # called through wait_until
icon_gone() { [ "$(shell_eval "$INDICATOR ? 'there' : 'gone'")" = gone ]; }
wait_until 10 icon_gone ||
  fail "the icon stayed in the top bar after quitting"
log "ok: Beenden ends the application and its icon leaves the top bar"
pass
