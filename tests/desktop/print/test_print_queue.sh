#!/bin/bash
# Printing to Orvik through the real scheduler: lp and lpr jobs of two users (PDF, PostScript,
# text) reach only their own user's running Quillora and send tool; spoofed, foreign, system and
# non-PDF jobs are refused with a clear job state; a job printed while Quillora does not run waits
# and arrives when it starts; a burst arrives once each; root writes nothing below a home.
# shellcheck disable=SC2016 # the inner shells expand their own words
source "$(dirname "$0")/lib.sh"

start_cupsd
make_queue
expect "the queue is made with the package's settings" sh -c \
  'lpoptions -p An_Orvik_senden | grep -q "printer-info=.An Orvik senden." &&
   lpoptions -p An_Orvik_senden | grep -q "printer-location=Quillora" &&
   lpoptions -p An_Orvik_senden | grep -q "printer-is-shared=false" &&
   LC_ALL=C lpstat -v An_Orvik_senden | grep -q "orvik:/$" && ! LC_ALL=C lpstat -d | grep -q An_Orvik_senden'
grep -q '^OpPolicy authenticated' /etc/cups/printers.conf 2>/dev/null || \
  { kill -HUP "$CUPSD_PID"; wait_until 10 grep -q '^OpPolicy authenticated' /etc/cups/printers.conf; } || \
  fail "the queue's operation policy is not authenticated"
grep -q '^ErrorPolicy abort-job' /etc/cups/printers.conf || fail "the queue's error policy is not abort-job"
log "ok: the queue's policies are authenticated and abort-job"
expect "the scheduler's device discovery lists the backend" sh -c 'lpinfo -v | grep -q "^direct orvik:/$"'

start_display
start_session qalice
start_session qbob
start_session qsys
start_app qalice
start_app qbob

# Documents of three kinds.
cp /usr/share/cups/data/default-testpage.pdf "$T/letter.pdf"
printf '%%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Befund) show showpage\n' > "$T/report.ps"
printf 'Arztbrief\nZeile zwei\n' > "$T/note.txt"
chmod 0644 "$T/letter.pdf" "$T/report.ps" "$T/note.txt"

# job_id OUTPUT: the id in lp's "request id is QUEUE-N (1 file(s))".
job_id() { sed -n 's/^request id is An_Orvik_senden-\([0-9]*\) .*/\1/p' <<<"$1"; }
# job_done USER ID: the job has left the queue (completed, cancelled or aborted).
job_done() { ! as_user "$1" env LC_ALL=C lpstat -o An_Orvik_senden | grep -q "^An_Orvik_senden-$2 "; }
# job_line USER ID: what the scheduler says about a finished job.
job_line() { as_user "$1" env LC_ALL=C lpstat -W completed -l -o An_Orvik_senden | grep -A3 "^An_Orvik_senden-$2 "; }
# one_log_line TEXT: the scheduler's log holds the backend's line for it once.
one_log_line() { [ "$(grep -c -F "$1" /var/log/cups/error_log)" -eq 1 ]; }

# 1. Each user's job reaches that user alone, as a PDF copy of their own, in the send tool's form 3.
as_user qalice lp -d An_Orvik_senden -t "Befund Müller" "$T/letter.pdf" > /dev/null || fail "lp as qalice"
as_user qbob lpr -P An_Orvik_senden -T "Bericht Bob" "$T/report.ps" || fail "lpr as qbob"
as_user qalice lpr -P An_Orvik_senden -T "Notiz Alice" "$T/note.txt" || fail "lpr of text as qalice"
wait_until 30 delivered qalice "Befund Müller" || fail "the PDF job did not reach qalice's send tool"
wait_until 30 delivered qbob "Bericht Bob" || fail "the PostScript job did not reach qbob's send tool"
wait_until 30 delivered qalice "Notiz Alice" || fail "the text job did not reach qalice's send tool"
$PY - <<'PY' || fail "the send tool did not get the user's own private PDF copy"
import json
for user, uid, titles in (("qalice", 3901, {"Befund Müller", "Notiz Alice"}), ("qbob", 3902, {"Bericht Bob"})):
    for line in open("/home/%s/send.log" % user, encoding="utf-8"):
        call = json.loads(line)
        args = call["args"]
        assert args[3] in titles, (user, args)
        assert call["uid"] == uid, call
        assert args[4].startswith("/home/%s/.cache/de.orvik.quillora/print/" % user), args
        f = call["file"]
        assert f["uid"] == uid and f["mode"] == 0o600 and f["head"] == "%PDF-", call
PY
log "ok: PDF, PostScript and text reached their own user's send tool as a private PDF copy (0600)"
wait_until 10 sh -c '[ -z "$(ls -A /home/qalice/.cache/de.orvik.quillora/print)" ]' || \
  fail "the copy stayed after the send tool ended"
log "ok: the copy went when the send tool ended"

# 2. Titles: a slash is only text; control characters never reach the send tool (the scheduler
# names such a job "Untitled" already; the backend's own cleaning is in unit_print).
as_user qalice lp -d An_Orvik_senden -t "Brief 12/2026 an Dr. Ähm" "$T/letter.pdf" >/dev/null || fail "lp with a slash"
wait_until 30 delivered qalice "Brief 12/2026 an Dr. Ähm" || fail "the title with a slash did not arrive as it is"
before=$(wc -l < /home/qalice/send.log)
as_user qalice lp -d An_Orvik_senden -t "$(printf 'Brief\001 an\tHerrn\033[31m')" "$T/letter.pdf" >/dev/null ||
  fail "lp with control characters"
wait_until 30 sh -c "[ \$(wc -l < /home/qalice/send.log) -gt $before ]" || fail "the job with control characters did not arrive"
tail -n 1 /home/qalice/send.log | $PY -c '
import json, sys
call = json.loads(sys.stdin.read())
title = call["args"][3]
assert not any(ord(c) < 32 or 127 <= ord(c) < 160 for c in title), title
assert call["args"][4].startswith("/home/qalice/.cache/de.orvik.quillora/print/"), call' ||
  fail "a title with control characters reached the send tool as it was"
log "ok: a slash stays text, control characters never reach the send tool"

# 3. A spoofed user name is refused by the scheduler; nothing reaches the other user.
out=$(as_user qalice lp -U qbob -d An_Orvik_senden -t "Spoof" "$T/letter.pdf" 2>&1) && fail "lp -U qbob was accepted: $out"
log "ok: lp -U qbob as qalice is refused ($out)"

# 4. Root's and a system account's jobs, and a raw job that is no PDF, are cancelled with a reason.
out=$(lp -d An_Orvik_senden -t "Root job" "$T/letter.pdf") || fail "lp as root"
root_job=$(job_id "$out")
out=$(as_user qsys lp -d An_Orvik_senden -t "System job" "$T/letter.pdf") || fail "lp as qsys"
sys_job=$(job_id "$out")
out=$(as_user qalice lp -d An_Orvik_senden -o raw -t "Raw text" "$T/note.txt") || fail "raw lp as qalice"
raw_job=$(job_id "$out")
for j in "$root_job" "$sys_job" "$raw_job"; do
  wait_until 30 sh -c "! LC_ALL=C lpstat -o An_Orvik_senden | grep -q '^An_Orvik_senden-$j '" || fail "job $j stays in the queue"
done
expect "root's job is cancelled as a system account's" one_log_line "job of a system account (root), not sent"
expect "qsys's job is cancelled as a system account's" one_log_line "job of a system account (qsys), not sent"
expect "the raw text job is cancelled as no PDF" one_log_line "job is not PDF, not sent"
expect "the queue still accepts and prints" sh -c 'LC_ALL=C lpstat -p An_Orvik_senden | grep -q "is idle.  enabled"'

# 5. An administrator who switched the queue back to the default policy: the spoof now passes the
# scheduler, the backend's own check refuses it.
lpadmin -p An_Orvik_senden -o printer-op-policy=default || fail "switching the policy"
out=$(as_user qalice lp -U qbob -d An_Orvik_senden -t "Spoof default" "$T/letter.pdf") ||
  fail "lp -U qbob under the default policy: $out"
spoof_job=$(job_id "$out")
wait_until 30 sh -c "! LC_ALL=C lpstat -o An_Orvik_senden | grep -q '^An_Orvik_senden-$spoof_job '" || fail "the spoofed job stays"
expect "the spoofed job is refused by the backend" one_log_line "job of qbob not authenticated as that user, not sent"
[ "$(deliveries qbob "Spoof default")" = 0 ] || fail "qalice's spoofed job reached qbob"
lpadmin -p An_Orvik_senden -o printer-op-policy=authenticated || fail "switching the policy back"
log "ok: under the default policy the spoofed job still never reached qbob"

# 6. A link planted in the runtime folder: qalice's bus path points at qbob's bus. The backend,
# already qalice, cannot reach qbob's bus; the job waits; root wrote nothing there.
as_user qalice sh -c 'mv /run/user/3901/bus /run/user/3901/bus.real && ln -s /run/user/3902/bus /run/user/3901/bus' ||
  fail "planting the link"
out=$(as_user qalice lp -d An_Orvik_senden -t "Planted" "$T/letter.pdf") || fail "lp with the planted link"
planted_job=$(job_id "$out")
wait_until 30 sh -c "grep -q 'Job $planted_job.*job held until' /var/log/cups/error_log" || fail "the job with the planted link was not held"
[ "$(deliveries qbob "Planted")" = 0 ] || fail "the planted link carried qalice's job to qbob"
as_user qalice sh -c 'rm /run/user/3901/bus && mv /run/user/3901/bus.real /run/user/3901/bus' || fail "removing the link"
as_user qalice lp -i "$planted_job" -H resume || fail "releasing the held job"
wait_until 30 delivered qalice "Planted" || fail "the released job did not reach qalice"
log "ok: a planted link led nowhere; the held job arrived once released"

# 7. Quillora not running: the job waits (held, with the reason), then arrives when it starts.
stop_app qbob
out=$(as_user qbob lp -d An_Orvik_senden -t "Während Pause" "$T/letter.pdf") || fail "lp while Quillora is stopped"
held_job=$(job_id "$out")
wait_until 30 sh -c "grep -q 'Job $held_job.*is not running.*job held until it starts' /var/log/cups/error_log" ||
  fail "the job was not held while Quillora did not run"
expect "the held job waits in the queue" sh -c "LC_ALL=C lpstat -o An_Orvik_senden | grep -q '^An_Orvik_senden-$held_job '"
expect "the queue stays enabled" sh -c 'LC_ALL=C lpstat -p An_Orvik_senden | grep -q "enabled"'
start_app qbob
wait_until 30 delivered qbob "Während Pause" || fail "the held job did not arrive when Quillora started"
log "ok: the job held while Quillora did not run arrived at its launch"

# 8. Two users at once and a burst of 100 jobs: each arrives once at its own user.
submitters=()
# Ten submitters of ten jobs each: a hundred lp clients at once would meet the scheduler's own
# limit of clients per host, which is not what this is about.
for k in $(seq 0 9); do
  as_user qalice sh -c 'for i in $(seq $1 $(($1 + 9))); do lp -d An_Orvik_senden -t "Burst $i" "$2" || exit 1; done' \
    _ $((k * 10 + 1)) "$T/letter.pdf" >> "$T/burst.out" 2>&1 & submitters+=($!)
done
as_user qbob lp -d An_Orvik_senden -t "Beside the burst" "$T/report.ps" >/dev/null & submitters+=($!)
for pid in "${submitters[@]}"; do wait "$pid" || fail "a job of the burst was not accepted: $(grep -v '^request id' "$T/burst.out")"; done
wait_until 120 sh -c '[ "$(grep -c "\"Burst " /home/qalice/send.log)" -ge 100 ]' || fail "the burst did not arrive whole"
$PY - <<'PY' || fail "a job of the burst arrived twice or at the wrong user"
import json, collections
seen = collections.Counter(json.loads(l)["args"][3] for l in open("/home/qalice/send.log", encoding="utf-8"))
assert all(seen["Burst %d" % i] == 1 for i in range(1, 101)), seen
bob = collections.Counter(json.loads(l)["args"][3] for l in open("/home/qbob/send.log", encoding="utf-8"))
assert not any(t.startswith("Burst") for t in bob), bob
PY
wait_until 30 delivered qbob "Beside the burst" || fail "qbob's job beside the burst did not arrive"
[ "$(deliveries qbob "Beside the burst")" = 1 ] || fail "qbob's job arrived more than once"
log "ok: 100 jobs and one of another user at once arrived once each at their own user"

# Root wrote nothing below a home or runtime folder.
found=$(find /home /run/user -mindepth 1 -uid 0 2>/dev/null)
[ -z "$found" ] || fail "root's files below a home or runtime folder: $found"
log "ok: nothing of root's below /home or /run/user"
log "PASS"
