#!/bin/bash
# The tray icon docked in an XEmbed tray: launch shows the main window in front with the start page;
# closing hides it and a left click brings it back; the right-click menu's "Beenden" quits and
# stops the server the application started.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 10 window_in_front '^Quillora$' || fail "the main window is not in front"
wait_until 30 server_was_asked 'GET /' || fail "the start page was not requested"
server_pid=$(owned_server_pid)
[ -n "$server_pid" ] || fail "no server started from the bundle"
log "ok: main window in front with the start page"

close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
app_running || fail "closing the main window ended the application"
click_tray 1
wait_until 10 window_visible '^Quillora$' || fail "a left click on the tray icon did not show the window"
wait_until 10 window_in_front '^Quillora$' || fail "the window came back behind others"
log "ok: left click shows the hidden window"

choose_in_status_menu Up
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Beenden did not quit"
APP_PID=""
wait_until 20 process_gone "$server_pid" || fail "the owned server survived the quit"
log "ok: Beenden quits and stops the owned server"
grep -F "no trigger event" "$T/app.log" && fail "the menu popped up without its trigger event"
log "ok: the menu popped up with the click that asked for it"
pass
