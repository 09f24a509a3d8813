#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the
# CTest suite, then, each in a build of its own, the model's tests again in Debug
# with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/asan.sh), and
# (each for a bounded time) the libFuzzer harnesses and the ThreadSanitizer
# stress test.
#
#   LUMIVANE_FUZZ_SECONDS   seconds per fuzz harness (default 15)
#   LUMIVANE_TSAN_SECONDS   seconds of the thread stress test (default 25)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"

cmake --build "$LUMIVANE_BUILD" --parallel "$(nproc)"
ctest --test-dir "$LUMIVANE_BUILD" --output-on-failure --parallel "$(nproc)" "$@"

LUMIVANE_JOBS="$(nproc)" bash "$root/scripts/asan.sh"

if [ -f "$root/scripts/fuzz.sh" ]; then
    bash "$root/scripts/fuzz.sh" "${LUMIVANE_FUZZ_SECONDS:-15}"
fi

LUMIVANE_JOBS="$(nproc)" bash "$root/scripts/tsan.sh" "${LUMIVANE_TSAN_SECONDS:-25}"
