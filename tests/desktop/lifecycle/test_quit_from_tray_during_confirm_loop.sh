#!/bin/bash
# A page that asks in a loop keeps an alert up all the time; the tray icon's right click still
# opens the status menu, and its "Beenden" ends the application as SIGTERM does, without
# answering the page.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 30 tray_icon_docked || fail "the tray icon did not dock"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

page_run main "for (;;) report('confirm ' + confirm('Nochmal?'))"
wait_until 20 dialog_open || fail "the page's confirm shows no dialog"
# A left click waits behind the alert; the right click does not.
click_tray 1
choose_in_status_menu Up
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Beenden in the status menu did not quit during the confirm loop"
APP_PID=""
site_reported 'confirm true' && fail "quitting confirmed the page's question"
curl -sf http://127.0.0.1:8765/v1/onboarding >/dev/null || fail "quitting stopped the adopted server"
pass
