#!/bin/bash
# Launch benchmark: time from process start to the main page loaded (server already running, and
# server spawned by the application) against a bare WebKitGTK window loading the same page; total
# PSS of the host and its web and network processes after the load; host CPU over an idle minute.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUILLORA_BUILD_DIR:-$top/build}
bundle="$build/Quillora.app"
bare="$build/bench/launch/bench_bare_window"
runs=${RUNS:-5}
idle=${IDLE_SECONDS:-60}
T=$(mktemp -d /tmp/quillora-bench.XXXXXX)
export HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share" XDG_CACHE_HOME="$T/home/.cache"
mkdir -p "$HOME"
export ORVIK_WEBSITE_BASE=http://127.0.0.1:8765 NO_AT_BRIDGE=1 ORVIK_SEND_GUI=0
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; pkill -f "^$T/" 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$T/display" 2>/dev/null & pids+=($!)
while [ ! -s "$T/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$T/display")"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | { read -r a; read -r p; echo "export DBUS_SESSION_BUS_ADDRESS='$a'; busd=$p"; })"
pids+=($busd)

# A copy of the bundle whose server is the benchmark's server.
cp -a "$bundle" "$T/Quillora.app"
cat > "$T/Quillora.app/Contents/Resources/quillora-server" <<SH
#!/bin/sh
exec /usr/bin/python3 "$top/bench/launch/bench_server.py" "$T/loaded.log"
SH
chmod +x "$T/Quillora.app/Contents/Resources/quillora-server"

now() { date +%s.%N; }
wait_loaded() {  # wait_loaded COUNT: until the log has COUNT lines
  for _ in $(seq 600); do [ "$(wc -l < "$T/loaded.log" 2>/dev/null || echo 0)" -ge "$1" ] && return 0; sleep 0.05; done
  return 1
}
descendants() {  # a process and every process below it (sandboxed web processes sit deep)
  echo "$1"
  for child in $(pgrep -P "$1"); do descendants "$child"; done
}
pss_tree() {  # PSS in kB of a process and all its descendants
  local total=0 pid kb
  for pid in $(descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo $total
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # measure NAME COMMAND...: prints seconds to load; leaves PSS in $T/pss.NAME
  local name=$1; shift
  local before start pid
  before=$(wc -l < "$T/loaded.log" 2>/dev/null || echo 0)
  start=$(now)
  "$@" >/dev/null 2>&1 & pid=$!
  wait_loaded $((before + 1)) || { echo "timeout" >&2; kill $pid; return 1; }
  end=$(tail -n 1 "$T/loaded.log")
  sleep 2
  pss_tree $pid >> "$T/pss.$name"
  kill $pid; wait $pid 2>/dev/null
  pkill -f "$T/Quillora.app/Contents/Resources" 2>/dev/null; pkill -f bench_server.py 2>/dev/null
  sleep 0.5
  echo "$end - $start" | bc
}

: > "$T/loaded.log"
for i in $(seq "$runs"); do
  # Server already running for the bare window and the adopted case.
  /usr/bin/python3 "$top/bench/launch/bench_server.py" "$T/loaded.log" & srv=$!
  sleep 0.5
  measure bare "$bare" >> "$T/t.bare"
  /usr/bin/python3 "$top/bench/launch/bench_server.py" "$T/loaded.log" & srv=$!
  sleep 0.5
  measure adopted "$T/Quillora.app/Contents/MacOS/Quillora" >> "$T/t.adopted"
  kill $srv 2>/dev/null; sleep 0.3
  measure spawned "$T/Quillora.app/Contents/MacOS/Quillora" >> "$T/t.spawned"
done

bare_t=$(median < "$T/t.bare"); adopted_t=$(median < "$T/t.adopted"); spawned_t=$(median < "$T/t.spawned")
bare_pss=$(median < "$T/pss.bare"); app_pss=$(median < "$T/pss.adopted")
printf 'launch to page loaded (median of %d)\n' "$runs"
printf '  bare WebKitGTK window   %.3f s\n' "$bare_t"
printf '  Quillora, server running %.3f s  (%.2f x bare)\n' "$adopted_t" "$(echo "$adopted_t / $bare_t" | bc -l)"
printf '  Quillora, server spawned %.3f s  (%.2f x bare)\n' "$spawned_t" "$(echo "$spawned_t / $bare_t" | bc -l)"
printf 'PSS after load (host + web + network processes)\n'
printf '  bare %d MB, Quillora %d MB (%.2f x bare)\n' $((bare_pss / 1024)) $((app_pss / 1024)) "$(echo "$app_pss / $bare_pss" | bc -l)"

# Idle CPU over a quiet period after the page has loaded, Quillora against the bare window (both
# carry the engine's own periodic work, such as its memory-pressure monitor).
ticks() {  # CPU ticks of the given processes
  local sum=0 pid
  for pid in "$@"; do sum=$((sum + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0))); done
  echo $sum
}
hz=$(getconf CLK_TCK)
idle_cpu() {  # idle_cpu NAME COMMAND...
  local name=$1 before app tree h0 a0 h1 a1; shift
  before=$(wc -l < "$T/loaded.log")
  "$@" >/dev/null 2>&1 & app=$!
  wait_loaded $((before + 1))
  sleep 3
  tree=$(descendants $app)
  h0=$(ticks $app); a0=$(ticks $tree); sleep "$idle"; h1=$(ticks $app); a1=$(ticks $tree)
  printf '  %-9s host %.3f %%, with web and network processes %.3f %%\n' "$name" \
    "$(echo "($h1 - $h0) / $hz / $idle * 100" | bc -l)" "$(echo "($a1 - $a0) / $hz / $idle * 100" | bc -l)"
  kill $app; wait $app 2>/dev/null
}
/usr/bin/python3 "$top/bench/launch/bench_server.py" "$T/loaded.log" & pids+=($!)
sleep 0.5
printf 'idle CPU over %d s after the load\n' "$idle"
idle_cpu bare "$bare"
idle_cpu Quillora "$T/Quillora.app/Contents/MacOS/Quillora"
