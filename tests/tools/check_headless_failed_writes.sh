#!/usr/bin/env bash
# A write the headless host cannot finish (a file size limit, a full disk, a
# read-only one) is reported with a failing exit status and its reason, and the
# file it was to replace stays as it was, with nothing left beside it.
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

# A save killed mid-write (the file size limit's signal not ignored, as a crash)
# leaves its file beside the state; the next save of the state removes it.
( ( ulimit -f 2; exec "$host" --bars 2 --save-state state.bin > /dev/null 2>&1 ) || true ) 2> /dev/null
left=$(ls -A | grep '^state\.bin_saving_' || true)
"$host" --bars 2 --save-state state.bin > /dev/null
still=$(ls -A | grep '^state\.bin_saving_' || true)

if [ -n "$left" ] && [ -z "$still" ]; then
    echo "ok   a killed save left $left; the next save removed it"
else
    echo "FAIL a killed save left \"$left\"; after the next save: \"$still\""
    failures=$((failures + 1))
fi

# A disk that is full and one that is read-only: small file systems of the
# script's own, mounted in a mount namespace of its own where the system lets it
# make one (root, or a user namespace); skipped otherwise. Each holds the earlier
# state, which stays as it was, with nothing left beside it.
disks=$(cat <<'SCRIPT'
set -eu
host=$1
mkdir full readonly
mount -t tmpfs -o size=8k tmpfs full
cp state.bin full/
cp state.bin readonly/
mount --bind readonly readonly
mount -o remount,bind,ro readonly

for disk in full readonly; do
    status=0
    "$host" --bars 2 --save-state "$disk/state.bin" > /dev/null 2> errors.txt || status=$?
    output=$(grep '^lumivane_headless:' errors.txt || true)
    kept=changed
    cmp -s state.bin "$disk/state.bin" && kept=kept
    echo "$disk: status $status, $kept, holds $(ls -A "$disk" | tr '\n' ' ')- $output"
done
SCRIPT
)

if [ "$(id -u)" -eq 0 ]; then
    private=(unshare --mount --propagation private)
else
    private=(unshare --user --map-root-user --mount --propagation private)
fi

if "${private[@]}" true 2> /dev/null; then
    reports=$("${private[@]}" bash -c "$disks" disks "$host" 2>&1) || true

    while read -r disk reason; do
        expected="$disk: status 1, kept, holds state.bin - lumivane_headless: cannot write the saved state $work/$disk/state.bin: $reason"

        if grep -q -x -F "$expected" <<< "$reports"; then
            echo "ok   --save-state on a $disk disk: $reason"
        else
            echo "FAIL --save-state on a $disk disk: expected \"$expected\""
            echo "$reports"
            failures=$((failures + 1))
        fi
    done <<'CASES'
full no space is left on the disk
readonly the disk is read-only
CASES
else
    echo "skipped the full and the read-only disk: no mount namespace of this script's own"
fi

[ "$failures" -eq 0 ]
