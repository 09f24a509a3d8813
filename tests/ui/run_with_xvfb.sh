#!/usr/bin/env bash
# Runs a program under an X server of its own: Xvfb chooses a free display number
# itself (-displayfd) and writes it here, so any number of these can start at once.
# The server ends with the program; the program's exit status is the result.
#
#   run_with_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

work=$(mktemp -d)
xvfb_pid=""
cleanup()
{
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!

if ! read -r -t 30 number < "$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$number" "$@"
