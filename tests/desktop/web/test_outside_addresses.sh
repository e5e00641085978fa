#!/bin/bash
# An outside site (on 127.0.0.2) in an iframe is refused without opening anything; an outside link
# in the main page opens the default browser once and the page stays.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
start_other_site 127.0.0.2 outside
outside=$OTHER_SITE
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

page_eval main "var f = document.createElement('iframe'); f.src = '$outside/outside.html?frame';
  document.body.appendChild(f); 'added'" >/dev/null || fail "no iframe added"
# The frame is known only from the response, so its request leaves once before it is refused.
wait_until 20 grep -qxF 'GET /outside.html?frame' "$T/outside.log" || fail "the iframe was never decided"
wait_until 3 grep -q '^REPORT outside shown' "$T/site.log" && fail "the outside iframe was shown"
[ -s "$T/browser.log" ] && fail "the outside iframe opened the browser: $(cat "$T/browser.log")"
log "ok: the outside iframe is refused and opens nothing"

page_run main "var a = document.createElement('a'); a.href = '$outside/outside.html?link'; a.textContent = 'raus';
  document.body.appendChild(a); a.click(); 'clicked'"
wait_until 20 browser_was_asked "$outside/outside.html?link" || fail "the outside link did not open the default browser"
wait_until 3 bash -c "[ \$(wc -l < '$T/browser.log') -gt 1 ]" && fail "the browser was asked more than once: $(cat "$T/browser.log")"
[ "$(cat "$T/browser.log")" = "$outside/outside.html?link" ] || fail "the browser got: $(cat "$T/browser.log")"
[ "$(page_eval main 'location.href')" = "http://127.0.0.1:8765/" ] || fail "the main page did not stay"
grep -q '^REPORT outside shown' "$T/site.log" && fail "the outside page was shown inside"
log "ok: the outside link opens the browser once and the page stays"
pass
