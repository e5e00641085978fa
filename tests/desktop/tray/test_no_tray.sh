#!/bin/bash
# With neither a tray nor a watcher, the application still runs and shows its main window with the
# start page; closing only hides the window.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 30 server_was_asked 'GET /' || fail "the start page was not requested"
tray_icon_docked && fail "an icon docked although no tray runs"
close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
app_running || fail "closing the main window ended the application"
pass
