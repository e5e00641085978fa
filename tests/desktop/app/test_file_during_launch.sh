#!/bin/bash
# A file opened while the first copy is still starting (it owns its bus name, the rest of its launch
# is under way) reaches the send tool exactly once; the second process leaves with status 0 only
# after handing it on.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
mkdir -p "$T/docs"
printf '%%PDF-1.4\n' > "$T/docs/Befund.pdf"
printf '%%PDF-1.4\n' > "$T/docs/later.pdf"
exe="$QUILLORA_BUNDLE/Contents/MacOS/Quillora"

# The launch steps show when the first copy owns the name: a fixed pause loses that race on a busy
# machine, and the second copy then rightly becomes the first.
export QUILLORA_DEBUG=1
start_app
wait_until 60 grep -qF "launch: bus name claimed" "$T/app.log" || fail "the first copy never claimed its name"
(cd "$T/docs" && exec "$exe" Befund.pdf) >>"$T/second.log" 2>&1 &
second=$!
wait_until 60 process_gone "$second" || fail "the second process did not leave"
wait "$second" || fail "the second process failed: $(cat "$T/second.log")"
app_running || fail "the first copy ended"
wait_until 30 grep -qF "$T/docs/Befund.pdf" "$T/send.log" || fail "the file never reached the send tool"
log "ok: the file opened during the launch reached the send tool"

# A later file goes through the running copy; by the time it arrives, a second delivery of the
# first would have been started long before.
(cd "$T/docs" && exec "$exe" later.pdf) >>"$T/third.log" 2>&1
wait_until 30 grep -qF "$T/docs/later.pdf" "$T/send.log" || fail "the later file never reached the send tool"
"$PY" - "$T/send.log" "$T/docs" <<'PY' || fail "the send tool got other calls: $(cat "$T/send.log")"
import json, sys
calls = [json.loads(line)["args"] for line in open(sys.argv[1])]
docs = sys.argv[2]
expected = [["--gui", "--origin", "open", docs + "/Befund.pdf"], ["--gui", "--origin", "open", docs + "/later.pdf"]]
sys.exit(0 if calls == expected else 1)
PY
log "ok: exactly one call per file"
wait_until 60 window_visible '^Quillora$' || fail "the first copy shows no window"
pass
