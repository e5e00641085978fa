#!/bin/bash
# Native Wayland (sway with two outputs, no X server): the patient display fills the second output,
# fullscreen there (also at its fractional scale of 1.5: 682x512 logical), while the main window
# stays an ordinary window where sway puts it.
source "$(dirname "$0")/../lib/harness.sh"
unset DISPLAY
eval "$(dbus-daemon --session --fork --print-address=1 | { read -r address; echo "DBUS_SESSION_BUS_ADDRESS='$address'"; })"
export DBUS_SESSION_BUS_ADDRESS
# sway refuses to run as root: it runs as nobody, in a runtime folder of its own.
SWAY_RUNTIME="$T/sway-runtime"
mkdir -p "$SWAY_RUNTIME"
chmod 711 "$T"
chown 65534:65534 "$SWAY_RUNTIME"
cat > "$T/sway.conf" <<CONF
xwayland disable
output HEADLESS-1 resolution 1280x720 position 0,0
output HEADLESS-2 resolution 1024x768 position 1280,0 scale 1.5
CONF
chmod 644 "$T/sway.conf"
WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  XDG_RUNTIME_DIR="$SWAY_RUNTIME" HOME="$SWAY_RUNTIME" \
  setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$T/sway.conf" >"$T/sway.log" 2>&1 &
HARNESS_PIDS+=($!)
wait_until 20 bash -c "ls '$SWAY_RUNTIME'/wayland-* '$SWAY_RUNTIME'/sway-ipc.*" || fail "sway did not start"
# The application finds the socket in its own runtime folder, as the web process's sandbox does.
sockets=("$SWAY_RUNTIME"/wayland-?) ipc=("$SWAY_RUNTIME"/sway-ipc.*)
ln -s "${sockets[0]}" "$XDG_RUNTIME_DIR/wayland-0"
SWAYSOCK=${ipc[0]}
export WAYLAND_DISPLAY=wayland-0 SWAYSOCK GDK_BACKEND=wayland
# shellcheck disable=SC2317 # called through wait_until
sway_window() { swaymsg -t get_tree | "$PY" "$SUPPORT_DIR/sway_window.py" "$1"; }

start_site
start_app
wait_until 60 sway_window '^Quillora$' || fail "main window did not appear"
page_eval main "window.webkit.messageHandlers.quillora.postMessage('open-display'); 'posted'" >/dev/null ||
  fail "the main page could not ask for the display"
wait_until 30 sway_window '^Patientenanzeige$' || fail "open-display showed no window"
# shellcheck disable=SC2317 # called through wait_until
on_second_output() { [ "$(sway_window '^Patientenanzeige$')" = "HEADLESS-2 1 1280 0 682 512" ]; }
wait_until 10 on_second_output || fail "the display is not fullscreen on the second output: $(sway_window '^Patientenanzeige$')"
log "ok: the display fills the second output: $(sway_window '^Patientenanzeige$')"
read -r output fullscreen _ < <(sway_window '^Quillora$')
[ "$fullscreen" = 0 ] || fail "the main window went fullscreen"
log "ok: the main window is an ordinary window on $output"
pass
