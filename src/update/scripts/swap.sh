#!/bin/sh
APP="$1"; NEW="$2"; OLD="$1.old"
rm -rf "$OLD"
mv "$APP" "$OLD" || exit 1
if cp -a "$NEW" "$APP"; then
  rm -rf "$OLD"
else
  rm -rf "$APP"
  mv "$OLD" "$APP"
  exit 1
fi
