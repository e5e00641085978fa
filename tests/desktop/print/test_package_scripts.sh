#!/bin/bash
# The package's own print queue parts, laid into /usr and /opt of the test's namespace through
# overlays: postinst makes the queue only when the scheduler runs and only with the authenticated
# policy, and says how to make it later; a job reaches the user through the package's backend;
# prerm and postrm remove every queue of the backend with its jobs.
# shellcheck disable=SC2016 # the inner shells expand their own words
QUILLORA_PRINT_OVERLAY=1
export QUILLORA_PRINT_OVERLAY
source "$(dirname "$0")/lib.sh"

deb=$("$QUILLORA_SOURCE_DIR/packaging/make-deb" "$QUILLORA_BUNDLE" "$T/deb") || fail "make-deb failed"
dpkg-deb -x "$deb" / || fail "unpacking the package"
dpkg-deb -e "$deb" "$T/control" || fail "unpacking the package's scripts"
expect "the backend is the package's root-only copy of the bundle's program" sh -c \
  '[ ! -L /usr/lib/cups/backend/orvik ] && [ "$(stat -c %a:%U /usr/lib/cups/backend/orvik)" = 700:root ] &&
   cmp -s /usr/lib/cups/backend/orvik /opt/Quillora.app/Contents/Resources/quillora-print-backend'
queues() { LC_ALL=C lpstat -v 2>/dev/null | grep -c ': orvik:'; }

# No scheduler: no queue, and the way to make it later.
"$T/control/postinst" configure 2> "$T/postinst.out" || fail "postinst failed without a scheduler"
grep -q 'dpkg-reconfigure quillora' "$T/postinst.out" || fail "postinst did not say how to make the queue later"
log "ok: without a scheduler postinst succeeds and names dpkg-reconfigure"
start_cupsd
[ "$(queues)" = 0 ] || fail "a queue exists before the scheduler ran postinst"

# With the scheduler (as dpkg-reconfigure runs postinst again).
"$T/control/postinst" configure 2> "$T/postinst.out" || fail "postinst failed"
expect "postinst made the queue An_Orvik_senden" sh -c 'LC_ALL=C lpstat -v An_Orvik_senden | grep -q "orvik:/$"'
kill -HUP "$CUPSD_PID"
wait_until 10 grep -q '^OpPolicy authenticated' /etc/cups/printers.conf || fail "the queue's policy is not authenticated"
log "ok: the queue's policy is authenticated"

# A job through the package's backend reaches the user's application from /opt.
start_display
start_session qalice
start_app qalice /opt/Quillora.app
cp /usr/share/cups/data/default-testpage.pdf "$T/letter.pdf"; chmod 0644 "$T/letter.pdf"
as_user qalice lp -d An_Orvik_senden -t "Aus dem Paket" "$T/letter.pdf" >/dev/null || fail "lp"
wait_until 30 delivered qalice "Aus dem Paket" || fail "the job did not reach the application through the package's backend"
log "ok: a job reached the user through the package's backend"

# prerm on removal: the queue and its waiting job go.
stop_app qalice
as_user qalice lp -d An_Orvik_senden -t "Wartet" "$T/letter.pdf" >/dev/null || fail "lp while stopped"
wait_until 30 grep -q 'job held until it starts' /var/log/cups/error_log || fail "the job was not held"
"$T/control/prerm" remove || fail "prerm failed"
[ "$(queues)" = 0 ] || fail "prerm left a queue of the backend"
[ -z "$(LC_ALL=C lpstat -o 2>/dev/null)" ] || fail "prerm left a job: $(lpstat -o)"
log "ok: prerm removed the queue and its held job"

# postrm removes every queue of the backend, whatever its name.
lpadmin -p Orvik_zwei -E -v orvik:/ 2>/dev/null || fail "making a second queue"
"$T/control/postrm" remove || fail "postrm failed"
[ "$(queues)" = 0 ] || fail "postrm left a queue of the backend"
log "ok: postrm removed every queue of the backend"

# A scheduler without the authenticated policy: no queue at all.
stop_cupsd
$PY - /etc/cups/cupsd.conf <<'PY'
import re, sys
text = open(sys.argv[1]).read()
open(sys.argv[1], "w").write(re.sub(r"<Policy authenticated>.*?</Policy>\n", "", text, flags=re.S))
PY
grep -q '<Policy authenticated>' /etc/cups/cupsd.conf && fail "the policy is still in the configuration"
start_cupsd
"$T/control/postinst" configure 2> "$T/postinst.out" || fail "postinst failed without the policy"
[ "$(queues)" = 0 ] || fail "postinst made a queue without the authenticated policy"
grep -q 'authenticated policy' "$T/postinst.out" || fail "postinst did not say why there is no queue"
log "ok: without the authenticated policy there is no queue, and postinst says so"
log "PASS"
