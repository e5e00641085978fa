#!/bin/bash
# Odd files in the places of the items the application installs at every launch (a FIFO, a link to
# /dev/zero, a socket, a huge sparse file) hold up neither the server nor the window nor a file
# opened at launch; each stays as it was, and the items whose places are clear are installed. With
# QUILLORA_DEBUG=1 the launch logs its steps with their times.
source "$(dirname "$0")/../lib/harness.sh"
start_desktop none
port_free || fail "port 8765 is taken before the test"

data="$XDG_DATA_HOME"
entry="$data/applications/de.orvik.quillora.desktop"
service="$data/de.orvik.quillora/PDF Services/An Orvik senden"
workflow_info="$data/de.orvik.quillora/Services/Mit Orvik signieren.workflow/Contents/Info.plist"
nemo="$data/nemo/actions/de.orvik.quillora.sign.nemo_action"
mkdir -p "$(dirname "$service")" "$(dirname "$workflow_info")" "$(dirname "$nemo")" "$data/nautilus/scripts"
mkfifo "$entry"
ln -s /dev/zero "$service"
truncate -s 64G "$workflow_info"
"$PY" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$T/s" && mv "$T/s" "$nemo"
mkdir -p "$T/docs" && printf '%%PDF-1.4\n' > "$T/docs/Befund.pdf"

export QUILLORA_DEBUG=1
start_app "$QUILLORA_BUNDLE" "$T/docs/Befund.pdf"
# Generous bounds: they catch a launch that waits forever, not a slow one.
wait_until 60 window_visible '^Quillora$' || fail "main window did not appear"
wait_until 30 server_was_asked 'GET /' || fail "the start page was not requested"
wait_until 30 grep -qF "$T/docs/Befund.pdf" "$T/send.log" || fail "the launch file never reached the send tool"
log "ok: window, server and launch file with odd items in place"

# The launch goes on to install what it can; the odd items stay what they were.
wait_until 30 test -f "$data/nautilus/scripts/Mit Orvik signieren" || fail "the Nautilus script was not installed"
[ -p "$entry" ] || fail "the FIFO at the desktop entry was replaced"
[ "$(readlink "$service")" = /dev/zero ] || fail "the link at the PDF Service was changed"
[ "$(stat -c %s "$workflow_info")" = $((64 << 30)) ] || fail "the huge Info.plist was changed"
[ -S "$nemo" ] || fail "the socket at the Nemo action was replaced"
app_running || fail "the application ended"
log "ok: odd items untouched, the other items installed"

for step in "bus name claimed" "tray form" "server probe" "first window shown" "first page loaded"; do
  wait_until 30 grep -qE "launch: $step.* after [0-9]+ ms" "$T/app.log" || fail "the launch did not log the step: $step"
done
log "ok: the launch logged its steps with times"
pass
