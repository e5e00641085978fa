#!/bin/bash
# The Debian package as a user's system sees it: control fields and contents, lintian, valid desktop
# entries; unpacked into a throwaway root, the bundle starts, docks in the tray and shows its
# window. Started as the installed copy (the unpacked /opt in a mount namespace of its own, the way
# the autostart entry starts it) it leaves the launcher to the system entry.
source "$(dirname "$0")/../lib/harness.sh"
: "${QUILLORA_BINARY_DIR:?}" "${QUILLORA_SOURCE_DIR:?}"

# Without the vendor's key no package is made, unless a development package is asked for.
if env -u QUILLORA_SIGNING_KEY QUILLORA_BUILD_DIR="$QUILLORA_BINARY_DIR" "$QUILLORA_SOURCE_DIR/scripts/package" \
  --no-build --out "$T/unsigned" >/dev/null 2>"$T/unsigned.log"; then
  fail "scripts/package made a package without a key"
fi
grep -q QUILLORA_SIGNING_KEY "$T/unsigned.log" || fail "the refusal does not say what is missing: $(cat "$T/unsigned.log")"
[ ! -e "$T/unsigned" ] || fail "the refused run wrote $(ls "$T/unsigned")"
log "ok: no package without the vendor's key"

openssl genpkey -algorithm ed25519 -out "$T/vendor.pem" 2>/dev/null
QUILLORA_SIGNING_KEY=$T/vendor.pem QUILLORA_BUILD_DIR=$QUILLORA_BINARY_DIR "$QUILLORA_SOURCE_DIR/scripts/package" \
  --no-build --out "$T/dist" >"$T/package.out" 2>"$T/package.log" || fail "scripts/package failed: $(cat "$T/package.log")"
version=$("$PY" -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb"))["CFBundleShortVersionString"])' \
  "$QUILLORA_BUNDLE/Contents/Info.plist")
deb="$T/dist/quillora_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$T/dist")"
[ "$(tail -n 1 "$T/package.out")" = "$deb" ] || fail "scripts/package named another file"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillora ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libssl3 libgcrypt20; do
  field Depends | grep -q "\\b$library\\b" || fail "Depends lacks $library: $(field Depends)"
done
# Loaded by soname, which differs between Debian 12 and 13: either release's package will do.
for alternatives in 'libzip4 (>= 1.7.3) | libzip5' 'libplist3 (>= 2.2.0) | libplist-2.0-4'; do
  field Depends | grep -qF "$alternatives" || fail "Depends lacks $alternatives: $(field Depends)"
done
# HTTP goes through libsoup (whose package brings glib-networking for TLS), never libcurl.
field Depends | grep -q curl && fail "Depends names libcurl: $(field Depends)"
# A library that no Debian 13 package ships under the name a Debian 12 build links.
field Depends | grep -q httplib && fail "Depends names cpp-httplib: $(field Depends)"
log "ok: control fields, dependencies from the shared libraries and the alternatives of both releases"

dpkg-deb -c "$deb" > "$T/contents"
awk '$2 != "root/root"' "$T/contents" | grep . && fail "entries not owned by root"
for path in ./opt/Quillora.app/Contents/MacOS/Quillora ./opt/Quillora.app/Contents/Info.plist \
  ./opt/Quillora.app/Contents/Resources/orvik-send ./opt/Quillora.app/Contents/Resources/quillora-server \
  ./usr/bin/quillora ./usr/share/applications/de.orvik.quillora.desktop \
  ./etc/xdg/autostart/de.orvik.quillora.desktop ./usr/share/icons/hicolor/scalable/apps/de.orvik.quillora.svg \
  ./usr/share/doc/quillora/copyright; do
  grep -q " $path\$" "$T/contents" || fail "the package lacks $path"
done
grep -E '^-rwxr-xr-x .* \./usr/bin/quillora$' "$T/contents" >/dev/null || fail "the launcher is not executable"
helper=/opt/Quillora.app/Contents/Resources/quillora-update-helper
grep -E "^-rwxr-xr-x root/root .* \.$helper\$" "$T/contents" >/dev/null || fail "the update helper is missing or writable"
# Built without a repository's address and key, the package installs no apt source.
grep -E ' \./etc/apt(/|$)' "$T/contents" && fail "a package without QUILLORA_APT_URL carries apt configuration"
log "ok: contents, all owned by root, no apt source"

lintian --fail-on error --pedantic --display-info "$deb" >"$T/lintian.log" 2>&1 || fail "lintian: $(cat "$T/lintian.log")"
grep 'hardening-' "$T/lintian.log" && fail "lintian misses hardening: $(grep 'hardening-' "$T/lintian.log")"
for program in pkexec zenity libnotify-bin; do
  field Depends | grep -q "\\b$program\\b" || fail "Depends lacks $program: $(field Depends)"
done
log "ok: lintian finds no error and no missing hardening; the update's helpers are dependencies"

root="$T/root"
dpkg -x "$deb" "$root"
# The package's bundle is the build's, file by file: the same entries with the same types, the
# programs stripped and everything else unchanged (a signature, when there is one, is the package's own).
listing() { (cd "$1" && find . -path ./Contents/_CodeSignature -prune -o -printf '%y %p\n' | LC_ALL=C sort); }
diff <(listing "$QUILLORA_BUNDLE") <(listing "$root/opt/Quillora.app") >"$T/bundle.diff" ||
  fail "the package's bundle differs from the build's: $(cat "$T/bundle.diff")"
while IFS= read -r -d '' file; do
  built="$QUILLORA_BUNDLE/$file" packed="$root/opt/Quillora.app/$file"
  if [ "$(head -c 4 "$built" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$T/stripped" "$built"
    built="$T/stripped"
    readelf -S "$packed" | grep -qE '\.symtab|\.debug_info' && fail "$file is not stripped"
  fi
  cmp -s "$built" "$packed" || fail "$file differs from the build's"
done < <(cd "$QUILLORA_BUNDLE" && find . -path ./Contents/_CodeSignature -prune -o -type f -printf '%P\0')
log "ok: the package's bundle is the build's, file by file, with its programs stripped"
# What Depends names beside dpkg-shlibdeps' list is loaded at run time, never linked: the list stays
# the linked libraries'.
while IFS= read -r -d '' program; do
  readelf -d "$program" 2>/dev/null | grep -E 'NEEDED.*(libplist|libzip|libcurl|httplib)' &&
    fail "${program#"$root"} links a library that is loaded by soname"
done < <(find "$root/opt/Quillora.app" -type f -perm /111 -print0)
log "ok: the libraries loaded by soname are linked by no program"
# Control-flow protection (which Debian 12's build flags leave out) marks the entry of each
# program's own functions (the C library's start-up code has the mark either way): main, read from
# the build's programs, which still have their symbols.
while IFS= read -r -d '' program; do
  [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  objdump -d --no-show-raw-insn --disassemble=main "$program" | grep -A1 '<main>:' | grep -q endbr64 ||
    fail "${program#"$QUILLORA_BUNDLE"} is built without -fcf-protection"
done < <(find "$QUILLORA_BUNDLE" -type f -perm /111 -print0)
log "ok: every program carries control-flow protection"
system_entry="$root/usr/share/applications/de.orvik.quillora.desktop"
autostart="$root/etc/xdg/autostart/de.orvik.quillora.desktop"
for entry in "$system_entry" "$autostart"; do
  desktop-file-validate "$entry" >"$T/validate.log" 2>&1 || fail "$entry: $(cat "$T/validate.log")"
done
grep -qx 'Exec=quillora %F' "$system_entry" || fail "the entry does not start the launcher with files"
grep -qx 'StartupWMClass=Quillora' "$system_entry" || fail "no StartupWMClass"
grep -qx 'Icon=de.orvik.quillora' "$system_entry" || fail "no themed icon"
# A coloured icon, not the one-colour tray glyph.
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/de.orvik.quillora.svg" \
  "$root/opt/Quillora.app/Contents/Resources/MenuIcon.svg" && fail "the application icon is the tray glyph"
[ "$(grep -oE '#[0-9a-fA-F]{6}' "$root/usr/share/icons/hicolor/scalable/apps/de.orvik.quillora.svg" | sort -u | wc -l)" -ge 3 ] \
  || fail "the application icon has fewer than three colours"
log "ok: desktop and autostart entries validate"

# The bundle is signed with the vendor's key, and the administrator prompt names the update.
"$root/opt/Quillora.app/Contents/Resources/quillora-codesign" --verify --deep --strict "$root/opt/Quillora.app" \
  || fail "the packaged bundle's signature is not valid"
policy="$root/usr/share/polkit-1/actions/de.orvik.quillora.update.policy"
xmllint --noout "$policy" 2>"$T/policy.log" || fail "the polkit action is no valid XML: $(cat "$T/policy.log")"
# Each root-side program pkexec starts has an action of its own, in German and English.
for program in "$helper" /opt/Quillora.app/Contents/Resources/quillora-dpkg-update; do
  grep -qF ">$program</annotate>" "$policy" || fail "no polkit action names $program"
  [ -x "$root$program" ] || fail "the package lacks $program"
done
[ "$(grep -c 'xml:lang="de">Quillora-Update' "$policy")" = 2 ] || fail "a polkit action has no German text"
log "ok: signed bundle, polkit actions for the update helper and the package update"

start_desktop xembed
# A copy run from the unpacked tree is a per-user copy: it registers itself.
start_app "$root/opt/Quillora.app"
wait_until 60 tray_icon_docked || fail "the unpacked bundle did not dock in the tray"
wait_until 60 window_visible '^Quillora$' || fail "the unpacked bundle shows no window"
id=$(window_id '^Quillora$')
xprop -id "$id" WM_CLASS | grep -q '"Quillora"$' || fail "the window's class is not Quillora: $(xprop -id "$id" WM_CLASS)"
xprop -id "$id" _NET_WM_ICON | grep -q '=' || fail "the window carries no icon"
user_entry="$XDG_DATA_HOME/applications/de.orvik.quillora.desktop"
wait_until 10 grep -qF "$root/opt/Quillora.app/Contents/MacOS/Quillora" "$user_entry" \
  || fail "the per-user copy wrote no launcher of its own"
log "ok: the unpacked bundle runs, docks and shows its window; it registers itself"
kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the unpacked bundle did not quit"
APP_PID=""
wait_until 20 port_free || fail "port 8765 still taken after the quit"

# The installed copy: /opt is the unpacked one, the system data folders hold the package's, and the
# autostart entry's command starts it through the launcher on PATH.
[ "$(id -u)" -eq 0 ] || fail "the installed form needs root for its mount namespace"
command=$(sed -n 's/^Exec=//p' "$autostart")
# shellcheck disable=SC2016 # expanded by the inner shell; the command is split as a launcher splits it
XDG_DATA_DIRS="$root/usr/share:/usr/share" PATH="$root/usr/bin:$PATH" \
  unshare --mount --propagation private bash -c 'mount --bind "$1/opt" /opt && exec $2' _ "$root" "$command" \
  >>"$T/app.log" 2>&1 &
APP_PID=$!
wait_until 60 tray_icon_docked || fail "the installed copy did not dock in the tray"
wait_until 60 window_visible '^Quillora$' || fail "the installed copy shows no window"
wait_until 30 bundle_server_runs /opt/Quillora.app || fail "the installed copy started no server"
HARNESS_PIDS+=("$(owned_server_pid /opt/Quillora.app)")
nemo="$XDG_DATA_HOME/nemo/actions/de.orvik.quillora.sign.nemo_action"
# The unpacked copy's action names "$root/opt/...": only a path that begins with /opt is the new one.
wait_until 10 grep -qE "(^|[=\" ])/opt/Quillora.app/Contents/Resources/orvik-send" "$nemo" \
  || fail "no file-manager action for /opt"
wait_until 10 test ! -e "$user_entry" || fail "the installed copy kept a per-user launcher: $(cat "$user_entry")"
[ ! -e "$HOME/Library" ] || fail "a Library folder was created in the home folder"
log "ok: the installed copy leaves the launcher to the system entry"
kill -TERM "$APP_PID"
wait_until 30 process_gone "$APP_PID" || fail "the installed copy did not quit"
APP_PID=""
pass
