#!/bin/bash
# At scale 2 on a 1600x900 screen (800x450 logical) the main window opens within the screen, and a
# page's prompt, with its offer to stop the page's dialogs, fits the screen whole: its buttons
# stack, and the upload chooser fits too. The text is a size larger than
# GTK's default, as on many such screens.
source "$(dirname "$0")/../lib/harness.sh"
export DESKTOP_SCREENS="-screen 0 1600x900x24" GDK_SCALE=2
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-font-name = Sans 11\n' > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
start_desktop none
start_site
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
sleep 1  # the window manager places the window after it maps
on_screen() {  # on_screen WHAT: the last geometry read lies within the screen
  { [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1600 ] && [ $((Y + HEIGHT)) -le 900 ]; } ||
    fail "$1 lies off the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
  log "ok: $1 fits the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
}
eval "$(window_geometry '^Quillora$')"
on_screen "the main window"
page_eval main "'ready'" >/dev/null || fail "the start page does not answer"

page_run main "let n = 0; while (prompt('Wie heißt die Patientin oder der Patient, die oder der gerade aufgerufen wird?', 'Name') !== null) n++; report('asked ' + n)"
wait_until 20 dialog_open || fail "the first prompt showed no dialog"
press_in_dialog Return
wait_until 20 dialog_open || fail "the second prompt showed no dialog"
sleep 1
import -window root "$T/prompt.png"
eval "$(xdotool getwindowgeometry --shell "$(dialog_id)")"
on_screen "the prompt with the offer to stop"
press_in_dialog Escape
wait_until 20 site_reported 'asked 1' || fail "Escape did not cancel the prompt"
wait_until 10 dialog_closed || fail "the prompt stayed open"

# The upload chooser (GTK's own, no portal here) fits too, frame and all.
page_eval main "document.getElementById('area').innerHTML =
  '<input type=file id=up style=\"position:fixed;left:0;top:0;width:800px;height:400px\">'; 'ready'" >/dev/null ||
  fail "the start page does not answer"
activate_window '^Quillora$'
click_in_window '^Quillora$' 200 200
wait_until 20 dialog_open || fail "the upload opened no chooser"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(dialog_id)")"
on_screen "the upload chooser"
press_in_dialog Escape
wait_until 10 dialog_closed || fail "Escape did not close the chooser"
pass
