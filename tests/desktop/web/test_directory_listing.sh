#!/bin/bash
# A page titled "Directory listing" is reloaded while it is shown from 127.0.0.1; the same page
# from localhost, and an ordinary page from 127.0.0.1, are loaded once.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

page_run main "location.href = 'http://localhost:8765/listing?local'"
[ "$(page_eval main 'location.href')" = "http://localhost:8765/listing?local" ] || fail "the listing on localhost did not load"
wait_until 3 bash -c "[ \$(grep -cxF 'GET /listing?local' '$T/site.log') -gt 1 ]" && fail "the listing on localhost was reloaded"
log "ok: the listing on localhost is loaded once"

page_run main "location.href = 'http://127.0.0.1:8765/listing?loopback'"
wait_until 30 bash -c "[ \$(grep -cxF 'GET /listing?loopback' '$T/site.log') -ge 4 ]" || fail "the listing on 127.0.0.1 was not reloaded"
log "ok: the listing on 127.0.0.1 is reloaded ($(site_requests 'GET /listing?loopback') loads)"
[ "$(site_requests 'GET /')" -eq 1 ] || fail "the start page was loaded $(site_requests 'GET /') times"
[ "$(site_requests 'GET /listing?local')" -eq 1 ] || fail "the listing on localhost was reloaded later"
pass
