#!/bin/bash
# On xfce4-panel's status tray outside an XFCE session the icon is a StatusNotifierItem, and the
# panel draws its menu from the D-Bus menu it read when the item appeared (it never asks again
# before a click). A right click there shows the status menu: its first entry brings back the main
# window, and "Beenden" quits, also while an alert of the application is open.
source "$(dirname "$0")/../lib/harness.sh"
unset XDG_CURRENT_DESKTOP
export QUILLORA_DEBUG=1
start_desktop none
start_xfce_panel
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
server_pid=$(owned_server_pid)
[ -n "$server_pid" ] || fail "no server started from the bundle"
wait_until 20 grep -q 'status item as a StatusNotifierItem' "$T/app.log" || fail "the log does not name the chosen form"
log "ok: $(grep -o 'status item as a StatusNotifierItem.*' "$T/app.log")"

# The panel's plugin window holds our icon, its only item.
plugin_center() {
  # shellcheck disable=SC2034 # SCREEN and WINDOW are set by the eval below, unused
  local id WIDTH HEIGHT X Y SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --classname wrapper-2.0 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -ge 16 ] && [ "$HEIGHT" -ge 16 ] && { echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"; return 0; }
  done
  return 1
}
wait_until 20 plugin_center || fail "the status tray shows no item"
read -r icon_x icon_y < <(plugin_center)
log "ok: icon at $icon_x,$icon_y"

right_click_icon() {
  xdotool mousemove "$icon_x" "$icon_y" sleep 0.2 click 3
  wait_until 10 popup_menu_open || fail "a right click on the icon opened no menu"
}

close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
right_click_icon
xdotool key Down sleep 0.1 key Return
wait_until 10 window_visible '^Quillora$' || fail "the menu's first entry did not show the main window"
log "ok: the panel's menu opens the main window"

# An alert holds the application back; quitting stays in the panel's menu.
right_click_icon
xdotool key Down sleep 0.1 key Down sleep 0.1 key Down sleep 0.1 key Return
wait_until 30 dialog_open || fail "no alert after a check that found nothing"
log "ok: alert open: $(dialog_title)"
right_click_icon
xdotool key Up sleep 0.1 key Return
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Beenden in the panel's menu did not quit during the alert"
APP_PID=""
wait_until 20 process_gone "$server_pid" || fail "the owned server survived"
wait_until 10 port_free || fail "port 8765 still taken"
[ "$(grep -c 'status item as' "$T/app.log")" -eq 1 ] || fail "the chosen form was logged more than once"
grep -F 'NoReply' "$T/panel.log" && fail "the panel got no answer to its click"
pass
