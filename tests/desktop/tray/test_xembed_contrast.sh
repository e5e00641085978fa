#!/bin/bash
# The XEmbed icon stands out at 3:1 or more on xfce4-panel whatever foreground the tray announces:
# a light panel in a light theme (dark foreground), and a light panel whose dark theme announces a
# light foreground. (The dark panel in a light theme is test_xembed_dark_panel.) Measured from
# screenshots of the panel around the icon.
source "$(dirname "$0")/../lib/harness.sh"
export XDG_CURRENT_DESKTOP=XFCE
start_desktop none
while read -r name theme red green blue; do
  GTK_THEME=$theme start_xfce_panel "$red" "$green" "$blue"
  panel_pid=${HARNESS_PIDS[-1]}
  start_app
  wait_until 60 window_visible '^Quillora$' || fail "$name: main window did not appear"
  wait_until 20 tray_icon_docked || fail "$name: the icon did not dock in the panel"
  sleep 2  # the panel paints its background behind the icon once it is embedded
  import -window root -crop "$(tray_icon_geometry)" "$T/$name.png"
  contrast=$(convert "$T/$name.png" txt:- | "$PY" "$SUPPORT_DIR/contrast.py") || fail "$name: no icon pixels"
  read -r ninetieth _ <<<"$contrast"
  "$PY" -c "import sys; sys.exit(0 if $ninetieth >= 3 else 1)" || fail "$name: the icon reaches only $ninetieth:1"
  log "ok: $name: the icon stands out at $ninetieth:1"
  kill "$APP_PID"
  wait_until 20 process_gone "$APP_PID" || fail "$name: the application did not quit"
  APP_PID=""
  wait_until 10 port_free || fail "$name: port 8765 still taken"
  kill "$panel_pid"
  wait_until 10 process_gone "$panel_pid" || fail "$name: the panel did not end"
done <<'CASES'
light-panel-light-theme Adwaita 0.94 0.94 0.95
light-panel-dark-theme Adwaita:dark 0.94 0.94 0.95
CASES
pass
