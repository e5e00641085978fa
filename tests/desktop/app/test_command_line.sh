#!/bin/bash
# --version and --help print and leave before anything starts: no file in the home folder, no
# server, no window, no bus and no display needed. Any other option is refused with status 2.
source "$(dirname "$0")/../lib/harness.sh"
exe="$QUILLORA_BUNDLE/Contents/MacOS/Quillora"
version=$("$PY" -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb"))["CFBundleShortVersionString"])' \
  "$QUILLORA_BUNDLE/Contents/Info.plist")
before=$(find "$HOME" | sort)
unset DISPLAY

out=$("$exe" --version 2>"$T/err") || fail "--version failed"
[ "$out" = "Quillora $version" ] || fail "--version printed '$out'"
[ ! -s "$T/err" ] || fail "--version wrote to standard error: $(cat "$T/err")"
out=$("$exe" --help 2>"$T/err") || fail "--help failed"
[[ $out == "Aufruf: quillora "* ]] || fail "--help printed '$out'"
log "ok: --version and --help print and exit 0"

for option in -x --verbose --display=:0; do
  status=0
  "$exe" "$option" >"$T/out" 2>"$T/err" || status=$?
  [ "$status" -eq 2 ] || fail "$option ended with $status"
  grep -qF -- "'$option'" "$T/err" || fail "$option was refused without naming it: $(cat "$T/err")"
  [ ! -s "$T/out" ] || fail "$option wrote to standard output"
done
log "ok: other options are refused with status 2"

[ "$(find "$HOME" | sort)" = "$before" ] || fail "the home folder changed: $(find "$HOME" -newer "$T/err")"
port_free || fail "a server was started"
[ ! -e "$T/send.log" ] || fail "the send tool was started"
log "ok: nothing written, nothing started"
pass
