#!/bin/bash
# The package built here, on Debian 12, in a minimal Debian 13 tree made by debootstrap from the
# Debian mirror that apt uses here: apt installs it there, `quillora --version` runs, a launch on the
# virtual display loads the stand-in server's page, and the installed copy updates itself through
# dpkg to a newer signed release, accepted at the stand-in administrator prompt; a copy in a user's
# folder updates itself through the release's zip.
# Everything is fetched first, outside any network namespace: the tree (kept in the build folder,
# so a rerun only refreshes apt's lists) and the packages apt will install. The rest runs in a
# network namespace of its own, the tree under an overlay that goes with the test.
[ "$(id -u)" -eq 0 ] || { echo "debootstrap, chroot and the overlay need root" >&2; exit 1; }
: "${QUILLORA_BINARY_DIR:?}" "${QUILLORA_SOURCE_DIR:?}" "${QUILLORA_BUNDLE:?}"
CACHE=$QUILLORA_BINARY_DIR/debian13
BASE=$CACHE/base
SUITE=trixie

if [ -z "${QUILLORA_DEBIAN13_FETCHED:-}" ]; then
  set -eu
  say() { echo "[$(date +%T)] $*"; }
  # The mirror apt takes this release's Debian archive from (not the security archive, nor another
  # vendor's); QUILLORA_DEBIAN_MIRROR names another.
  mirror=${QUILLORA_DEBIAN_MIRROR:-$(apt-cache policy 2>/dev/null | awk '
    /^ *[0-9]+ [a-z]+:\/\// { site = $2 } / release .*o=Debian,.*l=Debian,/ { print site; exit }')}
  [ -n "$mirror" ] || { say "FAIL: no Debian mirror is configured for apt here"; exit 1; }
  mkdir -p "$CACHE"
  if [ ! -e "$BASE/.complete" ]; then
    say "making a minimal $SUITE tree from $mirror"
    rm -rf "$BASE"
    if ! debootstrap --variant=minbase "$SUITE" "$BASE" "$mirror" >"$CACHE/debootstrap.log" 2>&1; then
      say "FAIL: debootstrap could not make a $SUITE tree from the mirror $mirror: $(grep -E '^(E|W):' "$CACHE/debootstrap.log" | tail -n 3)"
      exit 1
    fi
    touch "$BASE/.complete"
  fi
  # The signed package of this build, as the release tool's user makes it.
  run=$CACHE/run
  rm -rf "$run"
  mkdir -p "$run"
  openssl genpkey -algorithm ed25519 -out "$run/vendor.pem" 2>/dev/null
  QUILLORA_SIGNING_KEY=$run/vendor.pem QUILLORA_BUILD_DIR=$QUILLORA_BINARY_DIR \
    "$QUILLORA_SOURCE_DIR/scripts/package" --no-build --out "$run/dist" >"$run/package.log" 2>&1 ||
    { say "FAIL: scripts/package failed: $(tail -n 5 "$run/package.log")"; exit 1; }
  # Fresh lists, and every package the install will need, fetched now: the tree's apt state is
  # the cache, its dpkg state stays the bare tree's.
  (
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private bash -euc '
      base=$1 mirror=$2 suite=$3 deb=$4
      mount -t proc proc "$base/proc"
      cp /etc/resolv.conf "$base/etc/resolv.conf"
      echo "deb $mirror $suite main" > "$base/etc/apt/sources.list"
      chroot "$base" apt-get -q --error-on=any update
      mkdir -p "$base/tmp/fetch"
      cp "$deb" "$base/tmp/fetch/"
      chroot "$base" apt-get -q -y --download-only install "/tmp/fetch/${deb##*/}"
      rm -rf "$base/tmp/fetch"' _ "$BASE" "$mirror" "$SUITE" "$(ls "$run"/dist/quillora_*.deb)"
  ) >"$CACHE/fetch.log" 2>&1 || {
    say "FAIL: apt in the $SUITE tree could not fetch from the mirror $mirror: $(grep -E '^(E|W|Err):' "$CACHE/fetch.log" | tail -n 3)"
    exit 1
  }
  say "fetched from $mirror"
  QUILLORA_DEBIAN13_FETCHED=1 exec unshare --net --mount --propagation private "$0" "$@"
fi

ip link set lo up
# In a network namespace of its own the display server does not see the other servers' abstract
# sockets and would take display :0 over the machine's socket folder: a socket folder of its own,
# and no lock files, which only the machine's servers share.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || { echo "no socket folder of its own for the display" >&2; exit 1; }
export DESKTOP_SCREENS="-nolock -screen 0 1920x1080x24"
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/../update/lib.sh"
RUN=$CACHE/run
ROOT=$T/root
INSTALLED=$ROOT/opt/Quillora.app
# Inside the tree, the way its administrator runs commands there.
in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
# shellcheck disable=SC2016 # dpkg-query's own fields
dpkg_version() { in_root dpkg-query --show --showformat='${Version}' quillora 2>/dev/null; }
# The tree's mounts go before the harness removes $T.
trap 'status=$?; end_tree; umount -R -l "$ROOT" 2>/dev/null; (exit $status); harness_cleanup' EXIT

mkdir -p "$T/layer/upper" "$T/layer/work" "$ROOT"
mount -t overlay overlay -o "lowerdir=$BASE,upperdir=$T/layer/upper,workdir=$T/layer/work" "$ROOT" ||
  fail "cannot lay an overlay on the $SUITE tree"
mount -t proc proc "$ROOT/proc" || fail "cannot mount proc in the tree"
mount -t sysfs sysfs "$ROOT/sys" || fail "cannot mount sys in the tree"
# A /dev of its own: the few nodes apt, dpkg and the web engine open, and shared memory.
mount -t tmpfs -o mode=755 tmpfs "$ROOT/dev" || fail "cannot mount the tree's /dev"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$node"
  mknod -m 666 "$ROOT/dev/$name" c "$major" "$minor"
done
mkdir -p "$ROOT/dev/shm" "$ROOT/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$ROOT/dev/shm" || fail "cannot mount the tree's shared memory"
mount -t devpts -o newinstance,ptmxmode=666 devpts "$ROOT/dev/pts" || fail "cannot mount the tree's terminals"
ln -s pts/ptmx "$ROOT/dev/ptmx"
# The test's folders (home, stand-ins, downloads) are at the same place inside; the display and
# the session bus are abstract sockets of this network namespace, which the tree shares.
mkdir -p "$ROOT$T"
mount --bind "$T" "$ROOT$T" || fail "cannot show the test's folder in the tree"
in_root grep -q '^VERSION_CODENAME=trixie$' /etc/os-release || fail "the tree is not Debian 13: $(in_root cat /etc/os-release)"

OLD_VERSION=$(bundle_version "$QUILLORA_BUNDLE")
old_deb=$RUN/dist/quillora_${OLD_VERSION}_amd64.deb
[ -f "$old_deb" ] || fail "no package $old_deb: $(ls "$RUN/dist")"
cp "$old_deb" "$ROOT/tmp/"
in_root apt-get install -y -q "/tmp/${old_deb##*/}" >"$T/apt.log" 2>&1 ||
  fail "apt could not install the package in the $SUITE tree: $(tail -n 20 "$T/apt.log")"
[ "$(dpkg_version)" = "$OLD_VERSION" ] || fail "dpkg in the tree says $(dpkg_version), not $OLD_VERSION"
[ -z "$(in_root dpkg --verify quillora 2>&1)" ] || fail "dpkg --verify after the install: $(in_root dpkg --verify quillora 2>&1)"
# shellcheck disable=SC2016 # dpkg-query's own fields
log "ok: apt installed $OLD_VERSION in Debian 13 with: $(in_root dpkg-query --show --showformat='${Package} ${Version}\n' \
  libzip5 libplist-2.0-4 libsoup-3.0-0 libwebkit2gtk-4.1-0 2>/dev/null | tr '\n' ',')"

[ "$(in_root quillora --version 2>&1)" = "Quillora $OLD_VERSION" ] || fail "quillora --version in the tree: $(in_root quillora --version 2>&1)"
log "ok: quillora --version"

# The signed release of the next version on loopback, and the stand-in administrator prompt.
mkdir -p "$T/release"
"$PY" -u -m http.server --bind 127.0.0.1 --directory "$T/release" 0 >"$T/release.out" 2>"$T/release.log" &
HARNESS_PIDS+=($!)
wait_until 10 grep -q ' port ' "$T/release.out" || fail "the release server did not start"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/release.out" | head -n 1)
"$TOOLS_BIN/quillora-release" --bundle "$QUILLORA_BUNDLE" --key "$RUN/vendor.pem" \
  --url "http://127.0.0.1:$port/Quillora-$NEW_VERSION.zip" --out "$T/release" --version "$NEW_VERSION" \
  >"$T/release-tool.log" 2>&1 || fail "quillora-release failed: $(cat "$T/release-tool.log")"
export ORVIK_WEBSITE_BASE="http://127.0.0.1:$port"
make_alert_stand_ins
cat > "$STAND_INS/pkexec" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >> "$T/pkexec.log"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=0 "\$@"
SH
chmod +x "$STAND_INS/pkexec"

start_desktop xembed
export QUILLORA_SERVER_LOG=$T/server.log
PATH="$STAND_INS:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" chroot "$ROOT" /usr/bin/quillora >>"$T/app.log" 2>&1 &
APP_PID=$!
wait_until 90 main_window_of "$APP_PID" || fail "the copy installed in Debian 13 showed no main window"
wait_until 30 tray_icon_center || fail "the tray icon did not dock"
wait_until 30 bundle_server_runs /opt/Quillora.app || fail "the installed copy started no server"
wait_until 30 server_was_asked "GET /" || fail "the window did not load the stand-in server's page: $(cat "$T/server.log" 2>/dev/null)"
log "ok: the installed copy runs on Debian 13, docks, starts its server and loads its page"

old_pid=$APP_PID
install_through_menu "quillora_${NEW_VERSION}_amd64.deb"
wait_until 60 process_gone "$old_pid" || fail "the application did not quit for the update"
APP_PID=""
wait_until 120 relaunched_pid "$old_pid" || fail "no application was started from the tree's bundle after the update: $(cat "$T/pkexec.log" 2>/dev/null)"
APP_PID=$(relaunched_pid "$old_pid")
grep -qxF /opt/Quillora.app/Contents/Resources/quillora-dpkg-update "$T/pkexec.log" ||
  fail "the update did not go through root's helper: $(cat "$T/pkexec.log")"
[ "$(dpkg_version)" = "$NEW_VERSION" ] || fail "dpkg in the tree says $(dpkg_version), not $NEW_VERSION"
[ -z "$(in_root dpkg --verify quillora 2>&1)" ] || fail "dpkg --verify after the update: $(in_root dpkg --verify quillora 2>&1)"
[ "$(in_root quillora --version 2>&1)" = "Quillora $NEW_VERSION" ] || fail "after the update: $(in_root quillora --version 2>&1)"
{ [ ! -s "$T/zenity.log" ] && [ ! -s "$T/notify.log" ]; } || fail "a failure alert was shown: $(cat "$T/zenity.log" "$T/notify.log" 2>/dev/null)"
wait_until 60 main_window_of "$APP_PID" || fail "the new version showed no main window"
log "ok: dpkg in Debian 13 installed $NEW_VERSION through root's helper; the new version runs"

kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the new version did not quit"
APP_PID=""
# The zip route: a copy in a folder of the user's swaps its bundle for the release's, unpacked with
# this release's libzip. The test's folder is at the same place inside the tree.
INSTALLED="$INSTALL_DIR/Quillora.app"
prepare_update
PATH="$STAND_INS:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" chroot "$ROOT" "$INSTALLED/Contents/MacOS/Quillora" >>"$T/app.log" 2>&1 &
APP_PID=$!
wait_until 90 main_window_of "$APP_PID" || fail "the user's copy showed no main window in Debian 13"
wait_until 30 tray_icon_center || fail "the user's copy did not dock"
old_pid=$APP_PID
install_through_menu
wait_until 60 process_gone "$old_pid" || fail "the user's copy did not quit for the update"
APP_PID=""
wait_until 90 relaunched_pid "$old_pid" || fail "the user's copy did not start again after the update"
APP_PID=$(relaunched_pid "$old_pid")
[ "$(bundle_version "$INSTALLED")" = "$NEW_VERSION" ] || fail "the user's bundle is $(bundle_version "$INSTALLED") after the update"
in_root "$INSTALLED/Contents/Resources/quillora-codesign" --verify --deep --strict "$INSTALLED" ||
  fail "the swapped bundle's signature does not hold"
wait_until 60 main_window_of "$APP_PID" || fail "the updated user's copy showed no main window"
log "ok: the user's copy in Debian 13 updated itself to $NEW_VERSION through the zip"
kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the updated user's copy did not quit"
APP_PID=""

in_root apt-get purge -y -q quillora >"$T/purge.log" 2>&1 || fail "apt purge failed: $(cat "$T/purge.log")"
[ -z "$(ls -A "$ROOT/opt" 2>/dev/null)" ] || fail "left in /opt after the purge: $(ls -A "$ROOT/opt")"
[ ! -e "$ROOT/var/cache/quillora" ] || fail "/var/cache/quillora stayed after the purge"
log "ok: apt purge leaves nothing in /opt"
pass
