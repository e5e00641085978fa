# shellcheck shell=bash
# Helpers of the self-update desktop tests; sourced after tests/desktop/lib/harness.sh.
# A copy of the built bundle is installed below a folder with a blank and quotes in its name and
# signed as the running version; a signed release 9.0.0 of the same build is served on a loopback
# port that the website base points at. The user finds it through the tray menu and accepts the prompt.

: "${QUILLORA_BINARY_DIR:?QUILLORA_BINARY_DIR must name the build folder}"
TOOLS_BIN="$QUILLORA_BINARY_DIR/tools/bin"
NEW_VERSION=9.0.0
INSTALL_DIR="$T/Apps dir \"O'Neil\""
INSTALLED="$INSTALL_DIR/Quillora.app"
export UPDATE_FOLDER="$XDG_CACHE_HOME/de.orvik.quillora/update"
STAND_INS="$T/stand-ins"

# bundle_version BUNDLE: the version its Info.plist gives.
bundle_version() {
  "$PY" -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb"))["CFBundleShortVersionString"])' \
    "$1/Contents/Info.plist" 2>/dev/null
}

# bundle_listing BUNDLE: type, mode, path, link target and content digest of every entry, sorted,
# so equal listings mean equal trees.
bundle_listing() {
  (cd "$1" && find . -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
     find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

# pids_of FILE: processes whose executable is that very file (the same file, not a name: a moved
# or replaced bundle gives other files).
pids_of() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$exe" -ef "$1" ] || continue
    exe=${exe#/proc/}
    echo "${exe%/exe}"
  done
}
app_pids() { pids_of "$1/Contents/MacOS/Quillora"; }
server_pid_of() { pids_of "$1/Contents/Resources/quillora-server" | head -n 1; }
server_runs_from() { [ -n "$(server_pid_of "$1")" ]; }

# relaunched_pid OLD_PID: the one application process from the installed bundle that is not OLD_PID.
relaunched_pid() {
  local pid
  for pid in $(app_pids "$INSTALLED"); do
    [ "$pid" != "$1" ] && { echo "$pid"; return 0; }
  done
  return 1
}

# main_window_of PID: the process shows a managed window titled exactly "Quillora".
main_window_of() {
  wmctrl -lp 2>/dev/null | awk -v pid="$1" '$3 == pid { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); if ($0 == "Quillora") found = 1 }
    END { exit !found }'
}

# Records what the apply script would show the user; exits as if the warning was dismissed.
make_alert_stand_ins() {
  mkdir -p "$STAND_INS"
  cat > "$STAND_INS/zenity" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >> "$T/zenity.log"
exit 0
SH
  cat > "$STAND_INS/notify-send" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >> "$T/notify.log"
SH
  chmod +x "$STAND_INS/zenity" "$STAND_INS/notify-send"
}

# A cp that is cut short: it records its arguments, copies a little of the bundle, then fails.
make_failing_cp() {
  mkdir -p "$STAND_INS"
  cat > "$STAND_INS/cp" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$T/cp.log"
SH
  cat >> "$STAND_INS/cp" <<'SH'
for last; do :; done
mkdir -p "$last/Contents" && echo partial > "$last/Contents/partial"
exit 1
SH
  chmod +x "$STAND_INS/cp"
}

# prepare_update: key, installed and signed copy, release 9.0.0, its server, the website base.
prepare_update() {
  openssl genpkey -algorithm ed25519 -out "$T/vendor.pem" 2>/dev/null || fail "no signing key"
  mkdir -p "$INSTALL_DIR" "$T/release"
  cp -a "$QUILLORA_BUNDLE" "$INSTALLED"
  rm -rf "$INSTALLED/Contents/_CodeSignature"
  "$TOOLS_BIN/quillora-codesign" --sign --key "$T/vendor.pem" "$INSTALLED" || fail "signing the installed copy failed"
  "$TOOLS_BIN/quillora-codesign" --verify --deep --strict "$INSTALLED" || fail "the installed copy is not validly signed"
  OLD_VERSION=$(bundle_version "$INSTALLED")
  { [ -n "$OLD_VERSION" ] && [ "$OLD_VERSION" != "$NEW_VERSION" ]; } || fail "installed version '$OLD_VERSION' unusable"

  "$PY" -u -m http.server --bind 127.0.0.1 --directory "$T/release" 0 >"$T/release.out" 2>"$T/release.log" &
  HARNESS_PIDS+=($!)
  wait_until 10 grep -q ' port ' "$T/release.out" || fail "the release server did not start"
  local port
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$T/release.out" | head -n 1)
  "$TOOLS_BIN/quillora-release" --bundle "$QUILLORA_BUNDLE" --key "$T/vendor.pem" \
    --url "http://127.0.0.1:$port/Quillora-$NEW_VERSION.zip" --out "$T/release" --version "$NEW_VERSION" \
    >"$T/release-tool.log" 2>&1 || fail "quillora-release failed: $(cat "$T/release-tool.log")"
  export ORVIK_WEBSITE_BASE="http://127.0.0.1:$port"
  log "installed $OLD_VERSION at $INSTALLED; $NEW_VERSION served at $ORVIK_WEBSITE_BASE"
}

# start_installed: starts the installed copy with the stand-ins first on PATH (so the apply script
# and the copy it reopens inherit them) and waits for its main window.
start_installed() {
  local saved=$PATH
  export PATH="$STAND_INS:$PATH"
  start_app "$INSTALLED"
  export PATH=$saved
  wait_until 60 main_window_of "$APP_PID" || fail "the installed copy showed no main window"
  wait_until 20 tray_icon_center || fail "the tray icon did not dock"
}

# popup_menu_shown PID: the process shows a popup menu.
popup_menu_shown() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
  done
  return 1
}
popup_menu_gone() { ! popup_menu_shown "$1"; }

# prompt_id MAIN_ID: a window titled "Quillora" other than the main window: the update prompt.
prompt_id() {
  local id
  for id in $(window_ids '^Quillora$'); do
    [ "$id" != "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}

# install_through_menu [PACKAGE]: the user opens the tray menu, picks the update item, and accepts the
# prompt for the new version with Return (its default button); then PACKAGE (by default the release's
# zip) is downloaded.
# shellcheck disable=SC2120 # the package is optional
install_through_menu() {
  local main prompt package=${1:-Quillora-$NEW_VERSION.zip}
  main=$(window_id '^Quillora$')
  click_tray 3
  wait_until 10 popup_menu_shown "$APP_PID" || fail "a right click on the tray icon showed no menu"
  # The update item is the one above the separator, counted from the bottom ("Beenden" is last).
  xdotool key Up sleep 0.2 key Up sleep 0.2 key Return
  wait_until 10 popup_menu_gone "$APP_PID" || fail "the menu stayed open"
  wait_until 30 grep -q 'GET /versions.json' "$T/release.log" || fail "the menu item did not check for updates"
  wait_until 30 prompt_id "$main" || fail "no install prompt appeared"
  prompt=$(prompt_id "$main")
  DISPLAY=$DISPLAY import -window root "$T/prompt.png" 2>/dev/null
  wait_until 10 window_in_front_id "$prompt" || fail "the install prompt is not in front"
  xdotool key Return
  wait_until 60 grep -q "GET /$package" "$T/release.log" || fail "accepting did not download $package"
  log "ok: the menu found $NEW_VERSION and the prompt's default button started the installation"
}
window_in_front_id() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
