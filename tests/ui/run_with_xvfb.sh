#!/usr/bin/env bash
# Runs a program under an X server of its own: Xvfb chooses a free display number
# itself (-displayfd) and writes it here, so any number of these can start at once.
# The server ends with the program; the program's exit status is the result.
# LUMIVANE_XVFB_SCREEN sets the screen's size and depth (1280x1024x24 unless set);
# LUMIVANE_XVFB_BARE=1 leaves the server as it starts, without the atoms a window
# manager makes (as on a build machine without one).
#
#   [LUMIVANE_XVFB_SCREEN=WIDTHxHEIGHTxDEPTH] [LUMIVANE_XVFB_BARE=1] run_with_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

screen=${LUMIVANE_XVFB_SCREEN:-1280x1024x24}
if ! [[ $screen =~ ^[0-9]+x[0-9]+x[0-9]+$ ]]; then
    echo "LUMIVANE_XVFB_SCREEN is not WIDTHxHEIGHTxDEPTH: $screen" >&2
    exit 2
fi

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
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!

if ! read -r -t 30 number < "$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$number"

# A bare X server has none of the atoms a window manager makes, and the framework
# sets a window's protocols through WM_PROTOCOLS without checking that it exists:
# the server refuses the request and the program ends. Made here once; atoms last as
# long as the server (-noreset keeps it from resetting between clients).
[ "${LUMIVANE_XVFB_BARE:-0}" = 1 ] || python3 - <<'PY'
import ctypes
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit("cannot open the X display")
for name in ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
             "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE"):
    x11.XInternAtom(display, name.encode(), 0)
x11.XCloseDisplay(display)
PY

"$@"
