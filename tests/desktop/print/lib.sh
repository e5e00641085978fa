# shellcheck shell=bash
# The print queue's tests: a real cupsd in the test's own mount, network and process namespace,
# with its own /etc (two throwaway users and a system account), configuration, spool, run, log and
# backend folders, /home and /run/user; whole folders are bound, never single files. The
# scheduler and configuration of the machine itself are never touched. Sourced by a test_*.sh.
set -u
: "${QUILLORA_BUNDLE:?QUILLORA_BUNDLE must name the built Quillora.app}"
: "${QUILLORA_SOURCE_DIR:?}"
PY=/usr/bin/python3

# Into the namespaces first: when the test's shell (their first process) ends, every process
# started in them ends too.
if [ "${QUILLORA_PRINT_NS:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "FAIL: the print tests run as root (their own cupsd)"; exit 1; }
  exec env QUILLORA_PRINT_NS=1 unshare --mount --net --pid --fork --mount-proc --propagation private \
    /bin/bash "$0" "$@"
fi

T=$(mktemp -d /tmp/quillora-print.XXXXXX)
chmod 0755 "$T"
FAILED=0
log() { echo "[$(date +%T.%N | cut -c1-12)] $*"; }
fail() {
  log "FAIL: $*"
  FAILED=1
  for f in /var/log/cups/error_log "$T"/app-*.log; do [ -f "$f" ] && { log "$f:"; tail -n 30 "$f"; }; done
  exit 1
}
wait_until() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  return 1
}
expect() { local what=$1; shift; "$@" >/dev/null 2>&1 || fail "$what"; log "ok: $what"; }
print_cleanup() {
  local status=$?
  [ -n "${CUPSD_PID:-}" ] && kill "$CUPSD_PID" 2>/dev/null
  if [ "$status" -eq 0 ] && [ "$FAILED" -eq 0 ]; then rm -rf "$T"; else log "kept $T"; fi
}
trap print_cleanup EXIT

ip link set lo up

# A test of the package's own files lays them into /usr and /opt through overlays whose upper
# layers are the test's: the machine's folders stay as they are.
if [ "${QUILLORA_PRINT_OVERLAY:-}" = 1 ]; then
  mkdir -p "$T/overlay"
  mount -t tmpfs tmpfs "$T/overlay"
  for dir in usr opt; do
    mkdir -p "$T/overlay/$dir.upper" "$T/overlay/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$T/overlay/$dir.upper,workdir=$T/overlay/$dir.work" "/$dir"
  done
fi

# /etc: a whole copy with the test's accounts; its cups folder is the scheduler's, emptied.
cp -a /etc "$T/etc"
rm -rf "$T/etc/cups/printers.conf"* "$T/etc/cups/classes.conf"* "$T/etc/cups/ppd" "$T/etc/cups/subscriptions.conf"*
mkdir -p "$T/etc/cups/ppd"
sed -i -e 's/^LogLevel .*/LogLevel info/' -e 's/^Browsing .*/Browsing No/' "$T/etc/cups/cupsd.conf"
USERS="qalice:3901 qbob:3902 qsys:990"
mkdir -p "$T/home" "$T/runuser" "$T/spool/tmp" "$T/run" "$T/log" "$T/cache" "$T/x11"
for entry in $USERS; do
  name=${entry%:*} uid=${entry#*:}
  echo "$name:x:$uid:$uid:$name:/home/$name:/bin/bash" >> "$T/etc/passwd"
  echo "$name:x:$uid:" >> "$T/etc/group"
  echo "$name:!:19000:0:99999:7:::" >> "$T/etc/shadow"
  install -d -o "$uid" -g "$uid" -m 0700 "$T/home/$name" "$T/runuser/$uid"
done
chown root:lp "$T/spool" "$T/spool/tmp" "$T/cache"; chmod 0710 "$T/spool"; chmod 1770 "$T/spool/tmp"
chmod 0770 "$T/cache"
# The backend folder: the system's backends and ours as the package installs it, a copy of the
# bundle's program that is root's alone.
cp -a /usr/lib/cups/backend "$T/backend"
install -m 0700 -o root -g root "$QUILLORA_BUNDLE/Contents/Resources/quillora-print-backend" "$T/backend/orvik"
BUNDLE=$QUILLORA_BUNDLE

mount --bind "$T/etc" /etc
mount --bind "$T/spool" /var/spool/cups
mkdir -p /run/cups; mount --bind "$T/run" /run/cups
mkdir -p /var/log/cups; mount --bind "$T/log" /var/log/cups
mkdir -p /var/cache/cups; mount --bind "$T/cache" /var/cache/cups
mount --bind "$T/backend" /usr/lib/cups/backend
mount --bind "$T/home" /home
mkdir -p /run/user; mount --bind "$T/runuser" /run/user
mkdir -p /tmp/.X11-unix; mount -t tmpfs tmpfs /tmp/.X11-unix

start_cupsd() {
  cupsd -f >> "$T/cupsd.out" 2>&1 &
  CUPSD_PID=$!
  wait_until 20 lpstat -r || fail "cupsd did not start"
  wait_until 20 sh -c 'LC_ALL=C lpstat -r | grep -q "is running"' || fail "cupsd does not answer"
}

stop_cupsd() {
  kill "$CUPSD_PID" 2>/dev/null
  wait "$CUPSD_PID" 2>/dev/null
  CUPSD_PID=""
}

# The queue as the package makes it.
make_queue() {
  QUILLORA_PRINT_PPD="$QUILLORA_SOURCE_DIR/packaging/orvik.ppd" "$QUILLORA_SOURCE_DIR/packaging/print-queue" create \
    2> "$T/queue.out" || fail "print-queue create failed: $(cat "$T/queue.out")"
}

as_user() {  # as_user NAME COMMAND...: runs in that user's session environment
  ( as_user_exec "$@" )
}
as_user_exec() {  # the same in place of the calling (sub)shell, so that `$!` is the command's
  local name=$1 uid; shift
  uid=$(id -u "$name")
  exec setpriv --reuid "$name" --regid "$name" --init-groups env -i PATH=/usr/bin:/bin HOME="/home/$name" USER="$name" \
    LOGNAME="$name" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus" \
    DISPLAY="${DISPLAY:-}" LANG=C.UTF-8 NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 ORVIK_SEND_GUI=0 \
    ORVIK_SEND_LOG="/home/$name/send.log" QUILLORA_SERVER_LOG="/home/$name/server.log" "$@"
}

start_display() {
  # Sockets and network are this namespace's own, but the lock files of displays live in the
  # machine's /tmp, and from a process namespace of its own every other server's lock looks stale:
  # it would remove them, and another server could then take a display still in use. No locks.
  Xvfb -displayfd 3 -nolock -screen 0 1280x1024x24 -nolisten tcp 3>"$T/display" > "$T/xvfb.log" 2>&1 &
  wait_until 10 test -s "$T/display" || fail "Xvfb did not start"
  DISPLAY=":$(cat "$T/display")"
  export DISPLAY
  wait_until 10 xdpyinfo || fail "Xvfb does not answer"
}

start_session() {  # start_session NAME: the user's session bus
  local name=$1 uid
  uid=$(id -u "$name")
  as_user_exec "$name" dbus-daemon --session --address="unix:path=/run/user/$uid/bus" --nofork --nopidfile \
    > "$T/dbus-$name.log" 2>&1 &
  wait_until 10 test -S "/run/user/$uid/bus" || fail "no session bus for $name"
}

start_app() {  # start_app NAME [BUNDLE]: the real application on that user's bus
  local name=$1
  as_user_exec "$name" "${2:-$BUNDLE}/Contents/MacOS/Quillora" >> "$T/app-$name.log" 2>&1 &
  eval "APP_PID_$name=$!"
  wait_until 60 as_user "$name" gdbus call --session --dest de.orvik.quillora --object-path /de/orvik/quillora \
    --method org.freedesktop.DBus.Introspectable.Introspect || fail "Quillora of $name does not answer"
}

stop_app() {  # stop_app NAME
  local pid_var="APP_PID_$1"
  kill "${!pid_var}" 2>/dev/null
  wait "${!pid_var}" 2>/dev/null
}

# deliveries NAME TITLE: how many times the send tool of NAME was started for a job of that title.
deliveries() {
  [ -f "/home/$1/send.log" ] || { echo 0; return; }
  $PY - "/home/$1/send.log" "$2" <<'PY'
import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    args = json.loads(line)["args"]
    if args[:4] == ["--gui", "--from-print", "--title", sys.argv[2]]:
        n += 1
print(n)
PY
}

delivered() { [ "$(deliveries "$1" "$2")" -ge 1 ]; }

# job_state ID: the job's state and reason as the scheduler reports them.
job_state() {
  LC_ALL=C lpstat -W all -l -o An_Orvik_senden 2>/dev/null | awk -v id="An_Orvik_senden-$1" '
    $1 == id { on = 1; next } /^An_Orvik_senden-/ { on = 0 } on' | tr -s ' '
}
