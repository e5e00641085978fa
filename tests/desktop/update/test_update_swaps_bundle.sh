#!/bin/bash
# A real self-update: the installed, signed copy (in a folder with a blank and quotes in its path)
# finds the signed release 9.0.0 through the tray menu, the user accepts, the application quits, the
# bundle is swapped in place and the new version starts; its launch removes the update folder.
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/lib.sh"
prepare_update
make_alert_stand_ins
start_desktop xembed
start_installed
old_pid=$APP_PID
wait_until 30 server_runs_from "$INSTALLED" || fail "the installed copy started no server"
old_server=$(server_pid_of "$INSTALLED")
log "ok: installed $OLD_VERSION runs (pid $old_pid, server $old_server)"

install_through_menu
wait_until 60 process_gone "$old_pid" || fail "the application did not quit for the update"
APP_PID=""
wait_until 60 relaunched_pid "$old_pid" || fail "no application was started from $INSTALLED after the swap"
APP_PID=$(relaunched_pid "$old_pid")
log "ok: the application quit and a new one runs from the install path (pid $APP_PID)"

[ "$(bundle_version "$INSTALLED")" = "$NEW_VERSION" ] || fail "installed version is $(bundle_version "$INSTALLED"), not $NEW_VERSION"
"$TOOLS_BIN/quillora-codesign" --verify --deep --strict "$INSTALLED" >/dev/null 2>&1 ||
  fail "the swapped bundle's signature does not hold"
[ -z "$(ls -d "$INSTALLED".* 2>/dev/null)" ] || fail "left beside the bundle: $(ls -d "$INSTALLED".*)"
{ [ ! -s "$T/zenity.log" ] && [ ! -s "$T/notify.log" ]; } || fail "a failure alert was shown: $(cat "$T/zenity.log" "$T/notify.log" 2>/dev/null)"
log "ok: $INSTALLED is $NEW_VERSION, validly signed, no .old left, no failure alert"

wait_until 60 main_window_of "$APP_PID" || fail "the new version showed no main window"
wait_until 30 test ! -e "$UPDATE_FOLDER" || fail "the new version's launch left $UPDATE_FOLDER"
log "ok: the new version shows its main window and removed the update folder"

wait_until 30 process_gone "$old_server" || fail "the old bundle's server still runs"
wait_until 30 server_runs_from "$INSTALLED" || fail "the new version started no server from its bundle"
curl -sf http://127.0.0.1:8765/v1/onboarding >/dev/null || fail "the new version's server does not answer"
log "ok: the old server is gone; the new bundle's server answers"
pass
