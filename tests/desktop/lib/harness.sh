# shellcheck shell=bash
# Desktop test harness: sourced by every tests/desktop test script.
# Gives each test its own HOME and XDG folders, a virtual display with openbox, a private session
# bus, a tray host (trayer), a fake file manager and a recording default browser, then drives the
# built bundle with xdotool, wmctrl and gdbus. Screenshots of failures go to $T/failure.png.
set -u

: "${QUILLORA_BUNDLE:?QUILLORA_BUNDLE must name the built Quillora.app}"

# Every process the test starts stays below its shell, also one whose parent ends first (a bus
# daemon that forks away, an application relaunched by its update): the shell is made their reaper
# and runs the test again from the top, so the clean-up can end the whole tree by process id.
if [ "${QUILLORA_HARNESS_REAPER:-}" != "$$" ]; then
  export QUILLORA_HARNESS_REAPER=$$
  exec /usr/bin/python3 -c '
import ctypes, os, sys
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("cannot become the reaper of the test: " + os.strerror(ctypes.get_errno()))
os.execv("/bin/bash", ["/bin/bash"] + sys.argv[1:])
' "$0" "$@"
fi
HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SUPPORT_DIR=$(cd "$HARNESS_DIR/../support" && pwd)
PY=/usr/bin/python3     # the system Python has gi
T=$(mktemp -d /tmp/quillora-desktop.XXXXXX)
# The test's own background processes, for a test that names one; the clean-up ends them all anyway.
HARNESS_PIDS=()
APP_PID=""
FAILED=0

log() { echo "[$(date +%T.%N | cut -c1-12)] $*"; }

fail() {
  log "FAIL: $*"
  FAILED=1
  DISPLAY=${DISPLAY:-} import -window root "$T/failure.png" 2>/dev/null && log "screenshot: $T/failure.png"
  [ -f "$T/app.log" ] && { log "app log:"; tail -n 40 "$T/app.log"; }
  exit 1
}

# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

expect() {  # expect "what" COMMAND...
  local what=$1; shift
  "$@" >/dev/null 2>&1 || fail "$what"
  log "ok: $what"
}

port_free() { ! (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; }

# tree_below PID: sets TREE to every process below PID, parents before their children. Builtins
# only, so the walk starts no process of its own that it would then find.
tree_below() {
  TREE=()
  local -a queue=("$1") children
  local i=0 list
  while [ "$i" -lt "${#queue[@]}" ]; do
    for list in /proc/"${queue[$i]}"/task/*/children; do
      children=()
      read -r -a children <"$list" 2>/dev/null || true
      TREE+=("${children[@]}")
      queue+=("${children[@]}")
    done
    i=$((i + 1))
  done
}
# descendants PID: every process below PID, one a line.
descendants() {
  tree_below "$1"
  [ "${#TREE[@]}" -eq 0 ] || printf '%s\n' "${TREE[@]}"
}
# running PID: the process has not ended (an ended child waiting to be reaped has).
running() {
  local stat
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# live_tree: sets TREE to the processes below this shell that still run.
live_tree() {
  local pid
  local -a live=()
  tree_below $$
  for pid in "${TREE[@]}"; do running "$pid" && live+=("$pid"); done
  TREE=("${live[@]}")
}

# end_tree: ends every process the test started, all named by id: SIGTERM first, so the
# application quits as it does for the user, then SIGKILL for what is left after five seconds
# (again and again, for a process started meanwhile).
end_tree() {
  local signal waited
  for signal in TERM KILL; do
    live_tree
    [ "${#TREE[@]}" -eq 0 ] && return 0
    kill "-$signal" "${TREE[@]}" 2>/dev/null
    for ((waited = 0; waited < 50; waited++)); do
      sleep 0.1
      live_tree
      [ "${#TREE[@]}" -eq 0 ] && return 0
      [ "$signal" = KILL ] && kill -KILL "${TREE[@]}" 2>/dev/null
    done
  done
  log "left running: ${TREE[*]}"
}

harness_cleanup() {
  local status=$?
  end_tree
  wait_until 10 port_free || true
  if [ "$status" -eq 0 ] && [ "$FAILED" -eq 0 ]; then rm -rf "$T"; else log "kept $T"; fi
}
trap harness_cleanup EXIT

# Folders of a fresh user.
export HOME="$T/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$T/runtime"
mkdir -p "$HOME/Downloads" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2016 # the file holds "$HOME" as written, for its readers to expand
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' > "$XDG_CONFIG_HOME/user-dirs.dirs"
export ORVIK_WEBSITE_BASE=${ORVIK_WEBSITE_BASE:-http://127.0.0.1:8765}
export NO_AT_BRIDGE=1
export ORVIK_SEND_LOG="$T/send.log" ORVIK_SEND_GUI=0
export QUILLORA_SERVER_LOG="$T/server.log"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

# The default browser records the addresses it is asked to open.
mkdir -p "$T/bin"
cat > "$T/bin/record-url" <<SH
#!/bin/sh
printf '%s\n' "\$@" >> "$T/browser.log"
SH
chmod +x "$T/bin/record-url"
cat > "$XDG_DATA_HOME/applications/recording-browser.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recording browser
Exec=$T/bin/record-url %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESK
# The default PDF viewer records the files it is asked to open.
cat > "$T/bin/record-open" <<SH
#!/bin/sh
printf '%s\n' "\$@" >> "$T/opened.log"
SH
chmod +x "$T/bin/record-open"
cat > "$XDG_DATA_HOME/applications/recording-viewer.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recording viewer
Exec=$T/bin/record-open %u
MimeType=application/pdf;
NoDisplay=true
DESK
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=recording-browser.desktop
x-scheme-handler/https=recording-browser.desktop
application/pdf=recording-viewer.desktop
LIST

# add_recording_handler NAME MIME-TYPE: a desktop entry that becomes the default for MIME-TYPE (such
# as x-scheme-handler/mailto) and appends what it is asked to open to $T/NAME.log.
add_recording_handler() {
  cat > "$T/bin/record-$1" <<SH
#!/bin/sh
printf '%s\n' "\$@" >> "$T/$1.log"
SH
  chmod +x "$T/bin/record-$1"
  printf '[Desktop Entry]\nType=Application\nName=Recording %s\nExec=%s %%u\nMimeType=%s;\nNoDisplay=true\n' \
    "$1" "$T/bin/record-$1" "$2" > "$XDG_DATA_HOME/applications/recording-$1.desktop"
  echo "$2=recording-$1.desktop" >> "$XDG_CONFIG_HOME/mimeapps.list"
}

# start_desktop [tray]: display, window manager, bus, file manager; tray is "xembed" (default),
# "sni" (a fake StatusNotifierWatcher instead of trayer) or "none". DESKTOP_SCREENS replaces Xvfb's
# one 1920x1080 screen (e.g. "+xinerama -screen 0 ... -screen 1 ..." for two monitors);
# DESKTOP_XSERVER replaces Xvfb itself (Xorg with the dummy driver, whose outputs GDK sees as monitors).
start_desktop() {
  local tray=${1:-xembed}
  # Two servers that start at the same moment can pick the same free display number; the loser
  # exits, so a display counts only once a client can open it.
  for _ in 1 2 3; do
    rm -f "$T/display"
    # shellcheck disable=SC2086 # the screens are several arguments
    "${DESKTOP_XSERVER:-Xvfb}" -displayfd 3 ${DESKTOP_SCREENS:--screen 0 1920x1080x24} -nolisten tcp 3>"$T/display" 2>>"$T/xvfb.log" &
    HARNESS_PIDS+=($!)
    wait_until 10 test -s "$T/display" || continue
    DISPLAY=":$(cat "$T/display")"
    export DISPLAY
    wait_until 5 xdpyinfo && break
  done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
  eval "$(dbus-daemon --session --fork --print-address=1 | { read -r address; echo "DBUS_SESSION_BUS_ADDRESS='$address'"; })"
  export DBUS_SESSION_BUS_ADDRESS
  openbox >"$T/openbox.log" 2>&1 &
  HARNESS_PIDS+=($!)
  wait_until 20 wmctrl -m || fail "openbox did not start"
  "$PY" "$SUPPORT_DIR/fake_file_manager.py" "$T/revealed.log" >"$T/filemanager.log" 2>&1 &
  HARNESS_PIDS+=($!)
  case "$tray" in
    xembed)
      trayer --edge top --align right --widthtype pixel --width 24 --height 24 --SetDockType true \
        >"$T/trayer.log" 2>&1 &
      HARNESS_PIDS+=($!)
      wait_until 10 xdotool search --classname trayer || fail "trayer did not start" ;;
    sni)
      "$PY" "$SUPPORT_DIR/fake_sni_watcher.py" >"$T/watcher.log" 2>&1 &
      HARNESS_PIDS+=($!)
      wait_until 10 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetNameOwner org.kde.StatusNotifierWatcher || fail "watcher did not start" ;;
    none) ;;
  esac
  wait_until 10 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.FileManager1 || fail "file manager did not start"
}

# start_xfce_panel [RED GREEN BLUE]: xfce4-panel along the top with only its status tray (a host of
# StatusNotifierItems that draws their menus itself, and an XEmbed tray), in the given background
# colour (0..1 each; light grey by default). Call after start_desktop none.
# shellcheck disable=SC2120 # the colour is optional
start_xfce_panel() {
  local channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$channel"
  sed -e "s/@RED@/${1:-0.94}/" -e "s/@GREEN@/${2:-0.94}/" -e "s/@BLUE@/${3:-0.95}/" \
    "$SUPPORT_DIR/xfce4-panel.xml" > "$channel/xfce4-panel.xml"
  xfce4-panel >"$T/panel.log" 2>&1 &
  HARNESS_PIDS+=($!)
  wait_until 20 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.kde.StatusNotifierWatcher || fail "xfce4-panel hosts no status tray"
}

# popup_menu_id: a visible popup menu of any program (a panel draws the status menu itself).
popup_menu_id() {
  local id
  for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && { echo "$id"; return 0; }
  done
  return 1
}
popup_menu_open() { popup_menu_id >/dev/null; }
popup_menu_closed() { ! popup_menu_open; }

# start_app [BUNDLE] [ARGS...]: starts the application in the background.
# shellcheck disable=SC2120 # the arguments are optional
start_app() {
  local bundle=${1:-$QUILLORA_BUNDLE}
  [ $# -gt 0 ] && shift
  "$bundle/Contents/MacOS/Quillora" "$@" >>"$T/app.log" 2>&1 &
  APP_PID=$!
  log "started Quillora (pid $APP_PID)"
}

app_running() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }

# window_ids TITLE-REGEX: the windows the window manager shows whose title matches, in decimal.
# (The window manager's list leaves out hidden windows and the tray icon, which also bears the name.)
window_ids() {
  local id title
  wmctrl -l 2>/dev/null | while read -r id _ _ title; do
    [[ $title =~ $1 ]] && printf '%d\n' "$id"
  done
}
window_id() { window_ids "$1" | head -n 1; }
window_visible() { [ -n "$(window_id "$1")" ]; }
window_geometry() { xdotool getwindowgeometry --shell "$(window_id "$1")"; }  # WIDTH= HEIGHT= X= Y=

# tray_icon_geometry: the docked icon's window as WIDTHxHEIGHT+X+Y: the small window on screen that
# bears the application's name (GTK's 1x1 helper windows off screen bear it too).
tray_icon_geometry() {
  # shellcheck disable=SC2034 # SCREEN and WINDOW are set by the eval below, unused
  local id WIDTH HEIGHT X Y SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --name '^Quillora$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -ge 8 ] && [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && { echo "${WIDTH}x${HEIGHT}+$X+$Y"; return 0; }
  done
  return 1
}
# tray_icon_center: the middle of the docked icon, as "X Y".
tray_icon_center() {
  local geometry width height x y
  geometry=$(tray_icon_geometry) || return 1
  IFS='x+' read -r width height x y <<<"$geometry"
  echo "$((x + width / 2)) $((y + height / 2))"
}
tray_icon_docked() { tray_icon_center >/dev/null; }

click_tray() {  # click_tray 1|3
  # The icon may be between two dockings (the tray re-chosen, the icon redrawn): look again for a
  # while, as a person would before clicking.
  local x="" y="" _
  for _ in $(seq 100); do
    read -r x y < <(tray_icon_center) && break
    sleep 0.1
  done
  [ -n "$x" ] || fail "no tray panel to click"
  xdotool mousemove "$x" "$y" sleep 0.2 click "$1"
}

# dialog_id: the first window the window manager shows as a dialog (alerts, file choosers).
dialog_id() {
  local id
  for id in $(window_ids '.*'); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && { echo "$id"; return 0; }
  done
  return 1
}
dialog_open() { dialog_id >/dev/null; }
dialog_closed() { ! dialog_open; }
dialog_title() { xdotool getwindowname "$(dialog_id)"; }
# press_in_dialog KEY: gives the dialog the keyboard and presses KEY (Return: the first button).
press_in_dialog() {
  local id
  id=$(dialog_id) || fail "no dialog to answer"
  wmctrl -i -a "$id"
  wait_until 5 bash -c "[ \"\$(xdotool getactivewindow)\" = $id ]" || fail "the dialog did not take the keyboard"
  xdotool key --clearmodifiers "$1"
}

# status_menu_open: the status menu pops up as a visible popup-menu window of the application.
status_menu_open() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Quillora$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && return 0
  done
  return 1
}
status_menu_closed() { ! status_menu_open; }
# choose_in_status_menu KEYS...: opens the status menu with a right click and picks an item by keys
# ("Up" alone is the last item, "Beenden"; "Down Down Down" the third, the update check).
choose_in_status_menu() {
  click_tray 3
  wait_until 10 status_menu_open || fail "a right click opened no status menu"
  local key
  for key in "$@"; do xdotool key "$key" sleep 0.1; done
  xdotool key Return
}

# server_was_asked "GET /path": the stand-in server's log holds exactly that request line.
server_was_asked() { grep -qxF -- "$1" "$T/server.log" 2>/dev/null; }
browser_was_asked() { grep -qF -- "$1" "$T/browser.log" 2>/dev/null; }

# window_count TITLE-REGEX: how many visible windows have a matching title.
window_count() { window_ids "$1" | wc -l; }
# window_in_front TITLE-REGEX: the matching window is the active one.
window_in_front() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(window_id "$1")" ]; }
# close_window TITLE: asks the window with exactly this title to close, as its close button does.
close_window() { wmctrl -F -c "$1"; }
window_hidden() { ! window_visible "$1"; }
# activate_window TITLE-REGEX: raises the window and gives it the keyboard.
activate_window() { wmctrl -i -a "$(window_id "$1")"; }
# click_in_window TITLE-REGEX X Y: a left click at a point of the window's content.
click_in_window() {
  local id
  id=$(window_id "$1")
  [ -n "$id" ] || return 1
  xdotool mousemove --window "$id" "$2" "$3" sleep 0.2 click 1
}
process_gone() { ! kill -0 "$1" 2>/dev/null; }
# owned_server_pid [BUNDLE]: the server process started from the bundle, if any.
# shellcheck disable=SC2120 # the bundle is optional
owned_server_pid() { bundle_servers "$@" | head -n 1; }
# shellcheck disable=SC2120 # the bundle is optional
bundle_server_runs() { [ -n "$(owned_server_pid "$@")" ]; }
# bundle_servers [BUNDLE]: the test's own processes started as the bundle's server, one a line.
bundle_servers() {
  local server=${1:-$QUILLORA_BUNDLE}/Contents/Resources/quillora-server pid program
  tree_below $$
  for pid in "${TREE[@]}"; do
    program=""
    read -r -d '' program <"/proc/$pid/cmdline" 2>/dev/null
    [ "$program" = "$server" ] && running "$pid" && echo "$pid"
  done
  return 0
}

# start_site: the test site (support/test_site.py) as the local server the application adopts,
# serving a copy of tests/desktop/pages in $T/site (tests may add files there). Its requests go to
# $T/site.log; pages poll $T/control for scripts (see page_eval).
SITE_PAGES=$(cd "$HARNESS_DIR/../pages" && pwd)
start_site() {
  wait_until 20 port_free || fail "port 8765 is taken"
  mkdir -p "$T/site" "$T/control"
  cp "$SITE_PAGES"/* "$T/site/"
  "$PY" "$SUPPORT_DIR/test_site.py" 127.0.0.1 8765 "$T/site" "$T/site.log" "$T/control" >"$T/site.out" 2>&1 &
  HARNESS_PIDS+=($!)
  wait_until 70 curl -sf http://127.0.0.1:8765/v1/onboarding || fail "the test site did not start"
}

# start_other_site HOST NAME: another test site serving $T/site on HOST and a free port; its base
# address is left in OTHER_SITE and its requests go to $T/NAME.log. (Not in a subshell: the
# process must be the test's own so that it is stopped at the end.)
start_other_site() {
  "$PY" "$SUPPORT_DIR/test_site.py" "$1" 0 "$T/site" "$T/$2.log" >"$T/$2.out" 2>&1 &
  HARNESS_PIDS+=($!)
  wait_until 10 grep -q '^port ' "$T/$2.out" || fail "the site on $1 did not start"
  # shellcheck disable=SC2034 # read by the tests
  OTHER_SITE="http://$1:$(sed -n 's/^port //p' "$T/$2.out")"
}

# site_requests "GET /path?query": how often the test site got exactly that request.
site_requests() { grep -cxF -- "$1" "$T/site.log" 2>/dev/null || true; }
site_was_asked() { [ "$(site_requests "$1")" -gt 0 ]; }
# site_reported TEXT: a page reported exactly TEXT through /report.
site_reported() { grep -qxF -- "REPORT $1" "$T/site.log" 2>/dev/null; }

# page_run QUEUE SCRIPT: hands a script to the page that polls QUEUE ("main" on the start page,
# "call" on the call page); page_eval QUEUE SCRIPT also waits for its value and prints it.
# Scripts are named by the time they were handed over, so they run in order, also when the helpers
# run in subshells.
page_run() {
  local name
  name=$(date +%s%N)
  mkdir -p "$T/control/$1"
  printf '%s' "$2" > "$T/control/$1/.$name"
  mv "$T/control/$1/.$name" "$T/control/$1/$name.js"
}
page_eval() {
  local quoted id
  quoted=$(printf '%s' "$2" | "$PY" -c 'import json, sys; print(json.dumps(sys.stdin.read()))')
  id=$(date +%s%N)
  page_run "$1" "'#$id ' + (0, eval)($quoted)"
  wait_until "${3:-30}" grep -q "^REPORT done #$id " "$T/site.log" || return 1
  sed -n "s/^REPORT done #$id //p" "$T/site.log" | head -n 1
}

# pass: the last line of a passing test.
pass() { log "PASS"; exit 0; }
