#!/bin/bash
# A swap whose copy breaks off half way: the installed bundle stays byte for byte, nothing is left
# beside it, the user is told that the previous version stays, and that version is started again.
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/lib.sh"
prepare_update
make_alert_stand_ins
make_failing_cp
bundle_listing "$INSTALLED" > "$T/before.list"
start_desktop xembed
start_installed
old_pid=$APP_PID
log "ok: installed $OLD_VERSION runs (pid $old_pid)"

install_through_menu
wait_until 60 process_gone "$old_pid" || fail "the application did not quit for the update"
APP_PID=""
wait_until 60 relaunched_pid "$old_pid" || fail "the previous version was not started again"
APP_PID=$(relaunched_pid "$old_pid")
log "ok: a new process runs from the install path (pid $APP_PID)"

case "$(tail -n 1 "$T/cp.log" 2>/dev/null)" in
  "$INSTALLED".new.*/app) ;;
  *) fail "the swap never tried to copy beside $INSTALLED: $(tail -n 1 "$T/cp.log" 2>/dev/null)" ;;
esac
grep -qxF 'Das Update konnte nicht installiert werden. Die bisherige Version bleibt.' "$T/zenity.log" 2>/dev/null ||
  fail "the failure alert was not shown: $(cat "$T/zenity.log" 2>/dev/null)"
bundle_listing "$INSTALLED" > "$T/after.list"
diff "$T/before.list" "$T/after.list" > "$T/bundle.diff" || fail "the restored bundle differs: $(head -n 20 "$T/bundle.diff")"
[ "$(bundle_version "$INSTALLED")" = "$OLD_VERSION" ] || fail "installed version is no longer $OLD_VERSION"
[ -z "$(ls -d "$INSTALLED".* 2>/dev/null)" ] || fail "left beside the bundle: $(ls -d "$INSTALLED".*)"
log "ok: the user was told, $INSTALLED is $OLD_VERSION again byte for byte, no .old left"

wait_until 60 main_window_of "$APP_PID" || fail "the restored version showed no main window"
wait_until 30 test ! -e "$UPDATE_FOLDER" || fail "the restored version's launch left $UPDATE_FOLDER"
log "ok: the restored version shows its main window and removed the update folder"
pass
