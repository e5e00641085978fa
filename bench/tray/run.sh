#!/bin/bash
# Contrast of the status icon as xfce4-panel's status tray draws it, on a light and a dark panel:
# one run per panel colour (each on its own virtual desktop), printed as WCAG contrast ratios of the
# icon's pixels against the panel. Run in a network namespace of its own, like the desktop tests:
#   unshare --net --mount bash -c 'ip link set lo up; mount -t tmpfs tmpfs /tmp/.X11-unix; bench/tray/run.sh'
here=$(cd "$(dirname "$0")" && pwd)
export QUILLORA_BUNDLE=${QUILLORA_BUNDLE:-$(cd "$here/../.." && pwd)/build/Quillora.app}
mkdir -p /tmp/.X11-unix
status=0
# Light grey as the default light panels, and two dark panels.
for colour in "light 0.94 0.94 0.95" "dark 0.19 0.21 0.23" "black 0 0 0"; do
  read -r name red green blue <<<"$colour"
  bash "$here/measure.sh" "$name" "$red" "$green" "$blue" || status=1
done
exit $status
