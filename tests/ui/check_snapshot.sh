#!/usr/bin/env bash
# The snapshot tool, run without an X server, writes the gallery as a PNG at the
# scale asked for, and refuses a state file that does not exist.
#
#   check_snapshot.sh LUMIVANE_SNAPSHOT
set -euo pipefail

tool=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Without DISPLAY the framework opens display :0, which can be another test's X
# server that ends mid-run; a display that never exists keeps the tool off them all.
DISPLAY=:65535 "$tool" --out "$out" --scale 2
png="$out/gallery.png"
[ -s "$png" ] || { echo "no gallery written" >&2; exit 1; }

# The PNG signature, then the header's width and height (big-endian).
python3 - "$png" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', data[16:24])
assert width >= 1200 and height >= 800, (width, height)
print('gallery', width, 'x', height)
PY

if "$tool" --out "$out" --state "$out/no-such-state" 2> /dev/null; then
    echo "a missing state file was accepted" >&2
    exit 1
fi
