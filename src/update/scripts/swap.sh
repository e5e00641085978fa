#!/bin/sh
# A whole bundle stays at APP at every moment: the new one is copied beside it under a temporary
# name and compared with the staged bundle there; only then do the two change places, in one step
# with the installed bundle's exchange tool, else by two renames whose gap the next run closes.
APP="$1"; NEW="$2"; OLD="$1.old"
EXCHANGE="$APP/Contents/Resources/quillora-exchange"
# discard PATH: moved aside first, so a removal cut short leaves no partial tree under a name that counts.
discard() {
  [ -e "$1" ] || return 0
  T=$(mktemp -d "$APP.trash.XXXXXX") || return 1
  mv "$1" "$T/x" && rm -rf "$T"
}
# A swap cut short between its two renames parked the whole old bundle: it comes back first.
if [ ! -e "$APP" ] && [ -d "$OLD" ]; then mv "$OLD" "$APP" || exit 1; fi
discard "$OLD"
for LEFT in "$APP".new.* "$APP".trash.*; do
  [ -e "$LEFT" ] && rm -rf "$LEFT"
done
COPY=$(mktemp -d "$APP.new.XXXXXX") || exit 1
if ! cp -a "$NEW" "$COPY/app" || ! diff -r --no-dereference "$NEW" "$COPY/app" >/dev/null 2>&1; then
  rm -rf "$COPY"
  exit 1
fi
if [ -x "$EXCHANGE" ] && "$EXCHANGE" "$COPY/app" "$APP" 2>/dev/null; then
  # The copy's place now holds the old bundle.
  rm -rf "$COPY"
  exit 0
fi
mv "$APP" "$OLD" || { rm -rf "$COPY"; exit 1; }
if mv "$COPY/app" "$APP"; then
  discard "$OLD"
  rm -rf "$COPY"
else
  mv "$OLD" "$APP"
  rm -rf "$COPY"
  exit 1
fi
