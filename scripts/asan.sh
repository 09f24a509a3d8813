#!/usr/bin/env bash
# Builds the test executables and the plug-in formats in Debug with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan (clang, JUCE
# included; scripts/sanitizer-build.sh) and runs the tests through CTest. The fuzz
# harnesses share the build, which scripts/fuzz.sh builds them in. The build is
# Debug (the code under test at -O1) so that JUCE's assertions and its leak
# detector run: the tests' main fails a test that hits an assertion, and a leak
# reported as the program ends fails the run.
# Fails on any sanitizer report, assertion, leak or failed test.
#
# Every test the build holds is run: the model's tests, the editor's (under an X
# server of their own, as in the Release build), the headless host's, and any test
# executable added to tests/ later (its main calls failOnJuceAssertions()
# from tests/support/JuceAssertions.h, as tests/TestMain.cpp does), and the tests
# of the formats whose hosts are built here: the LV2 host on lilv, which loads the
# LV2 and the VST3, and the Standalone program's. Not in this build: the hosts
# built without the sanitizers (Ardour, jalv), which cannot load modules that
# call into the sanitizers' runtime, the tests in JUCE's own hosting
# (tests/hosting/CMakeLists.txt), and the thread stress test, which has its own
# ThreadSanitizer build (scripts/tsan.sh). No test is shortened: none is slow
# enough to need it.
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

# Stack use after return is not looked for by default: its stand-in stacks made the
# tests take a third more processor time, about four minutes. ASAN_OPTIONS given to
# the script come last and win: detect_stack_use_after_return=1 looks for it.
export ASAN_OPTIONS="suppressions=$root/tests/asan.supp:detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
