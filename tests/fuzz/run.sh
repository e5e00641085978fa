#!/bin/sh
# Runs one fuzz target over its seed corpus and then for a bounded time.
#   run.sh TARGET SEEDS SECONDS
# New inputs go to a scratch folder, never into the seeds; a crash leaves its input there and the
# run fails with libFuzzer's report.
set -eu
target=$1
seeds=$2
seconds=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillora-fuzz.XXXXXX")
# A target's dictionary, when it has one, lies beside its sources under the target's name.
dictionary=$(dirname "$0")/$(basename "$target" | sed 's/^fuzz_//').dict
set --
[ -f "$dictionary" ] && set -- -dict="$dictionary"
status=0
"$target" "$@" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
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
