#!/bin/bash
# An attachment lands in the Downloads folder under a free name beside an existing file, which
# keeps its bytes; the file opens in its default application and the file manager shows it.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
printf '%%PDF-1.4 the downloaded one\n' > "$T/site/name.pdf"
printf 'the one that was there\n' > "$HOME/Downloads/name.pdf"
cp "$HOME/Downloads/name.pdf" "$T/existing.pdf"
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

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
pass
