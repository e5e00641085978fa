#!/bin/sh
# The first HTTP request's cost: libraries mapped by it, PSS added, wall time of the first and of a
# second request to a server on loopback (python3's http.server, in a process of its own so that
# its libraries are not the program's), and the throughput of a 256 MiB download to a file.
# Medians of SAMPLES runs, each a fresh process.
# Usage: bench/http/run.sh [BUILD_DIR] [SAMPLES]   (default: build, 20)
# EARLIER_BUILD_DIR: the build folder of another version; its runs alternate with this one's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
samples=${2:-20}
earlier=
[ -n "${EARLIER_BUILD_DIR:-}" ] && earlier=$(cd "$EARLIER_BUILD_DIR" && pwd)
for side in "$build" $earlier; do
  [ -x "$side/bench/http/bench_http" ] || { echo "missing $side/bench/http/bench_http: build it first" >&2; exit 1; }
done
work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
head -c 4096 /dev/urandom > "$work/answer"
head -c 256M /dev/urandom > "$work/package"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/answer" && break; sleep 0.1; done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for _ in $(seq "$samples"); do
  for side in "$build" $earlier; do
    name=$([ "$side" = "$build" ] && echo this || echo earlier)
    "$side/bench/http/bench_http" "http://127.0.0.1:$port/answer" | sed "s/^/$name /" >> "$work/figures"
    "$side/bench/http/bench_http" "http://127.0.0.1:$port/package" "$work/download" | sed "s/^/$name /" >> "$work/figures"
    rm -f "$work/download"
  done
done
for name in this ${earlier:+earlier}; do
  for key in libraries_added pss_added_kib first_ms second_ms download_mib_s; do
    printf '%s %s=%s\n' "$name" "$key" "$(grep "^$name $key=" "$work/figures" | cut -d= -f2 | median)"
  done
done
