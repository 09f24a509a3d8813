#!/usr/bin/env bash
# A third-party LV2 host: jalv.gtk3, on a private JACK server with the dummy
# driver, loads the built LV2 and shows its editor through suil. The editor's
# window is one of the seven scale steps of 784 x 580, and jalv (asked to close its
# window) and the JACK server both end with exit status 0.
#
#   jalv_test.sh LV2_BUNDLE PLUGIN_URI
#
# Skipped (exit status 77) where jalv or JACK is not installed.
set -euo pipefail

for tool in jalv.gtk3 jackd jack_wait xdotool xwininfo; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

# LV2 hosts look for bundles in the folders on LV2_PATH.
lv2_folder=$(cd "$1/.." && pwd)
uri=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
jack_pid=""
jalv_pid=""
cleanup()
{
    for pid in $jalv_pid $jack_pid; do
        kill -KILL "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Ends a program started here and gives its exit status; 124 when it did not end.
finish()
{
    local pid=$1
    timeout 20 tail --pid="$pid" -f /dev/null || return 124
    local status=0
    wait "$pid" || status=$?
    return "$status"
}

export HOME=$work
export LUMIVANE_UPDATE_HOST=none
export JACK_DEFAULT_SERVER="lumivane-test-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 > "$work/jackd.log" 2>&1 &
jack_pid=$!
timeout 20 jack_wait -s "$JACK_DEFAULT_SERVER" -w > /dev/null 2>&1 || {
    echo "the JACK server did not start" >&2
    cat "$work/jackd.log" >&2
    exit 1
}

LV2_PATH=$lv2_folder jalv.gtk3 --jack-name lumivane-test "$uri" > "$work/jalv.log" 2>&1 &
jalv_pid=$!

# Waits for the window while jalv runs, for 30 seconds at most.
window=""
for _ in $(seq 30); do
    kill -0 "$jalv_pid" 2> /dev/null || break
    window=$(timeout 1 xdotool search --sync --onlyvisible --pid "$jalv_pid" --name '^Lumivane$' | head -n 1) && break
done
if [ -z "$window" ]; then
    echo "jalv showed no Lumivane window" >&2
    cat "$work/jalv.log" >&2
    exit 1
fi

# The plug-in's own window is the innermost one inside jalv's: wait until it is
# there, then read its size.
size=""
for _ in $(seq 100); do
    size=$(xwininfo -tree -id "$window" | awk '
        / [0-9]+x[0-9]+[+-]/ {
            match($0, /^ */); depth = RLENGTH
            for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, a, /[+-]/); geometry = a[1] }
            if (depth > deepest) { deepest = depth; found = geometry }
        }
        END { print found }')
    [ -n "$size" ] && [ "$size" != "1x1" ] && break
    timeout 0.1 xdotool search --sync --pid "$jalv_pid" --name '^Lumivane$' > /dev/null 2>&1 || true
done
echo "editor window: $size"

case "$size" in
    392x290|588x435|784x580|980x725|1176x870|1372x1015|1568x1160) ;;
    *) echo "the editor's window is $size, not a scale step of 784 x 580" >&2; cat "$work/jalv.log" >&2; exit 1 ;;
esac

python3 "$here/close_window.py" "$window"
status=0
finish "$jalv_pid" || status=$?
jalv_pid=""
[ "$status" -eq 0 ] || { echo "jalv ended with status $status" >&2; cat "$work/jalv.log" >&2; exit 1; }

kill -TERM "$jack_pid"
status=0
finish "$jack_pid" || status=$?
jack_pid=""
[ "$status" -eq 0 ] || { echo "the JACK server ended with status $status" >&2; cat "$work/jackd.log" >&2; exit 1; }
