#!/bin/bash
# The clean-up ends every process a test started, named by id: a child, an orphan whose parent left
# (it would belong to init without the harness), one in a session of its own and one that ignores
# SIGTERM; a process outside the test whose command line names the bundle's server is left alone.
source "$(dirname "$0")/../lib/harness.sh"

mkdir -p "$T/ids"
# Someone else's process whose command line names the bundle's server: no test of its own.
bash -c 'exec -a "$0" sleep 600' "$QUILLORA_BUNDLE/Contents/Resources/quillora-server" &
bystander=$!
# shellcheck disable=SC2317 # called through wait_until
bystander_started() {
  local program=""
  read -r -d '' program <"/proc/$bystander/cmdline"
  [ "$program" = "$QUILLORA_BUNDLE/Contents/Resources/quillora-server" ]
}
wait_until 5 bystander_started || fail "the look-alike did not start"

cat > "$T/inner.sh" <<SH
#!/bin/bash
source "$HARNESS_DIR/harness.sh"
sleep 600 &
echo \$! > "$T/ids/child"
( sleep 600 & echo \$! > "$T/ids/orphan" )
setsid sleep 600 &
echo \$! > "$T/ids/session"
bash -c 'trap "" TERM; exec sleep 600' &
echo \$! > "$T/ids/deaf"
wait_until 5 test -s "$T/ids/orphan"
pass
SH
/bin/bash "$T/inner.sh" >"$T/inner.log" 2>&1 || fail "the inner test failed: $(cat "$T/inner.log")"
for name in child orphan session deaf; do
  pid=$(cat "$T/ids/$name")
  [ -n "$pid" ] || fail "no id recorded for the $name"
  running "$pid" && fail "the $name ($pid) outlived its test"
  log "ok: the $name ($pid) ended with its test"
done
running "$bystander" || fail "the clean-up ended a process that only looks like the test's"
log "ok: the look-alike process runs on"
kill "$bystander"
pass
