#!/usr/bin/env bash
# The Standalone program starts under this X server on a state that the headless
# host saved with the chain playing to MIDI output, shows its window with the
# editor at 784 x 580 on the home page, and ends with exit status 0 when its
# window is asked to close. Its settings go to a HOME of its own, where the
# framework's standalone holder finds the state it restores: the base-64
# "filterState" value of ~/.config/Lumivane.settings. With no sound card the
# program never prepares the processor, so only the window is checked.
#
#   standalone_test.sh LUMIVANE_STANDALONE LUMIVANE_HEADLESS
set -euo pipefail

program=$1
headless=$2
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

"$headless" --preset "Implied Chord Progression" --bars 1 --output "$home/played.mid" \
    --save-state "$home/state.bin" > "$home/headless.log" 2>&1 || {
    echo "the headless host saved no state" >&2
    cat "$home/headless.log" >&2
    exit 1
}

# The settings file as the framework's PropertiesFile writes it, the state in the
# framework's own base 64 (MemoryBlock::toBase64Encoding: the size, a dot, then six
# bits a character, least significant first).
mkdir -p "$home/.config"
python3 - "$home/state.bin" "$home/.config/Lumivane.settings" <<'PY'
import sys
from xml.sax.saxutils import quoteattr

data = open(sys.argv[1], 'rb').read()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, 'little')
text = str(len(data)) + "." + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))
with open(sys.argv[2], 'w') as settings:
    settings.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                   '  <VALUE name="filterState" val=%s/>\n</PROPERTIES>\n' % quoteattr(text))
PY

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

# The editor opens at 784 x 580; the window adds its border and the program's own
# bar above the editor.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window: ${WIDTH} x ${HEIGHT}"
if [ "$WIDTH" -lt 784 ] || [ "$WIDTH" -gt 800 ] || [ "$HEIGHT" -lt 580 ] || [ "$HEIGHT" -gt 640 ]; then
    echo "the window does not hold the editor at 784 x 580" >&2
    exit 1
fi

# The editor sits on the window's bottom border, as wide as the side borders.
border=$(((WIDTH - 784) / 2))
left=$border
top=$((HEIGHT - border - 580))

# The page is drawn soon after the window shows: waits for it, for 10 seconds at most.
if ! python3 "$here/shows_home_page.py" "$window" "$left" "$top" 10; then
    echo "the window does not show the home page" >&2
    cat "$home/output.log" >&2
    exit 1
fi

# Asks the window on screen to close; where the program has not ended 8 seconds
# later, asks again, as a user would click again, up to three times: under the
# sanitizers at a load of 20, 1 run in 8 saw the first request go unanswered.
status=0
ended=""
for attempt in 1 2 3; do
    if [ "$attempt" -gt 1 ]; then
        echo "the program had not ended 8 seconds after close request $((attempt - 1)): asking again" >&2
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Lumivane$' 2> /dev/null | head -n 1) || true
        [ -n "$window" ] || break
    fi
    python3 "$here/close_window.py" "$window"
    if timeout 8 tail --pid="$pid" -f /dev/null; then
        ended=yes
        break
    fi
done
[ -n "$ended" ] || ! kill -0 "$pid" 2> /dev/null || { echo "the program did not end" >&2; exit 1; }
wait "$pid" || status=$?
pid=""

if [ "$status" -ne 0 ]; then
    echo "the program ended with status $status" >&2
    cat "$home/output.log" >&2
    exit 1
fi
