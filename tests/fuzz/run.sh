#!/bin/sh
# Runs one fuzz target over its seed corpus and then, when QUILLORA_FUZZ_SECONDS is above 0, for
# that many seconds more (CI sets it; a developer's test run only replays the seeds).
#   run.sh TARGET SEEDS
# New inputs go to a scratch folder, never into the seeds; a crash leaves its input there and the
# run fails with libFuzzer's report.
set -eu
target=$1
seeds=$2
seconds=${QUILLORA_FUZZ_SECONDS:-0}
case "$seconds" in
  '' | *[!0-9]*) echo "QUILLORA_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2; exit 2 ;;
esac
# libFuzzer reads a total time of 0 as "no limit": the replay alone is -runs=0.
if [ "$seconds" -eq 0 ]; then
  length=-runs=0
else
  length=-max_total_time=$seconds
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillora-fuzz.XXXXXX")
# A target's dictionary, when it has one, lies beside its sources under the target's name.
dictionary=$(dirname "$0")/$(basename "$target" | sed 's/^fuzz_//').dict
set --
[ -f "$dictionary" ] && set -- -dict="$dictionary"
status=0
"$target" "$@" "$length" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  for artifact in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
    [ -e "$artifact" ] || continue
    echo "failing input $artifact:"
    od -A d -t x1 "$artifact" | head -n 64
  done
  exit "$status"
fi
rm -rf "$scratch"
