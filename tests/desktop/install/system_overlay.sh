# shellcheck shell=bash
# For the tests that install the package into this system: sourced after the harness by a test that
# runs in a mount namespace of its own. overlay_system lays overlays on /opt, /usr, /etc and /var
# (dpkg's and apt's state included), so what dpkg and apt do there goes with the test. A folder the
# test names in overlay_scratch goes with it too.

# Every process of this mount namespace was started by this test (the application's helpers, what
# dpkg and the bus started): after the harness's own clean-up, none outlives the test.
# shellcheck disable=SC2317 # run by the EXIT trap
end_namespace_processes() {
  local pid
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    { [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ]; } && continue
    # The same namespace is the same file of the namespace file system.
    [ "/proc/$pid/ns/mnt" -ef "/proc/$$/ns/mnt" ] || continue
    log "ending $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"
    kill "$pid" 2>/dev/null
  done
}

overlay_system() {
  # The overlays' layers go with the test when it passed (the harness cannot remove a mount point).
  # shellcheck disable=SC2154 # status is set by the trap itself
  trap 'status=$?; (exit $status); harness_cleanup; end_namespace_processes
    umount -l "$T/overlay" 2>/dev/null; rm -rf "${overlay_scratch:-}"; [ "$status" -ne 0 ] || rm -rf "$T"' EXIT
  # The overlays start from dpkg's state as it is: not in the middle of another apt run on the
  # machine, which dpkg would take for an interrupted one.
  wait_until 600 test -z "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ||
    fail "dpkg's journal stays busy: $(ls -A /var/lib/dpkg/updates)"
  mkdir -p "$T/overlay"
  mount -t tmpfs tmpfs "$T/overlay" || fail "no tmpfs for the overlays"
  local dir layer
  for dir in /opt /usr /etc /var; do
    layer="$T/overlay${dir//\//_}"
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" "$dir" ||
      fail "cannot lay an overlay on $dir"
  done
}
