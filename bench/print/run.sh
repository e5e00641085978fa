#!/bin/bash
# From `lp` to the send tool's start, through the real scheduler, backend and application, for a PDF
# and a PostScript job, in the same private namespaces as the print queue's tests (run as root):
#   bench/print/run.sh [BUILD_DIR] [PDF_JOBS] [PS_JOBS]
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
export QUILLORA_BUNDLE=$build/Quillora.app QUILLORA_SOURCE_DIR
QUILLORA_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
PDF_JOBS=${2:-20} PS_JOBS=${3:-10}
export PDF_JOBS PS_JOBS
BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
export BENCH_DIR
# shellcheck source=../../tests/desktop/print/lib.sh
source "$QUILLORA_SOURCE_DIR/tests/desktop/print/lib.sh"
start_cupsd
make_queue
start_display
start_session qalice
start_app qalice
cp /usr/share/cups/data/default-testpage.pdf "$T/letter.pdf"
printf '%%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Befund) show showpage\n' > "$T/report.ps"
chmod 0644 "$T/letter.pdf" "$T/report.ps"
as_user qalice lp -d An_Orvik_senden -t warm-up "$T/letter.pdf" >/dev/null
wait_until 30 delivered qalice warm-up || fail "the warm-up job did not arrive"
as_user qalice "$PY" "$BENCH_DIR/lp_to_send.py" "$PDF_JOBS" "$T/letter.pdf" /home/qalice/send.log || fail "PDF jobs"
as_user qalice "$PY" "$BENCH_DIR/lp_to_send.py" "$PS_JOBS" "$T/report.ps" /home/qalice/send.log || fail "PostScript jobs"
