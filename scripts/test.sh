#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

cmake --build "$LUMIVANE_BUILD" --parallel "$(nproc)"
ctest --test-dir "$LUMIVANE_BUILD" --output-on-failure --parallel "$(nproc)" "$@"
