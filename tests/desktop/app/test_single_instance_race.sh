#!/bin/bash
# Two launches at the same moment leave exactly one running copy, and that copy shows its window.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
exe="$QUILLORA_BUNDLE/Contents/MacOS/Quillora"
"$exe" >>"$T/a.log" 2>&1 & a=$!
"$exe" >>"$T/b.log" 2>&1 & b=$!
# shellcheck disable=SC2317 # called through wait_until
one_left() { ! kill -0 "$a" 2>/dev/null || ! kill -0 "$b" 2>/dev/null; }
wait_until 30 one_left || fail "neither copy gave way"
kill -0 $a 2>/dev/null && APP_PID=$a || APP_PID=$b
app_running || fail "both copies ended"
log "ok: one copy gave way"
wait_until 60 window_visible '^Quillora$' || fail "the remaining copy shows no window"
[ "$(window_count '^Quillora$')" -eq 1 ] || fail "more than one main window"
app_running || fail "the remaining copy ended"
pass
