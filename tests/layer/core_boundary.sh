#!/usr/bin/env bash
# The check that stops the build when a core file includes a backend header: each line below is a
# core file's include and whether the check must refuse it.
set -euo pipefail
check=${1:?path of CoreBoundary.cmake}
files=${2:?list of the core files}
root=${3:?the src folder}
work=$(mktemp -d)
core=$work/src/web/core.cpp
mkdir -p "$work/src/web" "$work/src/platform/linux/gtk"
trap 'rm -rf "$work"' EXIT

failures=0
run_case() {
    local expected=$1 include=$2
    printf '#include "platform/Url.h"\n%s\nint main() {}\n' "$include" >"$core"
    printf '%s\n' "$core" >"$work/files.txt"
    rm -f "$work/stamp"
    if cmake -DFILE_LIST="$work/files.txt" -DSOURCE_ROOT="$work/src" -DSTAMP="$work/stamp" -P "$check" >"$work/out" 2>&1; then
        outcome=accepted
        [ -f "$work/stamp" ] || { echo "accepted without writing the stamp: $include"; failures=$((failures + 1)); }
    else
        outcome=refused
        grep -qF "$core" "$work/out" || { echo "refusal does not name the file: $include"; failures=$((failures + 1)); }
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
refused|#include <sys/stat.h>
refused|#include <unistd.h>
refused|#include <fcntl.h>
refused|#include <signal.h>
refused|#include <dirent.h>
refused|#include <malloc.h>
refused|#include <X11/Xlib.h>
refused|#include "web/../platform/linux/ZipExtractor.h"
refused|#include "../platform/linux/gtk/GtkPlatform.h"
refused|#include "./../platform/linux/Task.h"
refused|#include <platform/../gtk/gtk.h>
accepted|#include "platform/ZipExtractor.h"
accepted|#include "web/../platform/Url.h"
accepted|#include "../platform/Url.h"
accepted|#include <nlohmann/json.hpp>
accepted|#include <filesystem>
accepted|#include <zipfile_notes.h>
accepted|// #include <glib.h> is mentioned, not included
CASES

# The real core passes it.
if ! cmake -DFILE_LIST="$files" -DSOURCE_ROOT="$root" -P "$check"; then
    echo "the core itself includes a backend header"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
