#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the
# CTest suite, then, each in a build of its own, the model's tests again in Debug
# with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/asan.sh), and
# (each for a bounded time) the libFuzzer harnesses and the ThreadSanitizer
# stress test.
#
#   LUMIVANE_FUZZ_SECONDS   seconds per fuzz harness (default 8)
#   LUMIVANE_TSAN_SECONDS   seconds of the thread stress test (default 15)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"

cmake --build "$LUMIVANE_BUILD" --parallel "$(nproc)"
ctest --test-dir "$LUMIVANE_BUILD" --output-on-failure --parallel "$(nproc)" "$@"

# The gallery is drawn and checked in the Release build above; under the sanitizers
# its scenes are the components the editor's tests drive, and drawing every one
# twice more would take about a twentieth of the whole command's processor time.
LUMIVANE_JOBS="$(nproc)" bash "$root/scripts/asan.sh" -E '^Snapshot\.WritesTheGallery$'

if [ -f "$root/scripts/fuzz.sh" ]; then
    bash "$root/scripts/fuzz.sh" "${LUMIVANE_FUZZ_SECONDS:-8}"
fi

LUMIVANE_JOBS="$(nproc)" bash "$root/scripts/tsan.sh" "${LUMIVANE_TSAN_SECONDS:-15}"
