#!/bin/bash
# X11 with two monitors (Xorg's dummy driver, two outputs side by side) and openbox: the patient
# display fills the work area of the monitor that is not the primary one, frame included, and the
# main window stays on the primary monitor, here the right one (not the one at the origin). With
# the other output switched off, a display opened anew is 900x700 in the middle of the one monitor
# (give or take its decorations).
source "$(dirname "$0")/../lib/harness.sh"
cat > "$T/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
CONF
# -noreset: the server keeps the outputs' modes while no client is connected.
export DESKTOP_XSERVER=Xorg
export DESKTOP_SCREENS="-config $T/xorg.conf -logfile $T/xorg.log -noreset -novtswitch -sharevts"
start_desktop none
# The dummy driver counts an output as connected once it has a mode: a monitor on the left and the
# primary one, smaller, on its right. Only a probe (xrandr -q) then reports it connected to clients
# that read the current state, as GDK does.
lay_out() {
  xrandr --newmode 1920x1080 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync &&
    xrandr --newmode 1280x1024 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync &&
    xrandr --addmode DUMMY0 1920x1080 && xrandr --addmode DUMMY1 1280x1024 &&
    xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1280x1024 --pos 1920x0 --primary &&
    xrandr -q >/dev/null
}
lay_out || fail "xrandr could not lay out two outputs"

# monitors: what GDK reports, one "X Y WIDTH HEIGHT" line of work area per monitor, primary first.
monitors() {
  "$PY" -c '
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
Gdk.init([])
display = Gdk.Display.get_default()
found = [display.get_monitor(i) for i in range(display.get_n_monitors())]
for monitor in sorted(found, key=lambda m: not m.is_primary()):
    area = monitor.get_workarea()
    print(area.x, area.y, area.width, area.height)
'
}
read -r -a first < <(monitors | sed -n 1p)
read -r -a second < <(monitors | sed -n 2p)
if [ "${first[*]}" != "1920 0 1280 1024" ] || [ "${second[*]}" != "0 0 1920 1080" ]; then
  fail "GDK does not see the two monitors: $(monitors | tr "\n" ";") $(xrandr --listmonitors | tr "\n" ";")"
fi
log "ok: GDK sees two monitors: $(monitors | tr '\n' ';')"

# client TITLE-REGEX: the window's content rectangle "X Y WIDTH HEIGHT" on the root window (from
# xwininfo: xdotool counts the frame's offset twice in a reparented window's position).
client() {
  local id
  id=$(window_id "$1")
  [ -n "$id" ] || return 1
  xwininfo -id "$id" | awk -F: '/Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
    /^ *Width/ {w = $2} /^ *Height/ {h = $2} END {print x + 0, y + 0, w + 0, h + 0}'
}
# frame TITLE-REGEX: the window's outer rectangle "X Y WIDTH HEIGHT", its decorations included.
frame() {
  local -a c
  local left right top bottom
  read -r -a c < <(client "$1") || return 1
  read -r left right top bottom < <(xprop -id "$(window_id "$1")" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  echo "$((c[0] - ${left:-0})) $((c[1] - ${top:-0})) $((c[2] + ${left:-0} + ${right:-0})) $((c[3] + ${top:-0} + ${bottom:-0}))"
}
# inside RECT AREA: the rectangle "X Y WIDTH HEIGHT" lies within the area "X Y WIDTH HEIGHT".
inside() {
  local -a r a
  read -r -a r <<<"$1"
  read -r -a a <<<"$2"
  [ "${r[0]}" -ge "${a[0]}" ] && [ "${r[1]}" -ge "${a[1]}" ] &&
    [ $((r[0] + r[2])) -le $((a[0] + a[2])) ] && [ $((r[1] + r[3])) -le $((a[1] + a[3])) ]
}
DISPLAY_WINDOW='^Patientenanzeige$'
open_display() {
  page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-display'); 'posted'" >/dev/null ||
    fail "the main page could not ask for the display"
  wait_until 30 window_visible "$DISPLAY_WINDOW" || fail "open-display showed no window"
}
# shellcheck disable=SC2317 # called through wait_until
frame_is() { [ "$(frame "$1")" = "$2" ]; }

start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
open_display
wait_until 10 frame_is "$DISPLAY_WINDOW" "${second[*]}" ||
  fail "the display does not fill the second monitor's work area (${second[*]}): $(frame "$DISPLAY_WINDOW")"
log "ok: the display fills the second monitor: $(frame "$DISPLAY_WINDOW")"
inside "$(frame '^Quillora$')" "${first[*]}" || fail "the main window left the first monitor: $(frame '^Quillora$')"
log "ok: the main window stays on the first monitor: $(frame '^Quillora$')"

close_window Patientenanzeige
wait_until 10 window_hidden "$DISPLAY_WINDOW" || fail "the display did not close"
xrandr --output DUMMY0 --off || fail "xrandr could not switch the other output off"
# shellcheck disable=SC2317 # called through wait_until
one_monitor() { [ "$(monitors | wc -l)" -eq 1 ]; }
wait_until 10 one_monitor || fail "GDK still sees $(monitors | wc -l) monitors"
read -r -a first < <(monitors)  # xrandr moved the remaining output to the origin
open_display
# shellcheck disable=SC2317 # called through wait_until
centred_on_first() {
  local -a f
  local dx dy
  read -r -a f < <(frame "$DISPLAY_WINDOW")
  # How far the frame's middle is from the monitor's: GTK centres the content, not the frame.
  dx=$(((2 * f[0] + f[2] - 2 * first[0] - first[2]) / 2))
  dy=$(((2 * f[1] + f[3] - 2 * first[1] - first[3]) / 2))
  [ "$(client "$DISPLAY_WINDOW" | cut -d' ' -f3-)" = "900 700" ] && inside "${f[*]}" "${first[*]}" &&
    [ "${dx#-}" -le 32 ] && [ "${dy#-}" -le 32 ]
}
wait_until 10 centred_on_first ||
  fail "with one monitor the display is not 900x700 in its middle: $(frame "$DISPLAY_WINDOW")"
log "ok: with one monitor the display is 900x700 in its middle: $(frame "$DISPLAY_WINDOW")"
pass
