#!/bin/bash
# Launch shows the main window, with the application's icon, and the stand-in start page, started
# from the bundle's own server, without loading what only updates need; a second launch brings the
# hidden window back and exits; SIGTERM stops the owned server.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop xembed
port_free || fail "port 8765 is taken before the test"

start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
log "ok: main window shown"
# The icon is decoded once the launch is done: it comes a moment after the window.
# shellcheck disable=SC2317 # called through wait_until
has_icon() { xprop -id "$(window_id '^Quillora$')" _NET_WM_ICON | grep -q 'Icon (128 x 128)'; }
wait_until 10 has_icon || fail "the main window has no icon"
log "ok: the main window carries the application's icon"
wait_until 30 server_was_asked 'GET /' || fail "the start page was not requested"
server_pid=$(owned_server_pid)
[ -n "$server_pid" ] || fail "no server process from the bundle"
log "ok: server $server_pid started from the bundle"
# What only updates need is loaded when an update needs it, not by every launch.
for library in libcurl libzip libcrypto; do
  ! grep -q "/$library\.so" "/proc/$APP_PID/maps" || fail "the launch loaded $library"
done
log "ok: the launch loaded neither libcurl, libzip nor OpenSSL's library"

# Closing hides the window; a second copy asks the first to show it again and leaves.
close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "close did not hide the window"
app_running || fail "closing the main window ended the application"
"$QUILLORA_BUNDLE/Contents/MacOS/Quillora" >>"$T/second.log" 2>&1 &
second=$!
wait_until 20 bash -c "! kill -0 $second 2>/dev/null" || fail "the second copy did not exit"
wait $second; status=$?
[ "$status" -eq 0 ] || fail "the second copy exited with $status"
wait_until 10 window_visible '^Quillora$' || fail "the running copy did not show its window again"
[ "$(bundle_servers | wc -l)" -eq 1 ] || fail "the second copy started a server"
log "ok: second copy handed over and left"

kill -TERM "$APP_PID"
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "SIGTERM did not end the application"
wait_until 20 bash -c "! kill -0 $server_pid 2>/dev/null" || fail "the owned server survived the quit"
APP_PID=""
wait_until 10 port_free || fail "port 8765 still taken"
pass
