#!/bin/bash
# A server already answering on 8765 is adopted: no second server starts and quitting leaves it running.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
mkdir -p "$T/elsewhere"
cp "$QUILLORA_BUNDLE/Contents/Resources/quillora-server" "$T/elsewhere/"
QUILLORA_SERVER_LOG="$T/server.log" "$T/elsewhere/quillora-server" >/dev/null 2>&1 &
adopted=$!
wait_until 10 curl -sf http://127.0.0.1:8765/v1/onboarding || fail "the outside server did not start"

start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
sleep 1
[ -z "$(bundle_servers)" ] || fail "a server was started although one answered"
kill -TERM "$APP_PID"
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "the application did not quit"
APP_PID=""
sleep 1
kill -0 $adopted 2>/dev/null || fail "quitting stopped the adopted server"
kill -TERM $adopted
pass
