#!/bin/bash
# A file opened while the running copy is stopped (SIGSTOP: hung, as good as) is not held back: the
# new copy gives up the hand-over within seconds and sends the file itself, exactly once.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
mkdir -p "$T/docs" && printf '%%PDF-1.4\n' > "$T/docs/Befund.pdf"

start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
kill -STOP "$APP_PID"
"$QUILLORA_BUNDLE/Contents/MacOS/Quillora" "$T/docs/Befund.pdf" >>"$T/second.log" 2>&1 &
second=$!
# A bound that only catches minutes (the old hand-over took over eight), not a slow machine.
wait_until 60 grep -qF "$T/docs/Befund.pdf" "$T/send.log" || fail "the file did not reach the send tool"
wait_until 30 process_gone "$second" || fail "the second copy did not leave"
wait "$second" || fail "the second copy failed: $(cat "$T/second.log")"
log "ok: the new copy sent the file itself"

# Once the first copy runs again it finds nothing to deliver twice.
kill -CONT "$APP_PID"
sleep 2
[ "$(grep -cF "$T/docs/Befund.pdf" "$T/send.log")" -eq 1 ] || fail "the file was sent more than once: $(cat "$T/send.log")"
app_running || fail "the first copy ended"
log "ok: sent exactly once"
pass
