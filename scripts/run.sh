#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in every format of this platform
# and lists the bundles that were built.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$LUMIVANE_BUILD" --target Lumivane_All --parallel "$(nproc)"

artefacts="$LUMIVANE_BUILD/src/Lumivane_artefacts/Release"
echo "Built plug-ins:"
echo "  VST3:       $artefacts/VST3/Lumivane.vst3"
echo "  LV2:        $artefacts/LV2/Lumivane.lv2"
echo "  Standalone: $artefacts/Standalone/Lumivane"
ls -d "$artefacts/VST3/Lumivane.vst3" "$artefacts/LV2/Lumivane.lv2" "$artefacts/Standalone/Lumivane" > /dev/null
