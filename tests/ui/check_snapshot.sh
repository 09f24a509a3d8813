#!/usr/bin/env bash
# The snapshot tool, run without an X server, writes the gallery as a PNG at the
# scale asked for, draws the editor window's pages through the window itself (784 x
# 580 at scale 1, 1568 x 1160 at scale 2), the home page in both destinations and
# views, the home page a saved state opens on, the shell with each drop-down menu
# open, the same pictures in two runs, and refuses a state file that does not exist.
#
#   check_snapshot.sh LUMIVANE_SNAPSHOT [SCALES]
#
# SCALES lists the scales drawn, "2 1" unless given; scale 1 is always drawn.
set -euo pipefail

tool=$1
scales=${2:-2 1}

# Without an X server: a display number that no server takes. With DISPLAY unset
# the X library tries :0, where another test's server may come and go mid-run.
noDisplay() { env DISPLAY=:4999 "$@"; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

[[ " $scales " == *" 1 "* ]] || scales="$scales 1"

for scale in $scales; do
    noDisplay "$tool" --out "$out/$scale" --scale "$scale" > /dev/null
done

[ -s "$out/1/gallery.png" ] || { echo "no gallery written" >&2; exit 1; }

# The PNG signature, then the header's width and height (big-endian).
python3 - "$out" <<'PY'
import os, struct, sys

def size(path):
    data = open(path, 'rb').read(24)
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is not a PNG'
    return struct.unpack('>II', data[16:24])

out = sys.argv[1]
width, height = size(out + '/1/gallery.png')
assert width >= 600 and height >= 400, (width, height)
print('gallery', width, 'x', height)

# The editor window's pages, drawn through the window at each scale drawn.
for scale in (1, 2):
    if not os.path.isdir(f'{out}/{scale}'):
        continue
    if scale == 2:
        width, height = size(out + '/2/gallery.png')
        assert width >= 1200 and height >= 800, (width, height)
    for page in ('shell-start-page', 'shell-home-page'):
        assert size(f'{out}/{scale}/{page}.png') == (784 * scale, 580 * scale), (page, scale)
        print(page, 784 * scale, 'x', 580 * scale)

# The editor shell with each box's menu open, the scale page's among them.
menus = sorted(name for name in os.listdir(out + '/1') if name.startswith('menu-'))
assert 'menu-scale.png' in menus and len(menus) >= 10, menus
print(len(menus), 'menus')
PY

if noDisplay "$tool" --out "$out" --state "$out/no-such-state" 2> /dev/null; then
    echo "a missing state file was accepted" >&2
    exit 1
fi

for view in home-midi-home-view home-midi-module-page home-sibling-home-view home-sibling-module-page \
    home-midi-home-view-playing home-midi-home-view-recording home-midi-home-view-settings \
    home-sibling-home-view-looper-directions home-sibling-home-view-glide home-sibling-home-view-settings \
    editor-step-midi-home-view editor-step-midi-module-page editor-step-sibling-looper-positions \
    editor-shift-3-loopers editor-shift-7-loopers editor-midi-3-loopers editor-midi-7-loopers \
    sheet-rearrange-mid-drag sheet-looper-directions-3-loopers sheet-looper-directions-7-loopers sheet-glide \
    presets-stock-midi-output presets-user-saltmere-picked presets-name-entry parameters-sheet \
    sheet-picker-chain sheet-picker-single sheet-role-generate sheet-role-modify sheet-role-branch sheet-role-beat \
    sheet-progression-time sheet-progression-note \
    editor-beat-euclidean-page editor-beat-morph-locks editor-beat-note-length-lane editor-beat-home-view \
    editor-timing-swing-page editor-timing-humanize-page editor-timing-custom-9-steps editor-timing-home-view \
    editor-probability-module-page editor-probability-home-view editor-chord-defaults editor-chord-fading \
    editor-channel-defaults editor-channel-fading editor-limiter-range-40-96 \
    editor-morph-midi-home-view editor-morph-midi-8-stages editor-morph-midi-16-stages editor-morph-midi-stage-lane \
    editor-morph-sibling-looper-positions \
    editor-weight-home-view editor-weight-module-page editor-weight-stage-lane \
    editor-sum-home-view editor-sum-module-page editor-sum-stage-lane \
    editor-brownian-module-page editor-brownian-home-view \
    settings-midi-output-transport settings-midi-output-midi-messages settings-sibling-transport; do
    [ -s "$out/1/$view.png" ] || { echo "no $view written" >&2; exit 1; }
done

# A state saved by the headless host after playing a factory preset.
headless=$(dirname "$tool")/lumivane_headless
noDisplay "$headless" --preset "Implied Chord Progression" --bars 1 --output "$out/played.mid" --save-state "$out/state.bin" > /dev/null
noDisplay "$tool" --out "$out" --state "$out/state.bin" > /dev/null
[ -s "$out/home-state.png" ] || { echo "no home-state written" >&2; exit 1; }

# That second run at scale 1 drew every other picture again: byte for byte the same,
# whatever the machine's load (the scenes' time passes by their ticks alone).
for picture in "$out"/1/*.png; do
    cmp -s "$picture" "$out/$(basename "$picture")" || { echo "$(basename "$picture") differs between two runs" >&2; exit 1; }
done
