#!/bin/bash
# A page's confirm dialog that is open does not hold up the end: SIGINT ends the process without
# answering the page, and the adopted server keeps running. Without a dialog, Ctrl+Q in the main
# window quits.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

page_run main "report('confirm ' + confirm('Wirklich?'))"
wait_until 20 dialog_open || fail "the page's confirm shows no dialog"
kill -INT "$APP_PID"
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "SIGINT did not end the application while the dialog was open"
APP_PID=""
site_reported 'confirm true' && fail "quitting confirmed the page's question"
curl -sf http://127.0.0.1:8765/v1/onboarding >/dev/null || fail "quitting stopped the adopted server"
log "ok: SIGINT ends the application with the confirm open"

start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear again"
activate_window '^Quillora$'
wait_until 10 window_in_front '^Quillora$' || fail "the main window did not take the keyboard"
xdotool key --clearmodifiers ctrl+q
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Ctrl+Q did not quit"
APP_PID=""
log "ok: Ctrl+Q quits"
pass
