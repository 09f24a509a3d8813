#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in every format of this platform and
# the headless host, then plays the default MIDI-output chain for four bars: the
# notes are printed and written to build/lumivane-demo.mid.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$LUMIVANE_BUILD" --parallel "$(nproc)"

artefacts="$LUMIVANE_BUILD/src/Lumivane_artefacts/Release"
echo "Built plug-ins:"
for bundle in "VST3/Lumivane.vst3" "LV2/Lumivane.lv2" "Standalone/Lumivane"; do
    ls -d "$artefacts/$bundle" > /dev/null
    echo "  $artefacts/$bundle"
done

echo
"$LUMIVANE_BUILD/tools/lumivane_headless" --bars 4 --bpm 120 --output "$LUMIVANE_BUILD/lumivane-demo.mid" "$@"
