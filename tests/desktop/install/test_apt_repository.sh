#!/bin/bash
# The vendor apt repository, as a practice's administrator uses it. The release tool adds two
# releases to a repository folder served on loopback, each signed with the repository's OpenPGP
# key; a package built with the repository's address and key installs it as an apt source, and
# `apt-get update && apt-get upgrade` brings the newest release. A repository signed with another
# key is refused by apt and upgrades nothing; purge takes the source and its key away. The upgrade
# replaces the bundle under a running copy, which restarts itself into the new version once its
# window is no longer in use, server included. In a mount
# namespace of its own with overlays on the system's folders, and apt reading this source only.
if [ -z "${QUILLORA_IN_OVERLAY:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "the overlays need root" >&2; exit 1; }
  QUILLORA_IN_OVERLAY=1 exec unshare --mount --propagation private "$0" "$@"
fi
source "$(dirname "$0")/../lib/harness.sh"
source "$(dirname "$0")/../update/lib.sh"
: "${QUILLORA_SOURCE_DIR:?}"
source "$(dirname "$0")/system_overlay.sh"
overlay_system

SOURCE=/etc/apt/sources.list.d/quillora.sources
KEYRING=/etc/apt/keyrings/quillora.gpg
OLD_VERSION=$(bundle_version "$QUILLORA_BUNDLE")
next() { "$PY" -c 'import sys; a = sys.argv[1].split("."); a[2] = str(int(a[2]) + int(sys.argv[2])); print(".".join(a))' "$1" "$2"; }
dpkg_version() { dpkg-query --show --showformat='${Version}' quillora 2>/dev/null; }
# apt as the administrator runs it, with the package's source as its only one.
apt_quillora() { apt-get -o Dir::Etc::SourceList="$SOURCE" -o Dir::Etc::SourceParts=/nonexistent "$@"; }

# The repository's key pair, and another key that is not the vendor's.
for name in vendor other; do
  mkdir -m 700 "$T/gnupg-$name"
  GNUPGHOME=$T/gnupg-$name gpg --batch --passphrase '' --quick-gen-key "Quillora $name <apt@$name.example>" ed25519 sign never \
    2>"$T/gpg.log" || fail "gpg made no key: $(cat "$T/gpg.log")"
  GNUPGHOME=$T/gnupg-$name gpg --batch --armor --export-secret-keys > "$T/$name-secret.asc"
  GNUPGHOME=$T/gnupg-$name gpg --batch --armor --export > "$T/$name-public.asc"
done

mkdir -p "$T/web"
"$PY" -u -m http.server --bind 127.0.0.1 --directory "$T/web" 0 >"$T/web.out" 2>"$T/web.log" &
HARNESS_PIDS+=($!)
wait_until 10 grep -q ' port ' "$T/web.out" || fail "the repository server did not start"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/web.out" | head -n 1)
export QUILLORA_APT_URL="http://127.0.0.1:$port/repository" QUILLORA_APT_PUBLIC_KEY=$T/vendor-public.asc

openssl genpkey -algorithm ed25519 -out "$T/vendor.pem" 2>/dev/null || fail "no signing key"
QUILLORA_SIGNING_KEY=$T/vendor.pem QUILLORA_BUILD_DIR=$QUILLORA_BINARY_DIR \
  "$QUILLORA_SOURCE_DIR/scripts/package" --no-build --out "$T/dist" >"$T/package.log" 2>&1 ||
  fail "scripts/package failed: $(cat "$T/package.log")"
old_deb=$T/dist/quillora_${OLD_VERSION}_amd64.deb
dpkg-deb --ctrl-tarfile "$old_deb" | tar -xO ./conffiles > "$T/conffiles"
for file in "$SOURCE" "$KEYRING"; do grep -qxF "$file" "$T/conffiles" || fail "$file is no conffile: $(cat "$T/conffiles")"; done
lintian --fail-on error "$old_deb" >"$T/lintian.log" 2>&1 || fail "lintian: $(cat "$T/lintian.log")"
log "ok: the package carries the repository's source and key as configuration"

# Two releases into one repository: the second keeps the first listed.
for step in 1 2; do
  version=$(next "$OLD_VERSION" "$step")
  "$TOOLS_BIN/quillora-release" --bundle "$QUILLORA_BUNDLE" --key "$T/vendor.pem" --version "$version" \
    --url "http://127.0.0.1:$port/Quillora-$version.zip" --out "$T/release-$step" \
    --apt-repository "$T/repository" --apt-signing-key "$T/vendor-secret.asc" >"$T/release.log" 2>&1 ||
    fail "quillora-release --apt-repository failed: $(cat "$T/release.log")"
done
NEWEST=$(next "$OLD_VERSION" 2)
[ "$(grep -c '^Package: quillora$' "$T/repository/Packages")" = 2 ] || fail "the repository does not list both releases: $(cat "$T/repository/Packages")"
for file in Packages Release Release.gpg InRelease pool/quillora_${NEWEST}_amd64.deb; do
  [ -s "$T/repository/$file" ] || fail "the repository lacks $file"
done
gpg --batch --dearmor < "$T/vendor-public.asc" > "$T/vendor.gpg"
gpgv --keyring "$T/vendor.gpg" "$T/repository/InRelease" 2>"$T/gpgv.log" || fail "InRelease is not signed by the key: $(cat "$T/gpgv.log")"
ln -s "$T/repository" "$T/web/repository"
log "ok: the release tool keeps both releases in the signed repository"

apt-get install -y "$old_deb" >"$T/apt.log" 2>&1 || fail "apt could not install $old_deb: $(cat "$T/apt.log")"
grep -qxF "Signed-By: $KEYRING" "$SOURCE" || fail "the source is not signed by the shipped key: $(cat "$SOURCE")"
grep -qxF "URIs: $QUILLORA_APT_URL" "$SOURCE" || fail "the source names another address: $(cat "$SOURCE")"
INSTALLED=/opt/Quillora.app
start_desktop xembed
start_app "$INSTALLED"
old_pid=$APP_PID
wait_until 60 main_window_of "$old_pid" || fail "the installed copy showed no main window"
wait_until 30 server_runs_from "$INSTALLED" || fail "the installed copy started no server"
old_server=$(server_pid_of "$INSTALLED")
main=$(window_id '^Quillora$')
wmctrl -i -a "$main"
wait_until 10 window_in_front_id "$main" || fail "the main window did not take the keyboard"

apt_quillora --error-on=any update >"$T/update.log" 2>&1 || fail "apt-get update failed: $(cat "$T/update.log")"
apt_quillora -y upgrade >"$T/upgrade.log" 2>&1 || fail "apt-get upgrade failed: $(cat "$T/upgrade.log")"
[ "$(dpkg_version)" = "$NEWEST" ] || fail "after apt-get upgrade dpkg says $(dpkg_version), not $NEWEST: $(cat "$T/upgrade.log")"
[ -z "$(dpkg --verify quillora 2>&1)" ] || fail "dpkg --verify after the upgrade: $(dpkg --verify quillora 2>&1)"
log "ok: apt-get update && apt-get upgrade brought $NEWEST from the repository"

# Two checks of the bundle (ten seconds apart) see the new version; the window in use holds the restart.
sleep 25
kill -0 "$old_pid" 2>/dev/null || fail "the copy restarted while its window had the keyboard"
[ "$(readlink "/proc/$old_pid/exe")" = "$INSTALLED/Contents/MacOS/Quillora (deleted)" ] ||
  fail "the running copy is not the replaced one: $(readlink "/proc/$old_pid/exe")"
grep -q "the bundle was replaced by $NEWEST; $OLD_VERSION restarts when idle" "$T/app.log" ||
  fail "no log line says the copy waits: $(tail -n 5 "$T/app.log")"
log "ok: while its window is in use the replaced copy keeps running"
close_window Quillora
wait_until 30 process_gone "$old_pid" || fail "the replaced copy did not end once its window was closed"
APP_PID=""
wait_until 30 relaunched_pid "$old_pid" || fail "no copy of $NEWEST started after the restart"
APP_PID=$(relaunched_pid "$old_pid")
wait_until 60 main_window_of "$APP_PID" || fail "the restarted copy showed no main window"
wait_until 30 server_runs_from "$INSTALLED" || fail "the restarted copy started no server from the new bundle"
process_gone "$old_server" || fail "the old server still runs"
[ "$(grep -c 'restarting '"$OLD_VERSION"' into it' "$T/app.log")" = 1 ] || fail "the restart was not logged once"
log "ok: the replaced copy restarted into $NEWEST with its server once its window was closed"
kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the restarted copy did not quit"
APP_PID=""

# The same repository signed with a key that is not the shipped one.
foreign=$(next "$OLD_VERSION" 3)
"$TOOLS_BIN/quillora-release" --bundle "$QUILLORA_BUNDLE" --key "$T/vendor.pem" --version "$foreign" \
  --url "http://127.0.0.1:$port/Quillora-$foreign.zip" --out "$T/release-3" \
  --apt-repository "$T/foreign" --apt-signing-key "$T/other-secret.asc" >"$T/release.log" 2>&1 ||
  fail "quillora-release failed: $(cat "$T/release.log")"
ln -sfn "$T/foreign" "$T/web/repository"
if apt_quillora --error-on=any update >"$T/update.log" 2>&1; then fail "apt took a repository signed with another key"; fi
grep -qE 'NO_PUBKEY|not signed' "$T/update.log" || fail "apt does not say why it refused: $(cat "$T/update.log")"
apt_quillora -y upgrade >"$T/upgrade.log" 2>&1 || fail "apt-get upgrade failed: $(cat "$T/upgrade.log")"
[ "$(dpkg_version)" = "$NEWEST" ] || fail "the foreign repository's $foreign was installed"
log "ok: apt refuses the repository signed with another key: $(grep -m1 -oE '[^ ]*NO_PUBKEY [0-9A-F]+|not signed' "$T/update.log")"

apt-get purge -y quillora >"$T/purge.log" 2>&1 || fail "apt purge failed: $(cat "$T/purge.log")"
for file in "$SOURCE" "$KEYRING"; do [ ! -e "$file" ] || fail "$file stayed after the purge"; done
log "ok: purge takes the source and its key away"
pass
