#!/bin/bash
# The application's own process runs no memory-pressure poller (a bare WebKitGTK window on the same
# desktop does, which shows the check sees it); its web process is sandboxed exactly when bubblewrap
# works here, although the sandbox check ran beside the window; a browser it starts does not inherit
# the switch that keeps the poller off.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
# The recording browser also notes whether the switch reached it.
cat > "$T/bin/record-url" <<SH
#!/bin/sh
printf '%s\n' "\$@" >> "$T/browser.log"
printf '%s\n' "\${WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR-unset}" >> "$T/browser.env"
SH
start_site
start_other_site 127.0.0.2 outside

# thread_names PID: the names of all threads of a process.
thread_names() { cat /proc/"$1"/task/*/comm 2>/dev/null; }
# web_process_parent PID: the name of the parent of the first web process below PID.
web_process_parent() {
  local pid
  for pid in $(descendants "$1"); do
    if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ]; then
      cat /proc/"$(awk '{print $4}' /proc/"$pid"/stat)"/comm
      return 0
    fi
  done
  return 1
}

bare="$QUILLORA_BINARY_DIR/bench/launch/bench_bare_window"
[ -x "$bare" ] || fail "no bare window built at $bare"
"$bare" --no-sandbox >"$T/bare.log" 2>&1 &
bare_pid=$!
HARNESS_PIDS+=("$bare_pid")
wait_until 60 grep -q loaded "$T/bare.log" || fail "the bare window did not load"
thread_names $bare_pid | grep -qx 'PressureMonitor' || fail "no poller seen in a bare window: $(thread_names $bare_pid | sort -u | tr '\n' ' ')"
kill $bare_pid
wait_until 20 process_gone $bare_pid || fail "the bare window did not end"
log "ok: a bare window polls for memory pressure in its own process"

start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"
names=$(thread_names "$APP_PID")
echo "$names" | grep -qx 'PressureMonitor' && fail "the application polls for memory pressure: $(echo "$names" | sort -u | tr '\n' ' ')"
log "ok: no memory-pressure poller in the application's process"

if bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid --unshare-ipc --unshare-uts --die-with-parent -- /bin/true 2>/dev/null; then
  expected=bwrap
else
  expected=Quillora
fi
wait_until 20 web_process_parent "$APP_PID" || fail "no web process below the application"
parent=$(web_process_parent "$APP_PID")
[ "$parent" = "$expected" ] || fail "the web process runs under $parent, expected $expected"
log "ok: the web process runs under $parent"

page_run main "var a = document.createElement('a'); a.href = '$OTHER_SITE/outside.html?link'; a.textContent = 'raus';
  document.body.appendChild(a); a.click(); 'clicked'"
wait_until 20 test -s "$T/browser.env" || fail "the outside link did not open the browser"
[ "$(cat "$T/browser.env")" = unset ] || fail "the browser inherited the switch: $(cat "$T/browser.env")"
log "ok: the browser starts without the switch"
pass
