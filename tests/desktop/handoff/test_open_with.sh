#!/bin/bash
# Opening three PDFs and a web link with the application while it runs: the new process hands the
# files to the running copy and leaves; the send tool is started once with "--gui" "--origin"
# "open" and the three absolute paths in order; the web link is dropped.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
mkdir -p "$T/docs/sub"
for name in "a.pdf" "b c.pdf" "sub/d'e.pdf"; do printf '%%PDF-1.4\n' > "$T/docs/$name"; done

(cd "$T/docs" && exec "$QUILLORA_BUNDLE/Contents/MacOS/Quillora" a.pdf "b c.pdf" http://127.0.0.2:9/link "sub/d'e.pdf") \
  >>"$T/second.log" 2>&1 &
second=$!
wait_until 20 process_gone "$second" || fail "the second process did not leave"
wait "$second" || fail "the second process failed"
wait_until 20 test -s "$T/send.log" || fail "the send tool was not started"
wait_until 3 bash -c "[ \$(wc -l < '$T/send.log') -gt 1 ]" && fail "the send tool was started more than once"
"$PY" - "$T/send.log" "$T/docs" <<'PY' || fail "the send tool got other arguments: $(cat "$T/send.log")"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
docs = sys.argv[2]
expected = ["--gui", "--origin", "open", docs + "/a.pdf", docs + "/b c.pdf", docs + "/sub/d'e.pdf"]
sys.exit(0 if [call["args"] for call in calls] == [expected] else 1)
PY
app_running || fail "the running copy ended"
log "ok: one send-tool call with the three absolute paths"
pass
