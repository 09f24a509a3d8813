#!/usr/bin/env bash
# Measures Lumivane's Chord beside x42's MIDI Chord (Debian's x42-plugins) in a
# real LV2 host: installs x42-plugins and lilv's development files if missing, does
# the build's set-up (scripts/setup.sh), builds the LV2 plug-in, the headless host
# and bench/Lv2ChordCost.cpp, makes Lumivane's two states with the headless host
# (a chain of one Chord module with its defaults, and MIDI through) and runs the
# bench pinned to one core. The bench alternates the plug-ins over its rounds and
# prints, for 8 and 64 events a block, random and in note pairs, each chord
# plug-in's time per block above its own MIDI-through floor, the notes it wrote per
# block and that time per note written (README.md, "The Chord in an LV2 host,
# beside x42's harmoniser").
#
#   scripts/chord_cost.sh [bench options: --rounds N --blocks N --warmup N --seed N]
#
# LUMIVANE_CORE chooses the core (default: the last one).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

LUMIVANE_EXTRA_PACKAGES="x42-plugins liblilv-dev" source "$root/scripts/setup.sh"
cmake --build "$LUMIVANE_BUILD" --parallel 4 --target Lumivane_LV2 lumivane_headless lumivane_lv2_chord_cost

states="$LUMIVANE_BUILD/chord-cost"
headless="$LUMIVANE_BUILD/tools/lumivane_headless"
mkdir -p "$states"

"$headless" --preset init --bars 1 --output "$states/init.mid" --save-state "$states/init.state" > /dev/null
/usr/bin/python3 "$root/scripts/make-chord-cost-states.py" "$states/init.state" "$states/chord-edit.state" "$states/thru.state"

# The headless host plays the edited state and saves it whole, as the plug-in
# saves a Chord module the user has added.
chain=$("$headless" --state "$states/chord-edit.state" --bars 1 --output "$states/chord.mid" \
    --save-state "$states/chord.state" | grep '^Chain:')
if [ "$chain" != "Chain: Chord (generates)" ]; then
    echo "chord_cost.sh: the Chord state plays \"$chain\", not one Chord module" >&2
    exit 1
fi

core=${LUMIVANE_CORE:-$(($(nproc) - 1))}
echo "Pinned to core $core"
LV2_PATH="$LUMIVANE_BUILD/src/Lumivane_artefacts/Release/LV2:/usr/lib/lv2" \
    taskset -c "$core" "$LUMIVANE_BUILD/bench/lumivane_lv2_chord_cost" \
    --floor-state "$states/thru.state" --chord-state "$states/chord.state" "$@"
