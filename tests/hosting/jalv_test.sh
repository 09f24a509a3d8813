#!/usr/bin/env bash
# A third-party LV2 host: jalv.gtk3, on a private JACK server with the dummy
# driver, loads the built LV2 and shows its editor through suil. The editor's
# window opens at a scale step of 784 x 580. Its corner grows the editor, and
# shrinks it again though jalv keeps its larger window; in jalv's window sized
# between the steps the whole editor shows on its backdrop, read from the screen;
# jalv (asked to close its window) and the JACK server both end with exit status 0.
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

fail()
{
    echo "$1" >&2
    cat "$work/jalv.log" >&2
    exit 1
}

# The plug-in's own window is the innermost one inside jalv's: wait until it is
# there, then read its size.
editor_window=""
size=""
for _ in $(seq 100); do
    read -r editor_window size < <(xwininfo -tree -id "$window" | awk '
        / [0-9]+x[0-9]+[+-]/ {
            match($0, /^ */); depth = RLENGTH
            for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, a, /[+-]/); geometry = a[1] }
            if (depth > deepest) { deepest = depth; found = $1 " " geometry }
        }
        END { print found }')
    [ -n "$size" ] && [ "$size" != "1x1" ] && break
    timeout 0.1 xdotool search --sync --pid "$jalv_pid" --name '^Lumivane$' > /dev/null 2>&1 || true
done
echo "editor window: $size"

case "$size" in
    392x290|588x435|784x580|980x725|1176x870|1372x1015|1568x1160) ;;
    *) fail "the editor's window is $size, not a scale step of 784 x 580" ;;
esac

editor_size() { xwininfo -id "$editor_window" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }'; }

# Waits up to ten seconds for a command to succeed, trying it ten times a second.
wait_until()
{
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

has_size() { [ "$(editor_size)" = "$1" ]; }
wait_for_size() { wait_until has_size "$1"; }

shows_editor()
{
    python3 "$here/editor_in_window.py" "$editor_window" "$1" 10 || fail "at $(editor_size), the editor does not show whole at $1"
}

# Drags the editor's resize corner with the X pointer, by DX DY from its place in the
# window's bottom-right corner, until the command after them succeeds or ten drags
# missed: the window may still be on its way to the screen.
drag_corner()
{
    local dx=$1 dy=$2
    shift 2
    for _ in $(seq 10); do
        read -r x y w h < <(xwininfo -id "$editor_window" | awk '
            /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
            /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }')
        local from_x=$((x + w - 5)) from_y=$((y + h - 5))
        xdotool mousemove "$from_x" "$from_y" mousedown 1
        for step in 1 2 3 4 5 6 7 8; do
            xdotool mousemove $((from_x + dx * step / 8)) $((from_y + dy * step / 8))
        done
        xdotool mouseup 1
        wait_until "$@" && return 0
    done
    fail "dragging the corner by $dx,$dy: $* never held; the editor's window is $(editor_size)"
}

# The scale the plug-in saved, as the next editor opens at it.
saved_scale()
{
    find "$HOME" -name .config.user -exec sed -n 's/.*<windowSize attr="\([^"]*\)".*/\1/p' {} + | head -n 1
}

has_saved_scale() { [ "$(saved_scale)" = "$1" ]; }

# jalv's window's smallest size, as it asks a window manager for it, less its menu bar.
menu=$(( $(xwininfo -id "$window" | awk '/^  Height:/ { print $2 }') - ${size#*x} ))
jalv_minimum() { xprop -id "$window" WM_NORMAL_HINTS | awk -v menu="$menu" '/minimum size/ { print $(NF - 2) "x" $NF - menu }'; }
has_jalv_minimum() { [ "$(jalv_minimum)" = "$1" ]; }

# The musician sizes jalv's window (a window manager's resize, made here), and jalv
# sizes the plug-in's window to fit it: the editor shows the largest step up to the
# one chosen by its corner that fits, whole, centred on its backdrop.
size_jalv()
{
    xdotool windowsize "$window" "$1" $(( $2 + menu ))
    wait_for_size "$1x$2" || fail "in jalv's window for $1x$2 the editor's window is $(editor_size)"
}

# The corner grows the editor: jalv follows.
drag_corner 196 145 has_size 980x725
shows_editor 1.25

# The corner shrinks it to 1.0. jalv gives its larger window back (GTK never
# shrinks a window by itself): the editor keeps the step chosen, on its backdrop, and
# saves it; jalv's smallest size follows the editor, so its window can shrink.
drag_corner -196 -145 has_saved_scale 1.0
shows_editor 1.0
wait_until has_jalv_minimum 784x580 || fail "jalv's smallest size is $(jalv_minimum) and a menu bar, not 784x580"

for case in "1000 700" "900 600" "784 580"; do
    size_jalv $case
    shows_editor 1.0
done

# And on to 0.5, in the window of the 1.0 step, and in a window between the steps.
drag_corner -392 -290 has_saved_scale 0.5
shows_editor 0.5
wait_until has_jalv_minimum 392x290 || fail "jalv's smallest size is $(jalv_minimum) and a menu bar, not 392x290"

for case in "600 450" "392 290"; do
    size_jalv $case
    shows_editor 0.5
done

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
