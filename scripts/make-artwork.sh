#!/usr/bin/env bash
# Builds the artwork generator and draws the editor's pictures into
# resources/artwork, where they are committed and embedded from.
#
#   bash scripts/make-artwork.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMIVANE_BUILD:-$root/build}

cmake --build "$build" --target lumivane_artwork
"$build/resources/lumivane_artwork" --out "$root/resources/artwork" \
    --font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
