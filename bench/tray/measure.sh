#!/bin/bash
# measure.sh NAME RED GREEN BLUE: one panel colour of run.sh.
source "$(dirname "$0")/../../tests/desktop/lib/harness.sh"
unset XDG_CURRENT_DESKTOP
start_desktop none
start_xfce_panel "$2" "$3" "$4"
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
close_window Quillora
# The panel's plugin window holds the icon, its only item.
plugin_geometry() {
  # shellcheck disable=SC2034 # SCREEN and WINDOW are set by the eval below, unused
  local id WIDTH HEIGHT X Y SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --classname wrapper-2.0 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -ge 16 ] && { echo "${WIDTH}x${HEIGHT}+$X+$Y"; return 0; }
  done
  return 1
}
wait_until 20 plugin_geometry || fail "the status tray shows no item"
plugin=$(plugin_geometry)
sleep 2  # the icon is drawn once the panel has read it
import -window root -crop "$plugin" "$T/icon.png"
convert "$T/icon.png" txt:- | "$PY" -c '
import re, sys
def lum(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
pixels = []
for line in sys.stdin:
    m = re.search(r"\((\d+),(\d+),(\d+)", line)
    if m and not line.startswith("#"):
        pixels.append(tuple(int(v) for v in m.groups()))
panel = max(set(pixels), key=pixels.count)
icon = sorted(ratio(p, panel) for p in pixels if p != panel)
if not icon:
    print("%-6s panel #%02x%02x%02x: no icon pixels" % ((sys.argv[1],) + panel)); sys.exit(1)
print("%-6s panel #%02x%02x%02x: strongest %.1f:1, 90th percentile %.1f:1, median %.1f:1 over %d icon pixels"
      % ((sys.argv[1],) + panel + (icon[-1], icon[int(len(icon) * 0.9)], icon[len(icon) // 2], len(icon))))
' "$1"
