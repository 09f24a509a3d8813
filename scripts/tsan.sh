#!/usr/bin/env bash
# Builds the model and the thread stress test with ThreadSanitizer in build-tsan
# and runs the stress test for a bounded time (default 25 seconds). Fails on any
# ThreadSanitizer report, a failed check or a deadlock.
#   scripts/tsan.sh [seconds]
set -euo pipefail

seconds=${1:-25}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMIVANE_TSAN_BUILD:-$root/build-tsan}
jobs=${LUMIVANE_JOBS:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_TSAN=ON -DLUMIVANE_BUILD_PLUGIN=OFF > /dev/null
cmake --build "$build" --target lumivane_stress_tests --parallel "$jobs"

log="$build/tsan-stress.log"
status=0
# Address-space randomisation can clash with the sanitizer's fixed memory layout.
launcher=()
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
    launcher=(setarch "$(uname -m)" -R)
fi

# The editor shells of the run open the framework's desktop, which connects to an X
# server: one of the run's own, as for the editor's tests, never whatever display
# happens to be running.
LUMIVANE_STRESS_SECONDS="$seconds" \
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${launcher[@]}" bash "$root/tests/ui/run_with_xvfb.sh" "$build/tests/stress/lumivane_stress_tests" 2>&1 | tee "$log" || status=$?

reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)

if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    echo "TSan stress run failed: exit status $status, $reports ThreadSanitizer reports (log: $log)" >&2
    exit 1
fi

echo "TSan stress run passed: no ThreadSanitizer report in $seconds s"
