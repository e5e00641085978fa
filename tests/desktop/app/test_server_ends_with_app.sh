#!/bin/bash
# The server the application started ends with it however it ends: on SIGHUP (a closed terminal, the
# end of the session), on SIGQUIT and when the application is killed outright. The port is free
# afterwards, so the next launch starts its own server instead of adopting an orphan.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
port_free || fail "port 8765 is taken before the test"
# shellcheck disable=SC2317 # called through wait_until
port_taken() { ! port_free; }

for how in HUP QUIT KILL; do
  start_app
  wait_until 60 window_visible '^Quillora$' || fail "main window did not appear ($how)"
  wait_until 30 port_taken || fail "the server never answered ($how)"
  server=$(owned_server_pid)
  [ -n "$server" ] || fail "no server started from the bundle ($how)"
  kill "-$how" "$APP_PID"
  wait_until 20 process_gone "$APP_PID" || fail "SIG$how did not end the application"
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
  wait_until 20 process_gone "$server" || fail "the server outlived the application (SIG$how)"
  wait_until 10 port_free || fail "port 8765 still taken after SIG$how"
  wait_until 10 window_hidden '^Quillora$' || fail "the window stayed after SIG$how"
  log "ok: SIG$how ended the application and its server"
done
pass
