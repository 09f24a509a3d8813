#!/usr/bin/env bash
# A write the headless host cannot finish (a file size limit, as on a full disk)
# is reported with a failing exit status, and the file it was to replace stays as
# it was, with nothing left beside it.
set -euo pipefail

host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$host" --bars 2 --save-state state.bin --output out.mid > /dev/null

failures=0

# option, file, file size limit in KB (the earlier state is about 5 KB)
while read -r option file limit; do
    cp "$file" before
    status=0
    # The signal the system sends past the limit is ignored, so the write fails
    # with an error instead of ending the program. The output goes through a pipe,
    # which the limit does not apply to.
    output=$( ( trap '' XFSZ; ulimit -f "$limit"; exec "$host" --bars 2 --output other.mid "$option" "$file" 2>&1 ) ) || status=$?

    problem=""
    [ "$status" -ne 0 ] || problem="exit status 0"
    grep -q "cannot write" <<< "$output" || problem="$problem; no failure reported"
    ! grep -q "wrote the saved state" <<< "$output" || problem="$problem; reported as written"
    cmp -s before "$file" || problem="$problem; the earlier file changed"
    leftovers=$(ls -A | grep -v -x -e state.bin -e out.mid -e other.mid -e before || true)
    [ -z "$leftovers" ] || problem="$problem; left beside it: $leftovers"

    if [ -n "$problem" ]; then
        echo "FAIL $option $file under ulimit -f $limit: $problem"
        echo "$output" | tail -3
        failures=$((failures + 1))
    else
        echo "ok   $option $file under ulimit -f $limit: $(grep "cannot write" <<< "$output")"
    fi
done <<'CASES'
--save-state state.bin 2
--save-state state.bin 0
--output out.mid 0
CASES

[ "$failures" -eq 0 ]
