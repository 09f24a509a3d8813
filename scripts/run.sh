#!/usr/bin/env bash
# Installs what building and playing need (only what is missing; no test tool),
# builds the plug-in in every format of this platform and the headless host (no
# test target), then plays the factory preset "Random Chord Extensions" for four
# bars, fed a melody and triads in C major (build/lumivane-demo-input.mid): the
# preset builds a chord in the scale on each note it receives (a Chord module)
# and leaves out some of its notes at random (a Probability module). The input and
# output notes are printed, and the output is written to build/lumivane-demo.mid.
# Options given replace the demo's preset and input (see --help). LUMIVANE_JOBS
# bounds the build's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMIVANE_SETUP_FOR=run source "$root/scripts/setup.sh"

cmake --build "$LUMIVANE_BUILD" --parallel "${LUMIVANE_JOBS:-$(nproc)}" --target Lumivane_All lumivane_headless

artefacts="$LUMIVANE_BUILD/src/Lumivane_artefacts/Release"
echo "Built plug-ins:"
for bundle in "VST3/Lumivane.vst3" "LV2/Lumivane.lv2" "Standalone/Lumivane"; do
    ls -d "$artefacts/$bundle" > /dev/null
    echo "  $artefacts/$bundle"
done

if [ $# -eq 0 ]; then
    input="$LUMIVANE_BUILD/lumivane-demo-input.mid"
    /usr/bin/python3 "$root/scripts/make-demo-input.py" "$input"
    set -- --preset "Random Chord Extensions" --input "$input"
fi

echo
"$LUMIVANE_BUILD/tools/lumivane_headless" --bars 4 --bpm 120 --output "$LUMIVANE_BUILD/lumivane-demo.mid" "$@"
