#!/bin/bash
# A GTK application's print dialog under Xvfb lists the queue by its name with its location, and
# printing there from the dialog hands the document, a PDF of the pages drawn, to the user's
# running Quillora and its send tool with the job's name as the title.
source "$(dirname "$0")/lib.sh"

start_cupsd
make_queue
start_display
start_session qalice
start_app qalice

as_user_exec qalice "$PY" "$(dirname "$0")/gtk_print.py" "GTK Arztbrief Müller" > "$T/gtk.out" 2>&1 &
dialog_window() { as_user qalice xdotool search --onlyvisible --name '^Print$' | head -n 1; }
dialog_open() { [ -n "$(dialog_window)" ]; }
dialog_closed() { ! dialog_open; }
wait_until 30 dialog_open || fail "the print dialog did not open"
dialog=$(dialog_window)
# The dialog's rows come from the scheduler as it answers; the queue's row is the second, below
# "Print to File" (names sort so). Print stays disabled until a row is chosen: click both until
# the dialog closes.
for _ in $(seq 20); do
  as_user qalice xdotool mousemove --window "$dialog" 100 109 click 1 || fail "clicking the queue's row"
  sleep 0.2
  as_user qalice xdotool mousemove --window "$dialog" 541 486 click 1 || fail "clicking Print"
  wait_until 1 dialog_closed && break
done
wait_until 30 delivered qalice "GTK Arztbrief Müller" || {
  import -display "$DISPLAY" -window root "$T/failure.png"; fail "the dialog's job did not reach the send tool"; }
grep -q "printer An_Orvik_senden" "$T/gtk.out" || fail "the dialog printed elsewhere: $(cat "$T/gtk.out")"
tail -n 1 /home/qalice/send.log | $PY -c '
import json, sys
call = json.loads(sys.stdin.read())
assert call["uid"] == 3901 and call["file"]["head"] == "%PDF-" and call["file"]["mode"] == 0o600, call' ||
  fail "the send tool did not get a private PDF"
log "ok: printing from GTK's dialog to An_Orvik_senden reached the send tool as a PDF"
log "PASS"
