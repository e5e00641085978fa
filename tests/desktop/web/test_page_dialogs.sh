#!/bin/bash
# A "pick-pdf" posted in the handler that asks for the upload chooser makes that chooser ask for a
# PDF, and the next upload asks for a picture again;
# a cancelled chooser answers nothing and a chosen file reaches the page. A confirm answered with
# the first button is true for the page, with Escape false. A page that confirms in a loop: the
# second dialog offers to stop the page's dialogs; once stopped they answer as cancelled at once,
# until the page loads again.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
mkdir -p "$T/pick"
cp "$SUPPORT_DIR/../../../resources/bundle/MenuIcon.svg" "$T/pick/bild.svg" 2>/dev/null ||
  printf '<svg xmlns="http://www.w3.org/2000/svg"/>' > "$T/pick/bild.svg"
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main "const area = document.getElementById('area');
  area.innerHTML = '<button id=pdf style=\"position:fixed;left:0;top:0;width:800px;height:200px;font-size:48px\">PDF</button>' +
    '<input type=file id=up style=\"position:fixed;left:0;top:220px;width:800px;height:200px;font-size:48px\">';
  document.getElementById('pdf').onclick = () => {
    window.webkit.messageHandlers.quillora.postMessage('pick-pdf'); document.getElementById('up').click(); };
  document.getElementById('up').addEventListener('change', e =>
    report('files ' + [...e.target.files].map(f => f.name).join(',')));
  'ready'" >/dev/null || fail "the start page does not answer"
activate_window '^Quillora$'

click_in_window '^Quillora$' 200 100
wait_until 20 dialog_open || fail "the upload opened no chooser"
[ "$(dialog_title)" = "PDF zum Unterschreiben auswählen" ] || fail "the first chooser is '$(dialog_title)'"
import -window root "$T/pdf-chooser.png"
press_in_dialog Escape
wait_until 10 dialog_closed || fail "Escape did not close the chooser"
log "ok: the chooser asked for with pick-pdf asks for a PDF"

click_in_window '^Quillora$' 200 320
wait_until 20 dialog_open || fail "the second upload opened no chooser"
[ "$(dialog_title)" = "Bild auswählen" ] || fail "the second chooser is '$(dialog_title)'"
press_in_dialog ctrl+l
xdotool type --delay 20 "$T/pick/bild.svg"
# The first Return may only take the location entry's completion.
for _ in 1 2 3; do
  xdotool key Return
  wait_until 3 dialog_closed && break
done
dialog_closed || fail "the chooser did not take the typed file"
wait_until 20 site_reported 'files bild.svg' || fail "the chosen file did not reach the page"
[ "$(grep -c '^REPORT files' "$T/site.log")" -eq 1 ] || fail "the cancelled chooser delivered files"
log "ok: the next chooser asks for a picture and hands over the choice"

page_run main "report('first ' + confirm('Weiter?'))"
wait_until 20 dialog_open || fail "confirm showed no dialog"
press_in_dialog Return
wait_until 20 site_reported 'first true' || fail "the first button did not answer true"
page_run main "report('second ' + confirm('Weiter?'))"
wait_until 20 dialog_open || fail "the second confirm showed no dialog"
press_in_dialog Escape
wait_until 20 site_reported 'second false' || fail "Escape did not answer false"
log "ok: confirm answers true for the first button and false for Escape"

# A confirm of one endless word stays on screen, and its first button (at the lower right) takes a click.
page_run main "report('long ' + confirm('W'.repeat(3000)))"
wait_until 20 dialog_open || fail "the long confirm showed no dialog"
sleep 0.5  # the window manager places the dialog after it maps
eval "$(xdotool getwindowgeometry --shell "$(dialog_id)")"
import -window root "$T/long-confirm.png"
{ [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1920 ] && [ $((Y + HEIGHT)) -le 1080 ]; } ||
  fail "the long confirm lies off screen: ${WIDTH}x${HEIGHT} at $X,$Y"
xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 24)) sleep 0.2 click 1
wait_until 20 site_reported 'long true' || fail "a click on the first button did not answer true"
log "ok: a long confirm fits the screen and its button takes a click (${WIDTH}x${HEIGHT})"
page_run main "let yes = 0; for (let i = 0; i < 1000; i++) if (confirm('Nochmal ' + i + '?')) yes++; report('loop ' + yes)"
wait_until 20 dialog_open || fail "the loop's first confirm showed no dialog"
press_in_dialog Return
wait_until 20 dialog_open || fail "the loop's second confirm showed no dialog"
sleep 0.5
import -window root "$T/loop-confirm.png"
# Focus starts on the first button (at the right); the offer to stop sits left of it.
press_in_dialog Left
xdotool key --clearmodifiers Return
wait_until 20 site_reported 'loop 1' || fail "the stopped loop did not end with one true answer"
dialog_closed || fail "a dialog is still open after the page's dialogs were stopped"
[ "$(page_eval main "String(confirm('Noch da?')) + ' ' + String(prompt('Name?', 'x'))")" = "false null" ] ||
  fail "the stopped page's dialogs did not answer as cancelled"
dialog_closed || fail "the stopped page showed a dialog"
log "ok: a confirm loop can be stopped and the page's dialogs then answer as cancelled"

page_run main "location.reload()"
wait_until 30 bash -c "[ \$(grep -cxF 'GET /' '$T/site.log') -ge 2 ]" || fail "the page did not load again"
page_run main "report('again ' + confirm('Wieder da?'))"
wait_until 20 dialog_open || fail "the page loaded again cannot ask any more"
press_in_dialog Return
wait_until 20 site_reported 'again true' || fail "the confirm after the reload did not answer true"
log "ok: after loading again the page's dialogs are shown again"
pass
