#!/bin/bash
# A main page that cannot load shows the application's own page, not an empty window or the
# engine's English error: first a server that takes the connection and never answers (the page
# load's time-out, shortened here), then F5 on that page loads the start page once the server is
# back; then a server that is gone, and a tray click loads the start page once it is back. F5 on a
# page of the server reloads it: with the server gone the failed page comes, and F5 there loads the
# page once a server answers again (the second user's copy whose adopted server went away).
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
# A bundle without a server of its own, so that the server is down until the test starts one.
cp -a "$QUILLORA_BUNDLE" "$T/Quillora.app"
rm "$T/Quillora.app/Contents/Resources/quillora-server"
wait_until 20 port_free || fail "port 8765 is taken"
# The fixed port may still be held for a moment by whoever used it last.
"$PY" -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
for attempt in range(600):
    try:
        s.bind(("127.0.0.1", 8765)); break
    except OSError:
        time.sleep(0.1)
s.listen(64); print("listening", flush=True); time.sleep(600)' > "$T/silent.out" 2>&1 &
silent=$!
HARNESS_PIDS+=("$silent")
wait_until 70 grep -q listening "$T/silent.out" || fail "the silent server did not start"
export QUILLORA_PAGE_LOAD_TIMEOUT=2
start_app "$T/Quillora.app"
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
failures() { grep -c 'did not load' "$T/app.log" 2>/dev/null || true; }
wait_until 60 grep -q 'did not load: no answer within the time-out' "$T/app.log" ||
  fail "the silent server's page never timed out"
import -window root "$T/timed-out.png"
log "ok: the page that never answered ended in the failed page"

kill "$silent"
wait_until 10 port_free || fail "the silent server kept the port"
start_site
activate_window '^Quillora$'
xdotool key --clearmodifiers F5
wait_until 30 site_was_asked 'GET /' || fail "F5 on the failed page did not load the start page"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer after F5"
log "ok: F5 on the failed page loads the start page"

site=${HARNESS_PIDS[-1]}
before=$(failures)
page_eval main "setTimeout(() => { location.href = '/'; }, 1500); 'later'" >/dev/null || fail "the page does not answer"
kill "$site"
wait_until 10 port_free || fail "the site kept the port"
wait_until 30 bash -c "[ \$(grep -c 'did not load' '$T/app.log') -gt $before ]" || fail "the refused load was not reported"
grep -q 'Could not connect\|Connection refused' "$T/app.log" || fail "the log does not say why the page did not load"
import -window root "$T/refused.png"
requests=$(site_requests 'GET /')
start_site
click_tray 1
wait_until 30 bash -c "[ \$(grep -cxF 'GET /' '$T/site.log') -gt $requests ]" || fail "a tray click did not load the start page"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer after the tray click"
log "ok: a tray click on the failed page loads the start page"

site=${HARNESS_PIDS[-1]}
before=$(failures)
kill "$site"
wait_until 10 port_free || fail "the site kept the port"
activate_window '^Quillora$'
xdotool key --clearmodifiers F5
wait_until 30 bash -c "[ \$(grep -c 'did not load' '$T/app.log') -gt $before ]" || fail "F5 with the server gone reported nothing"
[ "$(grep -c 'did not load' "$T/app.log")" -eq $((before + 1)) ] || fail "the gone server was logged more than once"
requests=$(site_requests 'GET /')
start_site
activate_window '^Quillora$'
xdotool key --clearmodifiers ctrl+r
wait_until 30 bash -c "[ \$(grep -cxF 'GET /' '$T/site.log') -gt $requests ]" || fail "Ctrl+R did not load the page again"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer after Ctrl+R"
log "ok: F5 on a page whose server went away shows the failed page; Ctrl+R loads it once a server answers"
pass
