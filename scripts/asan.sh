#!/usr/bin/env bash
# Builds the test executables in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan (clang, JUCE included, no plug-in
# format; scripts/sanitizer-build.sh) and runs them through CTest. The fuzz
# harnesses share the build, which scripts/fuzz.sh builds them in. The build is
# Debug (the code under test at -O1) so that JUCE's assertions and its leak
# detector run: the tests' main fails a test that hits an assertion, and a leak
# reported as the program ends fails the run.
# Fails on any sanitizer report, assertion, leak or failed test.
#
# Every test the build holds is run: the model's tests, the editor's (under an X
# server of their own, as in the Release build), the headless host's, and any test
# executable added to tests/ later (its main calls failOnJuceAssertions()
# from tests/support/JuceAssertions.h, as tests/TestMain.cpp does). Not in this
# build: the plug-in formats and the hosting tests that load them, and the thread
# stress test, which has its own ThreadSanitizer build (scripts/tsan.sh). No test
# is skipped or shortened: none is slow enough to need it.
#
#   scripts/asan.sh [ctest arguments]
#
# LUMIVANE_JOBS limits the build's and the tests' parallel jobs (default 3).
# Warnings are left to the g++ Release build, which LUMIVANE_WERROR=ON fails on
# any.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LUMIVANE_JOBS:-3}

source "$root/scripts/sanitizer-build.sh"
build=$sanitizer_build
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="suppressions=$root/tests/asan.supp:detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
