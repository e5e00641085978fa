#!/bin/bash
# Outside sites (on 127.0.0.2) never get a document request from the application: an outside iframe
# is not shown; a link, a slow site, one that asks for a password, one that redirects back to the
# local server and a POST form each open the default browser with their address, and the page stays.
# A mailto link the user clicks goes to the desktop's mail handler; the page keeps its unsaved input.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
start_site
start_other_site 127.0.0.2 outside
outside=$OTHER_SITE
add_recording_handler mail x-scheme-handler/mailto
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

# A picture is no document: it may be fetched, but its password question is refused.
page_eval main "var f = document.createElement('iframe'); f.src = '$outside/outside.html?frame';
  document.body.appendChild(f);
  var i = new Image(); i.onload = i.onerror = () => report('image done'); i.src = '$outside/locked?image';
  'added'" >/dev/null || fail "no iframe added"
wait_until 20 site_reported 'image done' || fail "the picture never finished"

expected=""
for target in "$outside/outside.html?link" "$outside/slow" "$outside/locked" "$outside/back"; do
  page_run main "var a = document.createElement('a'); a.href = '$target'; document.body.appendChild(a); a.click(); 'clicked'"
  wait_until 20 browser_was_asked "$target" || fail "the link to $target did not open the browser"
  expected+="$target"$'\n'
done
page_run main "var f = document.createElement('form'); f.method = 'post'; f.action = '$outside/post';
  f.innerHTML = '<input name=befund value=geheim>'; document.body.appendChild(f); f.submit(); 'posted'"
wait_until 20 browser_was_asked "$outside/post" || fail "the outside form did not open the browser"
expected+="$outside/post"
[ "$(cat "$T/browser.log")" = "$expected" ] || fail "the browser got: $(cat "$T/browser.log")"
[ "$(page_eval main 'location.href')" = "http://127.0.0.1:8765/" ] || fail "the main page did not stay"
[ "$(grep -v '^GET /locked?image$' "$T/outside.log")" = "" ] || fail "the outside site was asked: $(cat "$T/outside.log")"
site_was_asked 'GET /came-back' && fail "a redirect back to the local server was followed"
grep -q '^REPORT outside shown' "$T/site.log" && fail "an outside page was shown inside"
log "ok: outside documents open the browser at once and never leave the application"

page_eval main "document.getElementById('area').innerHTML = '<input id=work value=ungespeichert>' +
  '<a id=mail href=\"mailto:praxis@example.org\" style=\"position:fixed;left:0;top:0;width:800px;height:400px;display:block;font-size:48px\">Mail</a>';
  'ready'" >/dev/null || fail "no mail link added"
activate_window '^Quillora$'
click_in_window '^Quillora$' 200 200
wait_until 20 grep -qxF 'mailto:praxis@example.org' "$T/mail.log" || fail "the mail link did not reach the mail handler"
[ "$(page_eval main "document.getElementById('work').value + ' ' + location.href")" = "ungespeichert http://127.0.0.1:8765/" ] ||
  fail "the page did not stay with its input"
[ "$(wc -l < "$T/browser.log")" -eq 5 ] || fail "the mail link reached the browser: $(cat "$T/browser.log")"
log "ok: a mailto link goes to the mail handler and the page stays"
pass
