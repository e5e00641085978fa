#!/bin/sh
# OrvikQuillora: @FILE_MANAGER@ script, sends the selected PDF files to the Orvik send tool.
# The file manager passes the selection one path per line, so a path that holds a line
# feed cannot come through; other files outside the local disk are not listed at all.
# Once the send tool is gone (its package purged), the item takes itself away instead of failing.
[ -x @TOOL@ ] || { rm -f -- "$0"; exit 0; }
selection=@SELECTION@
IFS='
'
set -f
# shellcheck disable=SC2086 # split into one argument per line, without globbing
set -- $selection
for file do
    shift
    case $file in
    *.[Pp][Dd][Ff]) set -- "$@" "$file" ;;
    esac
done
[ $# -gt 0 ] || exit 0
exec @TOOL@ --gui --origin finder "$@"
