#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ in the sanitizer build (build-asan:
# clang, Debug, AddressSanitizer and UndefinedBehaviorSanitizer, JUCE included;
# scripts/sanitizer-build.sh), where the tests of scripts/asan.sh are built too,
# then runs every harness for a bounded time from its seeds in
# fuzz/corpus/<harness>. Fails on any crash, failed check, leak, time-out or
# sanitizer report, and prints each harness's executions.
#
#   scripts/fuzz.sh [seconds-per-harness]   run every harness (default 20 s each)
#   scripts/fuzz.sh --write-seeds           write the seeds again from the code's own output
#
# LUMIVANE_FUZZ_JOBS limits the build's parallel jobs and the number of harnesses
# run side by side (default: LUMIVANE_JOBS or every core for the build, one
# harness at a time); the results are printed in the harnesses' order either way.
# Inputs a run finds are kept in build-asan/fuzz/corpus and start the next run; an
# input that fails is written to build-asan/fuzz/artifacts/<harness>/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LUMIVANE_FUZZ_JOBS:-${LUMIVANE_JOBS:-$(nproc)}}

LUMIVANE_SETUP_CONFIGURE=0 source "$root/scripts/setup.sh"

source "$root/scripts/sanitizer-build.sh"
cmake --build "$sanitizer_build" --target lumivane_fuzzers --parallel "$jobs"
build=$sanitizer_build/fuzz

harnesses=()
for source in "$root"/fuzz/*Fuzzer.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
done

if [ "${1:-}" = "--write-seeds" ]; then
    for harness in "${harnesses[@]}"; do
        echo -n "$harness: "
        "$build/$harness" -write_seeds="$root/fuzz/corpus/$harness"
    done
    exit 0
fi

seconds=${1:-20}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
# The one check the framework's code only reports (fuzz/CMakeLists.txt) is passed over there.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan.supp

failed=0
running=${LUMIVANE_FUZZ_JOBS:-1}

# One harness, its result written to its log folder: "<executions> <passed|FAILED>".
run_harness() {
    local harness=$1
    local work="$build/corpus/$harness"
    local artifacts="$build/artifacts/$harness/"
    local log="$build/logs/$harness.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")" "$root/fuzz/corpus/$harness"

    local result=passed
    if ! "$build/$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$root/fuzz/corpus/$harness" > "$log" 2>&1; then
        result=FAILED
    elif grep -qE 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|FUZZ CHECK FAILED' "$log"; then
        result=FAILED
    fi

    local executions
    executions=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{ print $2 }' | tail -n 1 || true)
    echo "${executions:-?} $result" > "$log.result"
}

mkdir -p "$build/logs"
for harness in "${harnesses[@]}"; do
    rm -f "$build/logs/$harness.log.result"
    while [ "$(jobs -rp | wc -l)" -ge "$running" ]; do
        wait -n || true
    done
    run_harness "$harness" &
done
wait

printf '%-28s %12s %10s  %s\n' "harness" "executions" "a second" "result"

for harness in "${harnesses[@]}"; do
    log="$build/logs/$harness.log"
    artifacts="$build/artifacts/$harness/"
    read -r executions result < "$log.result" || { executions='?'; result=FAILED; }
    rate='?'
    if [ "$executions" != '?' ]; then
        rate=$(( executions / seconds ))
    fi
    printf '%-28s %12s %10s  %s\n' "$harness" "$executions" "$rate" "$result"

    if [ "$result" = FAILED ]; then
        failed=1
        tail -n 40 "$log" | sed 's/^/    /'
        echo "    log: $log"
        ls "$artifacts" | sed "s|^|    input: $artifacts|"
    fi
done

exit $failed
