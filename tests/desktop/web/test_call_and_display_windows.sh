#!/bin/bash
# "open-call" and "open-display" from the main page open their window once and then reuse it;
# closing the call window stops its page at once, and the next "open-call" starts a fresh one.
source "$(dirname "$0")/../lib/harness.sh"
CALL='^Support-Anruf · Quillora$'
DISPLAY_WINDOW='^Patientenanzeige$'
start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

post() { page_eval main "window.webkit.messageHandlers.quillora.postMessage('$1'); 'posted'" >/dev/null || fail "the main page could not post $1"; }
call_pages() { sed -n 's|^GET /call-alive?||p' "$T/site.log" | awk '!seen[$0]++'; }
beats() { grep -c "^GET /call-alive?$1\$" "$T/site.log"; }

for message in open-call open-display open-call open-display; do
  post "$message"
  wait_until 30 window_visible "$([ $message = open-call ] && echo "$CALL" || echo "$DISPLAY_WINDOW")" ||
    fail "$message showed no window"
done
[ "$(window_count "$CALL")" -eq 1 ] || fail "$(window_count "$CALL") call windows"
[ "$(window_count "$DISPLAY_WINDOW")" -eq 1 ] || fail "$(window_count "$DISPLAY_WINDOW") display windows"
wait_until 30 site_was_asked 'GET /test-call' || fail "the call page was not loaded"
wait_until 30 site_was_asked 'GET /anzeige' || fail "the display page was not loaded"
[ "$(site_requests 'GET /test-call')" -eq 1 ] || fail "the call page was loaded $(site_requests 'GET /test-call') times"
[ "$(site_requests 'GET /anzeige')" -eq 1 ] || fail "the display page was loaded $(site_requests 'GET /anzeige') times"
log "ok: one call window and one display window after two requests each"

wait_until 20 bash -c "[ -n \"\$(sed -n 's|^GET /call-alive?||p' '$T/site.log')\" ]" || fail "the call page does not run"
first=$(call_pages | head -n 1)
close_window 'Support-Anruf · Quillora'
wait_until 10 window_hidden "$CALL" || fail "the call window did not close"
sleep 0.5  # a request already under way when the window closed may still arrive
count=$(beats "$first")
wait_until 3 bash -c "[ \$(grep -c '^GET /call-alive?$first\$' '$T/site.log') -gt $count ]" &&
  fail "the closed call window's page still runs"
log "ok: closing the call window stops its page"
window_visible "$DISPLAY_WINDOW" || fail "closing the call window closed the display"

post open-call
wait_until 30 window_visible "$CALL" || fail "open-call after closing showed no window"
[ "$(window_count "$CALL")" -eq 1 ] || fail "$(window_count "$CALL") call windows after reopening"
wait_until 20 bash -c "[ \$(sed -n 's|^GET /call-alive?||p' '$T/site.log' | sort -u | wc -l) -ge 2 ]" ||
  fail "the reopened call window did not start a fresh page"
wait_until 20 bash -c "[ \$(grep -cxF 'GET /test-call' '$T/site.log') -eq 2 ]" || fail "the call page was not loaded again"
log "ok: a new open-call starts a fresh call page"
pass
