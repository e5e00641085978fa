#!/bin/sh
# Launch, memory and idle benchmark of Quillora against a bare WebKitGTK window (see bench.py).
exec /usr/bin/python3 "$(dirname "$0")/bench.py" "$@"
