#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the
# CTest suite, then, each in a build of its own, the model's and the editor's
# tests again in Debug with AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/asan.sh), the libFuzzer harnesses, built in that same sanitizer build
# (scripts/fuzz.sh), and the ThreadSanitizer stress test (scripts/tsan.sh), the
# last two each for a bounded time. Each stage says its wall time and processor time (user + sys of
# every process it ran) as it ends, and a table of them all closes the run.
#
#   LUMIVANE_FUZZ_SECONDS   seconds per fuzz harness (default 8)
#   LUMIVANE_TSAN_SECONDS   seconds of the thread stress test (default 15)
#   LUMIVANE_JOBS           parallel jobs of the builds and tests (default: every core)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LUMIVANE_JOBS:-$(nproc)}

# The wall clock and the processor time (user + sys) of every child process waited
# for so far, in taken_wall and taken_cpu (seconds). Bash's `times` runs in this
# shell: in a command substitution it would count only the subshell's children.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
take_times() {
    times > "$times_file"
    taken_wall=$(date +%s.%N)
    taken_cpu=$(awk 'NR == 2 { split ($1, user, /[ms]/); split ($2, sys, /[ms]/); print user[1] * 60 + user[2] + sys[1] * 60 + sys[2] }' "$times_file")
}

summary=()

# Prints a stage's times since the ones taken as it started, and keeps them for the
# table at the end.
record() {
    local name=$1 wall0=$2 cpu0=$3 note=${4:-}
    take_times
    local line
    line=$(awk -v name="$name" -v wall="$taken_wall" -v wall0="$wall0" -v cpu="$taken_cpu" -v cpu0="$cpu0" -v note="$note" 'BEGIN {
        wall -= wall0; cpu -= cpu0
        printf "%-28s %4d:%02d wall %6d:%02d processor%s", name, wall / 60, wall % 60, cpu / 60, cpu % 60, note }')
    summary+=("$line")
    echo "== $line"
}

print_summary() {
    echo
    echo "Each stage's wall time and processor time (user + sys of its processes), minutes:seconds:"
    printf '%s\n' "${summary[@]}"
}

# Runs one stage, a single command, and says its times; a stage that fails ends the
# run with its status, after the times so far.
stage() {
    local name=$1
    shift
    take_times
    local wall0=$taken_wall cpu0=$taken_cpu status=0
    "$@" || status=$?

    if [ "$status" -eq 0 ]; then
        record "$name" "$wall0" "$cpu0"
    else
        record "$name" "$wall0" "$cpu0" "  (failed, status $status)"
        print_summary
        exit "$status"
    fi
}

take_times
started=$taken_wall
source "$root/scripts/setup.sh"
record "Set-up" "$started" 0

stage "Release build" cmake --build "$LUMIVANE_BUILD" --parallel "$jobs"
stage "CTest suite" ctest --test-dir "$LUMIVANE_BUILD" --output-on-failure --parallel "$jobs" "$@"

# The gallery is drawn and checked in the Release build above; under the sanitizers
# its scenes are the components the editor's tests drive, and drawing every one
# twice more would take about a twentieth of the whole command's processor time.
stage "ASan/UBSan build, tests" env LUMIVANE_JOBS="$jobs" bash "$root/scripts/asan.sh" -E '^Snapshot\.WritesTheGallery$'

if [ -f "$root/scripts/fuzz.sh" ]; then
    stage "Fuzz harnesses" env LUMIVANE_JOBS="$jobs" bash "$root/scripts/fuzz.sh" "${LUMIVANE_FUZZ_SECONDS:-8}"
fi

stage "TSan build, stress test" env LUMIVANE_JOBS="$jobs" bash "$root/scripts/tsan.sh" "${LUMIVANE_TSAN_SECONDS:-15}"

record Total "$started" 0
print_summary
