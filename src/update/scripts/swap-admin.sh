# shellcheck shell=sh
# Runs as root through pkexec with APP and NEW. NEW lies in a folder of the user and may have changed
# since the user-level check, so root installs only a copy of its own that the signing tool of the
# installed bundle accepts, signed by the same team. Root never runs a file the user can change: the tool
# is used only when root alone can change it and the folders that hold it.
APP="$1"; NEW="$2"; OLD="$1.old"
TOOL="$APP/Contents/Resources/quillora-codesign"
umask 022
for f in "$APP" "$APP/Contents" "$APP/Contents/Resources" "$TOOL"; do
  [ -n "$(find "$f" -maxdepth 0 -user 0 ! -type l ! -perm /022 2>/dev/null)" ] || exit 1
done
team() { "$TOOL" -dv --verbose=2 "$1" 2>&1 | sed -n "s/^TeamIdentifier=//p"; }
TEAM=$(team "$APP")
COPY=$(mktemp -d "$APP.new.XXXXXX") || exit 1
# Without preserved ownership the copy belongs to root, and cp drops set-id bits.
if ! cp -R --no-preserve=ownership "$NEW" "$COPY/app" ||
   ! "$TOOL" --verify --deep --strict "$COPY/app" >/dev/null 2>&1 ||
   { [ -n "$TEAM" ] && [ "$TEAM" != "not set" ] && [ "$(team "$COPY/app")" != "$TEAM" ]; }; then
  rm -rf "$COPY"
  exit 1
fi
# In one step when the installed bundle carries an exchange tool that root alone can change.
EXCHANGE="$APP/Contents/Resources/quillora-exchange"
if [ -n "$(find "$EXCHANGE" -maxdepth 0 -user 0 -type f ! -perm /022 2>/dev/null)" ] &&
   "$EXCHANGE" "$COPY/app" "$APP" 2>/dev/null; then
  rm -rf "$COPY"
  exit 0
fi
rm -rf "$OLD"
mv "$APP" "$OLD" || { rm -rf "$COPY"; exit 1; }
if mv "$COPY/app" "$APP"; then
  rm -rf "$OLD" "$COPY"
else
  rm -rf "$APP"
  mv "$OLD" "$APP"
  rm -rf "$COPY"
  exit 1
fi
