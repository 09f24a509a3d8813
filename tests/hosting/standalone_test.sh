#!/usr/bin/env bash
# The Standalone program starts under this X server, shows its window with the
# editor, and ends with exit status 0 when its window is asked to close. Its
# settings go to a HOME of its own. With no sound card the program never prepares
# the processor, so only the window is checked.
#
#   standalone_test.sh LUMIVANE_STANDALONE
set -euo pipefail

program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
home=$(mktemp -d)
pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
        kill -KILL "$pid" 2> /dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME=$home LUMIVANE_UPDATE_HOST=none "$program" > "$home/output.log" 2>&1 &
pid=$!

# Waits for the window while the program runs, for 30 seconds at most.
window=""
for _ in $(seq 30); do
    kill -0 "$pid" 2> /dev/null || break
    window=$(timeout 1 xdotool search --sync --onlyvisible --pid "$pid" --name '^Lumivane$' | head -n 1) && break
done
if [ -z "$window" ]; then
    echo "no Lumivane window appeared" >&2
    cat "$home/output.log" >&2
    exit 1
fi

# With no settings the editor opens at 784 x 580; the window adds its border and
# the program's own bar above the editor.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window: ${WIDTH} x ${HEIGHT}"
if [ "$WIDTH" -lt 784 ] || [ "$WIDTH" -gt 800 ] || [ "$HEIGHT" -lt 580 ] || [ "$HEIGHT" -gt 640 ]; then
    echo "the window does not hold the editor at 784 x 580" >&2
    exit 1
fi

python3 "$here/close_window.py" "$window"

status=0
timeout 20 tail --pid="$pid" -f /dev/null || { echo "the program did not end" >&2; exit 1; }
wait "$pid" || status=$?
pid=""

if [ "$status" -ne 0 ]; then
    echo "the program ended with status $status" >&2
    cat "$home/output.log" >&2
    exit 1
fi
