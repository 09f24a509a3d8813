#!/usr/bin/env bash
# The snapshot tool, run without an X server, writes the gallery as a PNG at the
# scale asked for, draws the editor window's pages through the window itself (784 x
# 580 at scale 1, 1568 x 1160 at scale 2), and refuses a state file that does not
# exist.
#
#   check_snapshot.sh LUMIVANE_SNAPSHOT
set -euo pipefail

tool=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# No X server at all: without DISPLAY the framework tries ":0.0", which may be the
# server of a test running beside this one, and which ends the tool when that
# server goes away. A display name that names no server keeps it away from all.
DISPLAY=none "$tool" --out "$out/2" --scale 2 > /dev/null
DISPLAY=none "$tool" --out "$out/1" --scale 1 > /dev/null
[ -s "$out/2/gallery.png" ] || { echo "no gallery written" >&2; exit 1; }

# The PNG signature, then the header's width and height (big-endian).
python3 - "$out" <<'PY'
import struct, sys

def size(path):
    data = open(path, 'rb').read(24)
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is not a PNG'
    return struct.unpack('>II', data[16:24])

out = sys.argv[1]
width, height = size(out + '/2/gallery.png')
assert width >= 1200 and height >= 800, (width, height)
print('gallery', width, 'x', height)

# The editor window's pages, drawn through the window at either scale.
for page in ('shell-start-page', 'shell-home-page'):
    assert size(f'{out}/1/{page}.png') == (784, 580), (page, size(f'{out}/1/{page}.png'))
    assert size(f'{out}/2/{page}.png') == (1568, 1160), (page, size(f'{out}/2/{page}.png'))
    print(page, '784 x 580 and 1568 x 1160')
PY

if "$tool" --out "$out" --state "$out/no-such-state" 2> /dev/null; then
    echo "a missing state file was accepted" >&2
    exit 1
fi
