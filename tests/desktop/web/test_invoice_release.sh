#!/bin/bash
# A closed invoice window gives its web view and its web process back: the application runs no more
# web processes than before it was opened, and the next request shows the same window with a new
# title and page.
source "$(dirname "$0")/../lib/harness.sh"
INVOICE='^Quillora – Rechnung & Beleg$'
PREVIEW='^Quillora – Live-Kalender Vorschau$'

web_processes() {
  local pid count=0
  # Sandboxed web processes sit a few levels below the application.
  for pid in $(descendants "$APP_PID"); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ] && count=$((count + 1))
  done
  echo "$count"
}
# shellcheck disable=SC2317 # called through wait_until
web_processes_are() { [ "$(web_processes)" -eq "$1" ]; }

start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"
before=$(web_processes)
[ "$before" -ge 1 ] || fail "no web process found below the application"

page_run main "window.open('/rechnung?first'); 'later'"
wait_until 30 window_visible "$INVOICE" || fail "the invoice window did not appear"
wait_until 20 site_was_asked 'GET /rechnung?first' || fail "the invoice was not loaded"
wait_until 20 web_processes_are $((before + 1)) || fail "the invoice runs in $(web_processes) web processes, not $((before + 1))"

close_window 'Quillora – Rechnung & Beleg'
wait_until 20 window_hidden "$INVOICE" || fail "the invoice window did not close"
wait_until 20 web_processes_are "$before" || fail "after the close $(web_processes) web processes run, $before before"
log "ok: the closed invoice window's web process ended ($before web process(es) again)"

page_run main "window.open('/termin?second'); 'later'"
wait_until 30 window_visible "$PREVIEW" || fail "the calendar preview did not appear after the close"
wait_until 20 site_was_asked 'GET /termin?second' || fail "the calendar preview was not loaded"
wait_until 20 web_processes_are $((before + 1)) || fail "the new page runs in $(web_processes) web processes"
[ "$(window_count "$INVOICE|$PREVIEW")" -eq 1 ] || fail "more than one preview window"
app_running || fail "the application ended"
log "ok: the window came back with a new title and page"
pass
