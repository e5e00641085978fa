#!/bin/bash
# Two files dragged onto the tray icon reach the send tool with "--gui" "--origin" "drop" and their
# own paths, nothing is written to the caches folder; a text drag is refused and sends nothing.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 30 tray_icon_docked || fail "the tray icon did not dock"
close_window Quillora   # out of the way of the drag source
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
mkdir -p "$T/docs"
printf '%%PDF-1.4 one\n' > "$T/docs/eins.pdf"
printf '%%PDF-1.4 two\n' > "$T/docs/zwei dokument.pdf"
"$PY" "$SUPPORT_DIR/dragsrc.py" "$T/docs/eins.pdf" "$T/docs/zwei dokument.pdf" >"$T/dragsrc.log" 2>&1 &
HARNESS_PIDS+=($!)
wait_until 20 grep -q '^ready' "$T/dragsrc.log" || fail "the drag source did not start"
wait_until 10 window_visible '^DragSource$' || fail "the drag source window is not shown"

# drag_to_tray X: drags from the box at X (in the source window at 0,200) onto the tray icon.
drag_to_tray() {
  local x y
  read -r x y < <(tray_icon_center)
  xdotool mousemove "$1" 250 sleep 0.3 mousedown 1 sleep 0.3
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(( $1 + (x - $1) * step / 8 )) $(( 250 + (y - 250) * step / 8 )) sleep 0.1
  done
  xdotool mousemove "$x" "$y" sleep 0.5 mouseup 1
}

drag_to_tray 75
wait_until 20 grep -q '^end FILES' "$T/dragsrc.log" || fail "the file drag did not end"
wait_until 20 test -s "$T/send.log" || fail "the dropped files were not sent: $(cat "$T/dragsrc.log")"
"$PY" - "$T/send.log" "$T/docs" <<'PY' || fail "the send tool got other arguments: $(cat "$T/send.log")"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
docs = sys.argv[2]
expected = ["--gui", "--origin", "drop", docs + "/eins.pdf", docs + "/zwei dokument.pdf"]
sys.exit(0 if [call["args"] for call in calls] == [expected] else 1)
PY
grep -q '^end FILES action=0' "$T/dragsrc.log" && fail "the file drop was reported as refused"
[ -z "$(find "$XDG_CACHE_HOME" -path '*de.orvik.quillora/drop*' 2>/dev/null)" ] || fail "the drop wrote to the caches folder"
log "ok: two dropped files reach the send tool"

drag_to_tray 225
wait_until 20 grep -q '^end TEXT' "$T/dragsrc.log" || fail "the text drag did not end"
grep -q '^end TEXT action=0' "$T/dragsrc.log" || fail "the text drop was accepted: $(grep '^end TEXT' "$T/dragsrc.log")"
wait_until 2 bash -c "[ \$(wc -l < '$T/send.log') -gt 1 ]" && fail "the text drop started the send tool"
log "ok: a text drag is refused"
pass
