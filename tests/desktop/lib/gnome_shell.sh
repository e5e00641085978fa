# shellcheck shell=bash
# GNOME Shell for desktop tests, sourced after harness.sh: the real shell, headless on one virtual
# monitor, as a Wayland compositor without X, on private session and system buses.
# start_gnome_shell [EXTENSION-UUID...]: with the given system extensions enabled, and the test
# probe (support/gnome-shell-probe) that lets shell_eval read and drive the shell.
start_gnome_shell() {
  unset DISPLAY
  local ext="$XDG_DATA_HOME/gnome-shell/extensions/probe@quillora.test" list="'probe@quillora.test'" uuid
  mkdir -p "$ext" "$XDG_CONFIG_HOME/glib-2.0/settings"
  cp "$SUPPORT_DIR/gnome-shell-probe/"* "$ext/"
  for uuid in "$@"; do list="$list, '$uuid'"; done
  printf '[org/gnome/shell]\nenabled-extensions=[%s]\n' "$list" > "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  export GSETTINGS_BACKEND=keyfile
  cat > "$T/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$T/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$T/system-bus.conf" --fork
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/system-bus"
  eval "$(dbus-daemon --session --fork --print-address=1 | { read -r address; echo "DBUS_SESSION_BUS_ADDRESS='$address'"; })"
  export DBUS_SESSION_BUS_ADDRESS
  gnome-shell --headless --virtual-monitor 1280x720 --wayland --no-x11 >"$T/shell.log" 2>&1 &
  HARNESS_PIDS+=($!)
  wait_until 60 shell_eval true || fail "GNOME Shell did not start (log in $T/shell.log)"
  export WAYLAND_DISPLAY=wayland-0 GDK_BACKEND=wayland
  log "GNOME Shell $(gnome-shell --version | sed 's/[^0-9.]//g') runs"
}

# shell_eval SCRIPT: runs JavaScript in the shell and prints its value (strings as they are, other
# values as JSON); fails when the script throws.
shell_eval() {
  local reply
  reply=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
  "$PY" -c '
import ast, json, re, sys
ok, value = re.fullmatch(r"\((true|false), (.*)\)", sys.argv[1], re.S).groups()
value = ast.literal_eval(value)
try:
    value = json.loads(value)  # the shell hands back its value as JSON
except ValueError:
    pass
print(value if isinstance(value, str) else json.dumps(value))
sys.exit(0 if ok == "true" else 1)' "$reply"
}
