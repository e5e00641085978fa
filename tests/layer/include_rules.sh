#!/usr/bin/env bash
# The check that stops the build when a file includes what its folder's include_rules do not allow.
# Each case puts one file with one include into a copy of the real folders and their rules, and
# says whether the check must refuse it.
set -euo pipefail
check=${1:?path of IncludeRules.cmake}
files=${2:?list of the source files}
root=${3:?the src folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real rules, in their folders.
(cd "$root" && find . -name include_rules -print0 | while IFS= read -r -d '' rules; do
    mkdir -p "$work/src/$(dirname "$rules")"
    cp "$rules" "$work/src/$rules"
done)

failures=0
run_case() {
    local expected=$1 file=$2 include=$3
    local path=$work/src/$file
    mkdir -p "$(dirname "$path")"
    printf '%s\nint x;\n' "$include" >"$path"
    printf '%s\n' "$path" >"$work/files.txt"
    rm -f "$work/stamp"
    if cmake -DFILE_LIST="$work/files.txt" -DSOURCE_ROOT="$work/src" -DSTAMP="$work/stamp" -P "$check" >"$work/out" 2>&1; then
        outcome=accepted
        [ -f "$work/stamp" ] || { echo "accepted without writing the stamp: $file $include"; failures=$((failures + 1)); }
    else
        outcome=refused
        grep -qF "$path" "$work/out" || { echo "refusal does not name the file: $file $include"; cat "$work/out"; failures=$((failures + 1)); }
    fi
    rm -f "$path"
    if [ "$outcome" != "$expected" ]; then
        echo "expected $expected, got $outcome: $file: $include"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

while IFS='|' read -r expected file include; do
    [ -n "$expected" ] && run_case "$expected" "$file" "$include"
done <<'CASES'
refused|web/WebWindows.cpp|#include "app/AppDelegate.h"
refused|update/UpdateController.cpp|#include "app/StatusMenu.h"
refused|handoff/Handoff.cpp|#include "app/AppDelegate.h"
refused|server/ServerSupervisor.cpp|#include "app/AppDelegate.h"
refused|web/WebWindowsMessages.cpp|#include "update/Updater.h"
refused|handoff/Handoff.cpp|#include "web/WebWindows.h"
refused|web/WebWindows.cpp|#include "server/ServerSupervisor.h"
refused|server/ServerSupervisor.cpp|#include "texts/Texts.h"
refused|web/WebWindows.cpp|#include "web/../app/AppDelegate.h"
refused|web/WebWindows.cpp|#include "../app/AppDelegate.h"
refused|web/WebWindows.cpp|  #  include "platform/linux/Task.h"
refused|app/AppDelegate.cpp|#include "platform/linux/gtk/GtkPlatform.h"
refused|platform/Url.h|#include "base/Configuration.h"
refused|platform/linux/Task.cpp|#include "platform/linux/gtk/GtkPlatform.h"
refused|platform/linux/gtk/GtkPlatform.cpp|#include "web/WebWindows.h"
refused|base/Configuration.h|#include "platform/Url.h"
refused|texts/Texts.cpp|#include "update/UpdateInfo.h"
accepted|web/WebWindows.cpp|#include "server/ServerAddress.h"
accepted|web/WebWindows.cpp|#include "texts/Texts.h"
accepted|web/WebWindows.cpp|#include "web/WebWindows.h"
accepted|web/WebWindows.cpp|#include "../web/WebWindows.h"
accepted|web/WebWindows.cpp|#include "base/Configuration.h"
accepted|update/Staging.cpp|#include "platform/ZipExtractor.h"
accepted|app/AppDelegate.cpp|#include "update/UpdateController.h"
accepted|app/AppDelegate.cpp|#include "web/../handoff/Handoff.h"
accepted|app/main.cpp|#include "platform/linux/gtk/GtkPlatform.h"
accepted|platform/linux/gtk/GtkPlatform.cpp|#include "platform/linux/Task.h"
accepted|platform/linux/Task.cpp|#include "platform/Task.h"
accepted|handoff/DesktopEntry.cpp|#include "handoff/TemplateTexts.h"
accepted|platform/linux/gtk/webkit/WebKitWebView.cpp|#include "WebKitScriptTexts.h"
accepted|platform/linux/gtk/tray/TrayStatusItem.cpp|#include "platform/linux/gtk/shell/GtkHostWindow.h"
refused|platform/linux/gtk/tray/TrayMenu.cpp|#include "web/WebWindows.h"
accepted|server/ServerSupervisor.cpp|#include <vector>
accepted|update/Manifest.cpp|#include <nlohmann/json.hpp>
accepted|web/WebWindows.cpp|// #include "app/AppDelegate.h" is mentioned, not included
CASES

# A rules file with a line that is no rule stops the check instead of being read as allowing nothing.
printf 'web +texts/\nallow everything\n' >>"$work/src/web/include_rules"
printf '#include "texts/Texts.h"\n' >"$work/src/web/Broken.cpp"
printf '%s\n' "$work/src/web/Broken.cpp" >"$work/files.txt"
if cmake -DFILE_LIST="$work/files.txt" -DSOURCE_ROOT="$work/src" -P "$check" >"$work/out" 2>&1 ||
    ! grep -qF "not a rule" "$work/out"; then
    echo "a malformed rules file was not reported"
    cat "$work/out"
    failures=$((failures + 1))
fi

# The real sources pass.
if ! cmake -DFILE_LIST="$files" -DSOURCE_ROOT="$root" -P "$check"; then
    echo "the sources break their folders' include rules"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
