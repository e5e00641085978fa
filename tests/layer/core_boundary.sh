#!/usr/bin/env bash
# The check that stops the build when a core file includes a backend header: each line below is a
# core file's include and whether the check must refuse it.
set -euo pipefail
check=${1:?path of CoreBoundary.cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
run_case() {
    local expected=$1 include=$2
    printf '#include "platform/Url.h"\n%s\nint main() {}\n' "$include" >"$work/core.cpp"
    printf '%s\n' "$work/core.cpp" >"$work/files.txt"
    rm -f "$work/stamp"
    if cmake -DFILE_LIST="$work/files.txt" -DSTAMP="$work/stamp" -P "$check" >"$work/out" 2>&1; then
        outcome=accepted
        [ -f "$work/stamp" ] || { echo "accepted without writing the stamp: $include"; failures=$((failures + 1)); }
    else
        outcome=refused
        grep -qF "$work/core.cpp" "$work/out" || { echo "refusal does not name the file: $include"; failures=$((failures + 1)); }
    fi
    if [ "$outcome" != "$expected" ]; then
        echo "expected $expected, got $outcome: $include"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

while IFS='|' read -r expected include; do
    [ -n "$expected" ] && run_case "$expected" "$include"
done <<'CASES'
refused|#include "platform/linux/ZipExtractor.h"
refused|#include "platform/linux/gtk/GtkPlatform.h"
refused|#include <glib.h>
refused|  #  include <gio/gio.h>
refused|#include <gtk/gtk.h>
refused|#include <webkit2/webkit2.h>
refused|#include <curl/curl.h>
refused|#include <openssl/evp.h>
refused|#include <zip.h>
refused|#include <plist/plist.h>
refused|#include <spawn.h>
refused|#include <sys/wait.h>
refused|#include <X11/Xlib.h>
accepted|#include "platform/ZipExtractor.h"
accepted|#include <nlohmann/json.hpp>
accepted|#include <filesystem>
accepted|#include <zipfile_notes.h>
accepted|// #include <glib.h> is mentioned, not included
CASES

# The real core passes it.
if ! cmake -DFILE_LIST="${2:?list of the core files}" -P "$check"; then
    echo "the core itself includes a backend header"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
