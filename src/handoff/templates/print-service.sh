#!/bin/sh
# OrvikQuillora: Drucken › PDF › Orvik. $1 title, $2 options, $3 PDF.
exec @TOOL@ --gui --from-print --title "$1" "$3"
