#!/bin/bash
# The XEmbed icon on a dark xfce4-panel (which announces a dark foreground) stands out at 3:1 or
# more, measured from a screenshot. With the real AT-SPI bus the icon is a push button named
# "Quillora" whose actions "activate" and "menu" show the main window and open the named menu; an
# alert carries its title as name and its message as description; "Beenden" quits.
source "$(dirname "$0")/../lib/harness.sh"
export XDG_CURRENT_DESKTOP=XFCE
unset NO_AT_BRIDGE
export QUILLORA_DEBUG=1
start_desktop none
# The accessibility bus is up before the first program that joins it.
wait_until 20 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress ||
  fail "no accessibility bus"
# shellcheck disable=SC2317 # called through wait_until
atspi() { "$PY" "$SUPPORT_DIR/atspi.py" "$@"; }
# The panel embeds its status tray, a process of its own, as this embeds the icon. When the tray's
# bridge comes up after the embedding the panel's tree ends above the tray for good (xfce4-panel's
# race, not the icon's): the panel starts again until its tree reaches into the tray.
# shellcheck disable=SC2317 # called through wait_until
tray_in_panel_tree() { atspi dump | sed '/^application .wrapper/q' | grep -c '^frame ' | grep -qv '^[01]$'; }
for attempt in 1 2 3 4; do
  start_xfce_panel 0.16 0.16 0.18
  panel_pid=${HARNESS_PIDS[-1]}
  wait_until 10 tray_in_panel_tree && break
  log "the panel's tree ends above its status tray (attempt $attempt); starting it again"
  kill "$panel_pid"; wait_until 10 process_gone "$panel_pid"
done
tray_in_panel_tree || fail "xfce4-panel never showed its status tray to assistive technologies"
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 20 grep -q 'status item as an XEmbed tray icon' "$T/app.log" || fail "the icon is not an XEmbed icon"
close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
wait_until 20 tray_icon_docked || fail "the icon did not dock in the panel"

sleep 2  # the panel paints its background behind the icon once it is embedded
# The panel's strip around the icon, so that the most frequent colour is the panel's own.
import -window root -crop "$(tray_icon_geometry)" "$T/icon.png"
contrast=$(convert "$T/icon.png" txt:- | "$PY" "$SUPPORT_DIR/contrast.py") || fail "no icon pixels: $contrast"
log "icon on the dark panel: $contrast"
read -r ninetieth _ <<<"$contrast"
"$PY" -c "import sys; sys.exit(0 if $ninetieth >= 3 else 1)" || fail "the icon reaches only $ninetieth:1 against the panel"
log "ok: the icon stands out at $ninetieth:1"

wait_until 30 atspi find 'push button' Quillora || { atspi dump > "$T/atspi.txt" 2>&1; fail "no accessible tray icon named Quillora (tree in $T/atspi.txt)"; }
actions=$(atspi find 'push button' Quillora | cut -d'|' -f3)
[ "$actions" = "activate,menu" ] || fail "the icon's actions are '$actions'"
log "ok: the tray icon is a push button named Quillora with actions $actions"
atspi act Quillora activate || fail "the activate action was refused"
wait_until 10 window_visible '^Quillora$' || fail "activate did not show the main window"
log "ok: activate shows the main window"
close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"

atspi act Quillora menu || fail "the menu action was refused"
wait_until 10 status_menu_open || fail "the menu action opened no menu"
wait_until 10 atspi find menu Quillora || fail "the open menu has no name"
log "ok: the menu action opens the menu named Quillora"
# The menu holds the keyboard: its third entry checks for updates, which ends in an alert.
xdotool key Down sleep 0.1 key Down sleep 0.1 key Down sleep 0.1 key Return
wait_until 30 dialog_open || fail "no alert after a check for updates"
title=$(xdotool getwindowname "$(dialog_id)")
wait_until 10 bash -c "'$PY' '$SUPPORT_DIR/atspi.py' dump | grep -q '^alert '" || fail "the alert is not in the tree"
read -r alert < <(atspi dump | grep '^alert ')
log "alert in the tree: $alert"
case "$alert" in
  "alert 'Information'"*) fail "the alert is named by GTK's default" ;;
  "alert ''"*) fail "the alert has no name" ;;
  *"'' ["*) fail "the alert has no description" ;;
esac
log "ok: the alert ('$title') carries its own name and description"
press_in_dialog Return
wait_until 10 dialog_closed || fail "the alert did not close"

click_tray 3
wait_until 10 status_menu_open || fail "a right click opened no menu"
xdotool key Up sleep 0.1 key Return
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Beenden did not quit"
APP_PID=""
pass
