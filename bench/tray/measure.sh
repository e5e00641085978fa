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
contrast=$(convert "$T/icon.png" txt:- | "$PY" "$SUPPORT_DIR/contrast.py") || { echo "$1: no icon pixels"; exit 1; }
read -r ninetieth strongest median pixels panel <<<"$contrast"
printf '%-6s panel %s: strongest %.1f:1, 90th percentile %.1f:1, median %.1f:1 over %d icon pixels\n' \
  "$1" "$panel" "$strongest" "$ninetieth" "$median" "$pixels"
