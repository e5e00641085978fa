#!/bin/bash
# Two files dragged onto the tray icon reach the send tool with "--gui" "--origin" "drop" and their
# own paths, nothing is written to the caches folder; a text drag is refused and sends nothing; a
# file promise of the direct-save protocol is saved into a fresh drop folder in the caches (under
# the last component of the name the source proposes), sent from there, and the folder goes once
# the tool has exited.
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
"$PY" "$SUPPORT_DIR/dragsrc.py" "$T/docs/eins.pdf" "$T/docs/zwei dokument.pdf" --save "../Befund 3.pdf" \
  >"$T/dragsrc.log" 2>&1 &
HARNESS_PIDS+=($!)
wait_until 20 grep -q '^ready' "$T/dragsrc.log" || fail "the drag source did not start"
wait_until 10 window_visible '^DragSource$' || fail "the drag source window is not shown"

# drag_to_tray X [Y]: drags from the box at X, Y (in the source window at 0,200; the promises in the
# second row at Y 350) onto the tray icon.
drag_to_tray() {
  local x y from_y=${2:-250}
  read -r x y < <(tray_icon_center)
  xdotool mousemove "$1" "$from_y" sleep 0.3 mousedown 1 sleep 0.3
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(( $1 + (x - $1) * step / 8 )) $(( from_y + (y - from_y) * step / 8 )) sleep 0.1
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

drag_to_tray 75 350
wait_until 20 grep -q '^end SAVE0' "$T/dragsrc.log" || fail "the promise drag did not end"
grep -q '^saved ' "$T/dragsrc.log" || fail "the source was not asked to save: $(cat "$T/dragsrc.log")"
wait_until 20 bash -c "[ \$(wc -l < '$T/send.log') -gt 1 ]" || fail "the promised file was not sent"
saved=$(sed -n 's/^saved //p' "$T/dragsrc.log")
"$PY" - "$T/send.log" "$XDG_CACHE_HOME" "$saved" <<'PY' || fail "the send tool got other arguments: $(cat "$T/send.log")"
import json, re, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
folder = re.escape(sys.argv[2] + "/de.orvik.quillora/drop/") + "[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"
args = calls[1]["args"]
ok = (len(calls) == 2 and args[:3] == ["--gui", "--origin", "drop"] and len(args) == 4
      and re.fullmatch(folder + re.escape("/Befund 3.pdf"), args[3]) and args[3] == sys.argv[3])
sys.exit(0 if ok else 1)
PY
drops="$XDG_CACHE_HOME/de.orvik.quillora/drop"
wait_until 20 bash -c "[ -z \"\$(find '$drops' -mindepth 1 2>/dev/null)\" ]" || fail "the drop folder stayed: $(find "$drops")"
[ "$(stat -c %a "$drops")" = 700 ] || fail "the drop folders are not private"
log "ok: a promised file is saved into a drop folder, sent from there, and the folder goes"
pass
