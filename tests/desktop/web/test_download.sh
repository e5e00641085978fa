#!/bin/bash
# An attachment lands in the Downloads folder under a free name beside an existing file, which
# keeps its bytes; the file opens in its default application and the file manager shows it. A name
# too long for the file system is shortened and kept; launchers, scripts and web pages are only
# shown, never opened. Each download opens after a press of the user's; twenty that the page starts
# without one are saved and start no opener.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
printf '%%PDF-1.4 the downloaded one\n' > "$T/site/name.pdf"
printf 'the one that was there\n' > "$HOME/Downloads/name.pdf"
cp "$HOME/Downloads/name.pdf" "$T/existing.pdf"
add_recording_handler launcher application/x-desktop
add_recording_handler script application/x-shellscript
add_recording_handler webpage text/html
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"
# A press of the user's in the page, on no element of it.
press_in_page() { activate_window '^Quillora$'; click_in_window '^Quillora$' 900 700; }

press_in_page
page_run main "var a = document.createElement('a'); a.href = '/attachment/name.pdf'; a.textContent = 'PDF';
  document.body.appendChild(a); a.click(); 'clicked'"
saved="$HOME/Downloads/name 2.pdf"
wait_until 30 grep -qF "ShowItems file://$HOME/Downloads/name%202.pdf" "$T/revealed.log" ||
  fail "the file manager was not asked to show the download: $(cat "$T/revealed.log" 2>/dev/null)"
cmp -s "$saved" "$T/site/name.pdf" || fail "the download is not complete in '$saved'"
cmp -s "$HOME/Downloads/name.pdf" "$T/existing.pdf" || fail "the existing name.pdf lost its bytes"
[ "$(find "$HOME/Downloads" -mindepth 1 -maxdepth 1 | wc -l)" -eq 2 ] || fail "Downloads holds: $(ls "$HOME/Downloads")"
wait_until 20 test -s "$T/opened.log" || fail "the download was not opened"
grep -qE "^(file://)?$HOME/Downloads/name( |%20)2.pdf$" "$T/opened.log" || fail "opened: $(cat "$T/opened.log")"
[ "$(page_eval main 'location.href')" = "http://127.0.0.1:8765/" ] || fail "the main page did not stay"
log "ok: saved as 'name 2.pdf', opened and shown"
opened_before=$(wc -l < "$T/opened.log")
long_name=$("$PY" -c 'print("ä" * 300 + ".pdf")')
short_name=$("$PY" -c 'print("ä" * 125 + ".pdf")')
page_run main "window.save = (href, name) => { const a = document.createElement('a'); a.href = href;
  a.download = name; document.body.appendChild(a); a.click(); }; report('save ready')"
wait_until 20 site_reported 'save ready' || fail "the page did not take the save helper"
# One at a time: a second save started in the same moment replaces the first.
saves=(
  "save(URL.createObjectURL(new Blob(['%PDF-1.4 long'], {type: 'application/pdf'})), '$long_name')"
  "save('data:application/x-desktop;base64,' + btoa('[Desktop Entry]\\nType=Application\\nName=x\\nExec=touch $T/ran\\n'), 'start.desktop')"
  "save(URL.createObjectURL(new Blob(['#!/bin/sh\\ntouch $T/ran\\n'], {type: 'application/x-shellscript'})), 'setup.sh')"
  "save(URL.createObjectURL(new Blob(['<h1>x</h1>'], {type: 'text/html'})), 'seite.html')"
)
names=("$short_name" start.desktop setup.sh seite.html)
for index in 0 1 2 3; do
  press_in_page
  page_run main "${saves[$index]}"
  wait_until 30 test -s "$HOME/Downloads/${names[$index]}" || fail "'${names[$index]}' was not saved: $(ls "$HOME/Downloads")"
done
wait_until 30 bash -c "[ \$(grep -c ShowItems '$T/revealed.log') -ge 5 ]" ||
  fail "the file manager was not asked to show every download: $(cat "$T/revealed.log")"
wait_until 20 bash -c "[ \$(wc -l < '$T/opened.log') -gt $opened_before ]" || fail "the long-named PDF was not opened"
sleep 2
[ "$(wc -l < "$T/opened.log")" -eq $((opened_before + 1)) ] || fail "opened: $(cat "$T/opened.log")"
[ "$(cat "$HOME/Downloads/$short_name")" = "%PDF-1.4 long" ] || fail "the long-named download is not complete"
for handler in launcher script webpage; do
  [ -e "$T/$handler.log" ] && fail "the $handler was opened: $(cat "$T/$handler.log")"
done
[ -e "$T/ran" ] && fail "a downloaded launcher or script ran"
log "ok: a 300-character name is saved shortened; launcher, script and page are shown, not opened"

opened_before=$(wc -l < "$T/opened.log")
revealed_before=$(grep -c ShowItems "$T/revealed.log")
page_run main "for (let i = 0; i < 20; i++) save(URL.createObjectURL(new Blob(['%PDF-1.4 ' + i], {type: 'application/pdf'})), 'flut' + i + '.pdf');
  report('saved 20')"
wait_until 20 site_reported 'saved 20' || fail "the page did not start its downloads"
wait_until 30 bash -c "[ \$(find '$HOME/Downloads' -name 'flut*.pdf' -size +0 | wc -l) -ge 1 ]" || fail "no download of the flood was saved"
sleep 3
[ "$(wc -l < "$T/opened.log")" -eq "$opened_before" ] || fail "downloads without a press were opened: $(tail -n 3 "$T/opened.log")"
[ "$(grep -c ShowItems "$T/revealed.log")" -eq "$revealed_before" ] || fail "downloads without a press were shown"
log "ok: $(find "$HOME/Downloads" -name 'flut*.pdf' | wc -l) downloads without a press are saved and start no opener"
pass
