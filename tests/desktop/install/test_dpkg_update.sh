#!/bin/bash
# The copy that dpkg installed updates through dpkg. In a mount namespace of its own, with overlays on
# /opt, /usr, /etc and /var (dpkg's and apt's state included), the signed package of this build is
# installed with apt as the old version, and the release tool publishes the new version on loopback.
# Root's helper first refuses four bad packages (dpkg's state stays as it was), then the user accepts
# the offered update, the helper runs as root the way pkexec would run it, dpkg installs the package
# and the new version starts; dpkg knows every file, and apt purge leaves nothing in /opt.
if [ -z "${QUILLORA_IN_OVERLAY:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "the overlays need root" >&2; exit 1; }
  QUILLORA_IN_OVERLAY=1 exec unshare --mount --propagation private "$0" "$@"
fi
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/../update/lib.sh"
: "${QUILLORA_SOURCE_DIR:?}"
source "$(dirname "$0")/system_overlay.sh"
overlay_system
opt_before=$(ls -A /opt)

INSTALLED=/opt/Quillora.app
OLD_VERSION=$(bundle_version "$QUILLORA_BUNDLE")
NEW_VERSION=$("$PY" -c 'import sys; a = sys.argv[1].split("."); a[2] = str(int(a[2]) + 1); print(".".join(a))' "$OLD_VERSION")
dpkg_version() { dpkg-query --show --showformat='${Version}' quillora 2>/dev/null; }
dpkg_clean() { [ -z "$(dpkg --verify quillora 2>&1)" ]; }

openssl genpkey -algorithm ed25519 -out "$T/vendor.pem" 2>/dev/null || fail "no signing key"
QUILLORA_SIGNING_KEY=$T/vendor.pem QUILLORA_BUILD_DIR=$QUILLORA_BINARY_DIR \
  "$QUILLORA_SOURCE_DIR/scripts/package" --no-build --out "$T/dist" >"$T/package.log" 2>&1 ||
  fail "scripts/package failed: $(cat "$T/package.log")"
old_deb=$T/dist/quillora_${OLD_VERSION}_amd64.deb
apt-get install -y "$old_deb" >"$T/apt.log" 2>&1 || fail "apt could not install $old_deb: $(cat "$T/apt.log")"
[ "$(dpkg_version)" = "$OLD_VERSION" ] || fail "dpkg says $(dpkg_version), not $OLD_VERSION"
dpkg_clean || fail "dpkg --verify after the install: $(dpkg --verify quillora 2>&1)"
log "ok: apt installed $OLD_VERSION"

mkdir -p "$T/release"
"$PY" -u -m http.server --bind 127.0.0.1 --directory "$T/release" 0 >"$T/release.out" 2>"$T/release.log" &
HARNESS_PIDS+=($!)
wait_until 10 grep -q ' port ' "$T/release.out" || fail "the release server did not start"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/release.out" | head -n 1)
"$TOOLS_BIN/quillora-release" --bundle "$QUILLORA_BUNDLE" --key "$T/vendor.pem" \
  --url "http://127.0.0.1:$port/Quillora-$NEW_VERSION.zip" --out "$T/release" --version "$NEW_VERSION" \
  >"$T/release-tool.log" 2>&1 || fail "quillora-release failed: $(cat "$T/release-tool.log")"
new_deb=$T/release/quillora_${NEW_VERSION}_amd64.deb
{ [ -f "$new_deb" ] && [ -f "$new_deb.sig" ]; } || fail "the release tool wrote no signed Debian package"
export ORVIK_WEBSITE_BASE="http://127.0.0.1:$port"

# Root's helper, run as pkexec runs it, refuses what the installed bundle's key does not vouch for,
# what is not this package, what is not newer, and what was cut short; then it refuses what the user
# could not read, survives its terminal and finishes what an earlier, killed run left half-done.
helper=$INSTALLED/Contents/Resources/quillora-dpkg-update
bad=$T/bad
mkdir -p "$bad/repack"
openssl genpkey -algorithm ed25519 -out "$T/other.pem" 2>/dev/null || fail "no second key"
cp "$new_deb" "$bad/foreign.deb"
"$TOOLS_BIN/quillora-codesign" --sign-file "$bad/foreign.deb" --key "$T/other.pem" || fail "signing failed"
dpkg-deb -R "$new_deb" "$bad/repack/tree"
sed -i 's/^Package: quillora$/Package: quillora-other/' "$bad/repack/tree/DEBIAN/control"
dpkg-deb --root-owner-group -b "$bad/repack/tree" "$bad/other-name.deb" >/dev/null || fail "repacking failed"
cp "$old_deb" "$bad/older.deb"
head -c "$(( $(stat -c %s "$new_deb") / 2 ))" "$new_deb" > "$bad/truncated.deb"
cp "$new_deb.sig" "$bad/truncated.deb.sig"
for name in other-name older; do
  "$TOOLS_BIN/quillora-codesign" --sign-file "$bad/$name.deb" --key "$T/vendor.pem" || fail "signing failed"
done
# A copy left by an earlier run that was cut short: every run sweeps root's copies folder first.
mkdir -p /var/cache/quillora && chmod 0700 /var/cache/quillora
mkdir /var/cache/quillora/update.earlier && head -c 4096 "$new_deb" >/var/cache/quillora/update.earlier/package.deb
for name in foreign other-name older truncated; do
  if env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=0 "$helper" "$bad/$name.deb" >"$T/helper-$name.log" 2>&1; then
    fail "the helper installed the $name package"
  fi
  [ "$(dpkg_version)" = "$OLD_VERSION" ] || fail "after the $name package dpkg says $(dpkg_version)"
  dpkg_clean || fail "after the $name package: $(dpkg --verify quillora 2>&1)"
  log "ok: $name package refused: $(cat "$T/helper-$name.log")"
done
[ -z "$(ls -A /var/cache/quillora 2>/dev/null)" ] || fail "root's copies stayed: $(ls -A /var/cache/quillora)"

# Root opens the user's paths with the user's rights and judges them before it opens them for
# reading: a missing file, a device reached through the user's link to /dev, a FIFO and a newer
# signed package in a folder only root can read are one and the same refusal, and nothing installs.
user_dir=$(mktemp -d /tmp/quillora-dpkg-user.XXXXXX)
overlay_scratch=$user_dir
chmod 0755 "$user_dir"
ln -s /dev "$user_dir/devices"
mkfifo "$user_dir/fifo.deb"
mkdir -m 0700 "$user_dir/root-only"
cp "$new_deb" "$new_deb.sig" "$user_dir/root-only/"
chown nobody "$user_dir" "$user_dir/fifo.deb"
refusal=""
for path in "$user_dir/missing.deb" "$user_dir/devices/null" "$user_dir/fifo.deb" \
    "$user_dir/root-only/$(basename "$new_deb")"; do
  if env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID="$(id -u nobody)" "$helper" "$path" >"$T/helper-user.log" 2>&1; then
    fail "the helper installed $path for the user"
  fi
  [ "$(dpkg_version)" = "$OLD_VERSION" ] || fail "after $path dpkg says $(dpkg_version)"
  said=$(sed "s|$path|PATH|" "$T/helper-user.log")
  [ -z "$refusal" ] || [ "$said" = "$refusal" ] || fail "the refusal of $path differs: '$said', not '$refusal'"
  refusal=$said
done
rm -rf "$user_dir"
log "ok: as the user, root refuses a missing file, a device, a FIFO and a root-only file alike: $refusal"

# Once the administrator agreed, root's helper runs to its end: a ^C in its terminal, or the
# terminal closing, cuts neither it nor dpkg short. A pseudo-terminal runs it as a shell would;
# the signal comes once root's copy of the package is being made.
run_in_terminal() {
  "$PY" - "$1" "$helper" "$new_deb" <<'PY'
import glob, os, pty, sys, time
how, helper, package = sys.argv[1:4]
pid, terminal = pty.fork()
if pid == 0:
    os.execve(helper, [helper, package], {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID": "0"})
deadline = time.time() + 60
while not glob.glob("/var/cache/quillora/update.*") and time.time() < deadline:
    time.sleep(0.01)
if how == "interrupt":
    os.write(terminal, b"\x03")
    while True:
        try:
            if not os.read(terminal, 4096):
                break
        except OSError:
            break
else:
    os.close(terminal)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 0xff)
PY
}
for how in interrupt hang-up; do
  run_in_terminal "$how" >"$T/terminal-$how.log" 2>&1 || fail "after the $how the helper said: $(cat "$T/terminal-$how.log")"
  [ "$(dpkg_version)" = "$NEW_VERSION" ] || fail "after the $how dpkg says $(dpkg_version)"
  [ -z "$(dpkg --audit quillora 2>&1)" ] || fail "after the $how dpkg is not clean: $(dpkg --audit quillora 2>&1)"
  dpkg_clean || fail "after the $how: $(dpkg --verify quillora 2>&1)"
  [ -z "$(ls -A /var/cache/quillora 2>/dev/null)" ] || fail "root's copies stayed after the $how"
  dpkg --install "$old_deb" >"$T/downgrade.log" 2>&1 || fail "cannot go back to $OLD_VERSION: $(cat "$T/downgrade.log")"
  log "ok: the helper's terminal had a $how, and the install ran to its end"
done

# An earlier run was killed between dpkg's unpacking and configuring: dpkg is "interrupted" for
# the whole machine. The next run finishes this package's install; as it was this very version,
# that is the update.
dpkg --unpack "$new_deb" >"$T/unpack.log" 2>&1 || fail "cannot unpack $NEW_VERSION: $(cat "$T/unpack.log")"
[ -n "$(dpkg --audit quillora 2>&1)" ] || fail "dpkg --unpack left nothing for dpkg --audit"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=0 "$helper" "$new_deb" >"$T/helper-finish.log" 2>&1 ||
  fail "the helper did not finish the earlier install: $(cat "$T/helper-finish.log")"
[ "$(dpkg-query --show --showformat='${db:Status-Abbrev}' quillora)" = "ii " ] ||
  fail "after the helper dpkg says $(dpkg-query --show --showformat='${db:Status-Abbrev}' quillora)"
[ -z "$(dpkg --audit quillora 2>&1)" ] || fail "dpkg is still interrupted: $(dpkg --audit quillora 2>&1)"
[ "$(dpkg_version)" = "$NEW_VERSION" ] || fail "after finishing dpkg says $(dpkg_version)"
dpkg --install "$old_deb" >"$T/downgrade.log" 2>&1 || fail "cannot go back to $OLD_VERSION: $(cat "$T/downgrade.log")"
dpkg_clean || fail "dpkg --verify after going back: $(dpkg --verify quillora 2>&1)"
log "ok: a half-configured package from a killed run is finished by the next one"

# pkexec as an agent whose dialog the user cancels first (status 126, nothing runs), then as one
# that says yes: the command runs as root with a clean environment.
make_alert_stand_ins
cat > "$STAND_INS/pkexec" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >> "$T/pkexec.log"
[ -e "$T/approve" ] || exit 126
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=0 "\$@"
SH
chmod +x "$STAND_INS/pkexec"
start_desktop xembed
start_installed
old_pid=$APP_PID
install_through_menu "quillora_${NEW_VERSION}_amd64.deb"
wait_until 60 process_gone "$old_pid" || fail "the application did not quit for the update"
APP_PID=""
wait_until 90 relaunched_pid "$old_pid" || fail "the installed version did not start again after the cancel"
APP_PID=$(relaunched_pid "$old_pid")
[ "$(dpkg_version)" = "$OLD_VERSION" ] || fail "after the cancel dpkg says $(dpkg_version)"
dpkg_clean || fail "after the cancel: $(dpkg --verify quillora 2>&1)"
[ "$(bundle_version "$INSTALLED")" = "$OLD_VERSION" ] || fail "after the cancel the bundle is $(bundle_version "$INSTALLED")"
wait_until 10 grep -qF "$(sed -n 's/.*"update.rolledBack", "\([^"]*\)".*/\1/p' "$QUILLORA_SOURCE_DIR/src/texts/Texts.cpp")" "$T/zenity.log" ||
  fail "no failure alert after the cancel: $(cat "$T/zenity.log" 2>/dev/null)"
wait_until 60 main_window_of "$APP_PID" || fail "the installed version showed no main window after the cancel"
wait_until 20 tray_icon_center || fail "the tray icon did not dock after the cancel"
log "ok: a cancelled authentication leaves dpkg's state as it was, says so and runs $OLD_VERSION again"

rm -f "$T/zenity.log" "$T/notify.log"
touch "$T/approve"
old_pid=$APP_PID
install_through_menu "quillora_${NEW_VERSION}_amd64.deb"
wait_until 60 process_gone "$old_pid" || fail "the application did not quit for the update"
APP_PID=""
wait_until 90 relaunched_pid "$old_pid" || fail "no application was started from $INSTALLED after the update: $(cat "$T/pkexec.log" 2>/dev/null)"
APP_PID=$(relaunched_pid "$old_pid")
grep -qxF "$helper" "$T/pkexec.log" || fail "the update did not go through root's helper: $(cat "$T/pkexec.log")"
[ "$(dpkg_version)" = "$NEW_VERSION" ] || fail "dpkg says $(dpkg_version), not $NEW_VERSION"
dpkg_clean || fail "dpkg --verify after the update: $(dpkg --verify quillora 2>&1)"
[ "$(bundle_version "$INSTALLED")" = "$NEW_VERSION" ] || fail "the bundle is $(bundle_version "$INSTALLED")"
[ "$("$INSTALLED/Contents/MacOS/Quillora" --version)" = "Quillora $NEW_VERSION" ] ||
  fail "the installed program says $("$INSTALLED/Contents/MacOS/Quillora" --version)"
{ [ ! -s "$T/zenity.log" ] && [ ! -s "$T/notify.log" ]; } || fail "a failure alert was shown: $(cat "$T/zenity.log" "$T/notify.log" 2>/dev/null)"
wait_until 60 main_window_of "$APP_PID" || fail "the new version showed no main window"
log "ok: dpkg installed $NEW_VERSION through root's helper; dpkg --verify is clean; the new version runs"

kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the new version did not quit"
APP_PID=""
wait_until 20 port_free || fail "port 8765 still taken after the quit"
# Remove first, as an administrator may: root's package copies go, configuration stays for purge.
mkdir -p /var/cache/quillora
apt-get remove -y quillora >"$T/remove.log" 2>&1 || fail "apt remove failed: $(cat "$T/remove.log")"
[ ! -e /var/cache/quillora ] || fail "/var/cache/quillora stayed after apt remove"
[ -e /etc/xdg/autostart/de.orvik.quillora.desktop ] || fail "apt remove took the autostart entry, a conffile"
apt-get purge -y quillora >"$T/purge.log" 2>&1 || fail "apt purge failed: $(cat "$T/purge.log")"
[ "$(ls -A /opt)" = "$opt_before" ] || fail "left in /opt after the purge: $(ls -A /opt)"
[ ! -e /var/cache/quillora ] || fail "root's copies folder stayed after the purge"
dpkg-query --show quillora >/dev/null 2>&1 && fail "dpkg still knows quillora"
log "ok: apt purge leaves nothing in /opt"
pass
