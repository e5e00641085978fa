#!/bin/sh
SWAP="$1"; APP="$2"; NEW="$3"; PID="$4"; MODE="$5"; FAILED="$6"
i=0
while kill -0 "$PID" 2>/dev/null && [ $i -lt 60 ]; do sleep 0.5; i=$((i+1)); done
# A server the app adopted instead of starting still runs from the old bundle. Only a process whose
# executable is that very file is stopped (-ef: same file, not a name): a command-line pattern would
# also hit other paths that merely contain this one. The bundle has not moved yet, unless the
# package manager replaced it: then the old server's file is the deleted one of that path.
SERVER="$APP/Contents/Resources/quillora-server"
for exe in /proc/[0-9]*/exe; do
  # shellcheck disable=SC3013 # dash, the /bin/sh here, and bash both know -ef
  [ "$exe" -ef "$SERVER" ] || { [ "$MODE" = replaced ] && [ "$(readlink "$exe" 2>/dev/null)" = "$SERVER (deleted)" ]; } ||
    continue
  p="${exe#/proc/}"
  kill "${p%/exe}" 2>/dev/null
done
sleep 0.5
if [ "$MODE" = replaced ]; then
  # The package manager has put the new version in place already: only the restart is left.
  :
elif [ "$MODE" = dpkg ]; then
  # dpkg installs the checked package as root; the program checks it again on a copy of its own.
  # Like the swap below, a prompt nobody answers ends like a cancel.
  timeout "${QUILLORA_AUTH_SECONDS:-180}" pkexec "$APP/Contents/Resources/quillora-dpkg-update" "$NEW"
elif [ "$MODE" = admin ]; then
  # Root runs only the bundle's helper, which the application found to be root's alone (with every
  # folder above it); the helper copies, checks and installs on its own. A prompt nobody answers
  # ends like a cancel, so the old version comes back; once authenticated, the helper is root's
  # and no longer stopped by this time limit.
  timeout "${QUILLORA_AUTH_SECONDS:-180}" pkexec "$APP/Contents/Resources/quillora-update-helper" \
    install-bundle "$APP" "$NEW"
else
  /bin/sh "$SWAP" "$APP" "$NEW"
fi
# shellcheck disable=SC2181 # the status of whichever swap ran above
if [ $? -ne 0 ]; then
  # A swap cut short between its two renames parked the whole old bundle: it comes back.
  [ -e "$APP" ] || [ ! -d "$APP.old" ] || mv "$APP.old" "$APP"
  # A swap ended after the new bundle was in place did its work: nothing to warn about.
  if ! diff -r --no-dereference "$NEW" "$APP" >/dev/null 2>&1; then
    # Status 1 is the dialog closed without OK; anything above means zenity could not show it.
    zenity --warning --no-markup --title Quillora --text "$FAILED" >/dev/null 2>&1
    [ $? -le 1 ] || notify-send Quillora "$FAILED" >/dev/null 2>&1
  fi
fi
setsid "$APP/Contents/MacOS/Quillora" </dev/null >/dev/null 2>&1 &
