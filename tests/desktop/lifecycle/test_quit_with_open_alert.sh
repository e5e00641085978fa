#!/bin/bash
# An alert that is open does not hold up the end: with "Kein Update gefunden" open from the status
# menu's update check, SIGTERM still ends the process and stops the server it started.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 30 tray_icon_docked || fail "the tray icon did not dock"
server_pid=$(owned_server_pid)
[ -n "$server_pid" ] || fail "no server started from the bundle"

choose_in_status_menu Down Down Down
wait_until 30 server_was_asked 'GET /versions.json' || fail "the update check did not ask for the manifest"
wait_until 30 dialog_open || fail "no alert after a check that found nothing"
log "ok: alert open: $(dialog_title)"

kill -TERM "$APP_PID"
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "SIGTERM did not end the application while the alert was open"
APP_PID=""
wait_until 20 process_gone "$server_pid" || fail "the owned server survived"
wait_until 10 port_free || fail "port 8765 still taken"
pass
