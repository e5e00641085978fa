#!/bin/bash
# Without an XEmbed tray but with a StatusNotifierWatcher, the icon registers as a
# StatusNotifierItem; its Activate over D-Bus brings back the hidden main window, and its D-Bus
# menu's "Beenden" quits.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop sni
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 20 grep -q '^registered ' "$T/watcher.log" || fail "no item registered with the watcher"
read -r _ item_name item_path < <(grep '^registered ' "$T/watcher.log" | tail -n 1)
log "ok: item $item_name $item_path registered"
tray_icon_docked && fail "an XEmbed icon docked although no tray runs"

close_window Quillora
wait_until 10 window_hidden '^Quillora$' || fail "closing did not hide the main window"
gdbus call --session --dest "$item_name" --object-path "$item_path" \
  --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null || fail "Activate was refused"
wait_until 10 window_visible '^Quillora$' || fail "Activate did not show the main window"
app_running || fail "the application ended"
log "ok: Activate shows the main window"

# A request over D-Bus carries no input event; the menu still takes the pointer and closes on Escape.
gdbus call --session --dest "$item_name" --object-path "$item_path" \
  --method org.kde.StatusNotifierItem.ContextMenu 200 200 >/dev/null || fail "ContextMenu was refused"
wait_until 10 status_menu_open || fail "ContextMenu opened no menu"
xdotool key Escape
wait_until 10 status_menu_closed || fail "Escape did not close the menu"
grep -F "no trigger event" "$T/app.log" && fail "the menu popped up without a trigger event"
app_running || fail "the application ended"
log "ok: ContextMenu pops the menu up with a trigger event"

# A panel that draws the menu clicks "Beenden" (the fifth entry) over D-Bus: it gets its answer,
# then the application ends.
reply=$(gdbus call --session --dest "$item_name" --object-path /MenuBar \
  --method com.canonical.dbusmenu.Event 5 clicked '<0>' 0 2>&1) || fail "the click on Beenden got no answer: $reply"
wait_until 20 bash -c "! kill -0 $APP_PID 2>/dev/null" || fail "Beenden in the D-Bus menu did not quit"
APP_PID=""
log "ok: Beenden over D-Bus answers, then quits"
pass
