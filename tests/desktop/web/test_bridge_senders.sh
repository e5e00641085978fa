#!/bin/bash
# The bridge hears only the local server's own pages: "open-display" from frames of other origins
# (localhost:8765, 127.0.0.1 on another port) opens nothing, nor does it with a NUL and more after it;
# from the main page it opens the display;
# "close-call" from the main page leaves the call window open, from the call page it closes it.
source "$(dirname "$0")/../lib/harness.sh"
DISPLAY_WINDOW='^Patientenanzeige$'
CALL='^Support-Anruf · Quillora$'
start_desktop none
start_site
start_other_site 127.0.0.1 otherport
other=$OTHER_SITE
start_app
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
page_eval main 'document.title' >/dev/null || fail "the start page does not answer"

page_eval main "for (const src of ['http://localhost:8765/poster', '$other/poster']) {
  const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); } 'added'" >/dev/null ||
  fail "no frames added"
wait_until 20 grep -q '^REPORT poster http://localhost:8765 posted$' "$T/site.log" || fail "the localhost frame did not post"
wait_until 20 grep -qF "REPORT poster $other posted" "$T/site.log" || fail "the frame on another port did not post"
wait_until 3 window_visible "$DISPLAY_WINDOW" && fail "a frame of another origin opened the display"
site_was_asked 'GET /anzeige' && fail "a frame of another origin loaded the display page"
log "ok: frames of other origins are not heard"

# The main page's own commands, compared whole: what follows a NUL is part of the body.
page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-display\\u0000garbage'); 'posted'" >/dev/null
page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-display '); 'posted'" >/dev/null
wait_until 3 window_visible "$DISPLAY_WINDOW" && fail "a command with more after it opened the display"
log "ok: a body with a NUL or a blank after the command is not the command"

page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-display'); 'posted'" >/dev/null
wait_until 30 window_visible "$DISPLAY_WINDOW" || fail "open-display from the main page showed no display"
log "ok: the main page opens the display"

page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-call'); 'posted'" >/dev/null
wait_until 30 window_visible "$CALL" || fail "open-call showed no call window"
page_eval call 'document.title' >/dev/null || fail "the call page does not answer"
page_eval main "window.webkit.messageHandlers.quillora.postMessage('close-call'); 'posted'" >/dev/null
wait_until 3 window_hidden "$CALL" && fail "close-call from the main page closed the call window"
log "ok: close-call from the main page is ignored"
page_run call "window.webkit.messageHandlers.quillora.postMessage('close-call'); 'posted'"
wait_until 20 window_hidden "$CALL" || fail "close-call from the call page did not close it"
window_visible '^Quillora$' || fail "the main window went away"
log "ok: close-call from the call page closes it"
pass
