#!/bin/bash
# A window that a page opens again and again from a timer, without a press of the user's, never
# takes the focus from the program the user types into; a click in the page still brings it forward.
source "$(dirname "$0")/../lib/harness.sh"
INVOICE='^Quillora – Rechnung & Beleg$'
start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

xmessage -title Notizen -geometry 400x200+50+50 "Hier wird getippt" &
HARNESS_PIDS+=($!)
wait_until 20 window_visible '^Notizen$' || fail "the other program's window did not appear"
activate_window '^Notizen$'
wait_until 10 window_in_front '^Notizen$' || fail "the other program did not get the focus"

page_run main "window.opener_timer = setInterval(() => window.open('/rechnung?timer=' + Date.now()), 1000); 'started'"
wait_until 30 window_visible "$INVOICE" || fail "the window opened from a timer did not appear"
for _ in 1 2 3 4; do
  sleep 1
  window_in_front '^Notizen$' || fail "the timer's window took the focus: $(xdotool getactivewindow getwindowname)"
done
grep -q "^GET /rechnung?timer=" "$T/site.log" || fail "the invoice never loaded"
page_run main "clearInterval(window.opener_timer); 'stopped'"
log "ok: a window a timer opens again and again leaves the focus where it is"

page_eval main "document.getElementById('area').innerHTML = '<a target=_blank href=\"/rechnung?click\" style=\"position:fixed;left:0;top:0;width:800px;height:400px;display:block;font-size:48px\">Rechnung</a>';
  'ready'" >/dev/null || fail "no link added"
activate_window '^Quillora$'
click_in_window '^Quillora$' 200 200
wait_until 20 site_was_asked 'GET /rechnung?click' || fail "the invoice link clicked by the user was not loaded"
wait_until 10 window_in_front "$INVOICE" || fail "the invoice window the user clicked for did not come forward"
log "ok: a click brings the invoice window forward"
pass
