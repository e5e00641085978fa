#!/bin/bash
# Two launches at the same moment leave exactly one running copy.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
exe="$QUILLORA_BUNDLE/Contents/MacOS/Quillora"
"$exe" >>"$T/a.log" 2>&1 & a=$!
"$exe" >>"$T/b.log" 2>&1 & b=$!
sleep 3
running=0
kill -0 $a 2>/dev/null && running=$((running + 1))
kill -0 $b 2>/dev/null && running=$((running + 1))
[ "$running" -eq 1 ] || fail "$running copies run"
log "ok: one copy runs"
kill -0 $a 2>/dev/null && APP_PID=$a || APP_PID=$b
wait_until 60 window_visible '^Quillora$' || fail "the remaining copy shows no window"
pass
