#!/usr/bin/env bash
# A path that names a descriptor by its number (/dev/stdout, /dev/fd/N,
# /proc/self/fd/N) is written through only when the caller gave the headless host
# that descriptor. A closed standard output or a number the caller left closed is
# refused with its reason and exit status 1: the number is then one the framework
# opened for itself (its sockets), and the file would go into them.
set -euo pipefail

host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$host" --bars 1 --output reference.mid > /dev/null

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
said() { { grep -v '^JUCE v' errors.txt || true; } | head -2; }

# option, path, the descriptor it leads to, and how the run is started: with that
# descriptor closed.
while read -r option path number; do
    what="MIDI file"
    [ "$option" = --output ] || what="saved state"
    status=0

    case $number in
        1) "$host" --bars 1 --output out.mid "$option" "$path" 2> errors.txt >&- || status=$? ;;
        3) "$host" --bars 1 --output out.mid "$option" "$path" 2> errors.txt 3>&- > printed.txt || status=$? ;;
        4) "$host" --bars 1 --output out.mid "$option" "$path" 2> errors.txt 4>&- > printed.txt || status=$? ;;
    esac

    expected="lumivane_headless: cannot write the $what $path: it leads to descriptor $number, which was not open when the program started"
    problem=""
    [ "$status" -eq 1 ] || problem="exit status $status"
    grep -q -x -F -- "$expected" errors.txt || problem="$problem; said: $(said)"
    ! grep -q "^wrote" printed.txt errors.txt 2> /dev/null || problem="$problem; reported as written"

    if [ -n "$problem" ]; then
        fail "$option $path with descriptor $number closed: $problem"
    else
        echo "ok   $option $path with descriptor $number closed: refused"
    fi
    rm -f printed.txt
done <<'CASES'
--output /dev/stdout 1
--output /proc/self/fd/1 1
--output /dev/fd/3 3
--output /proc/self/fd/4 4
--save-state /dev/fd/3 3
CASES

# Given, the same descriptors are written through.
status=0
"$host" --bars 1 --output /dev/fd/3 3> given.mid > printed.txt 2> errors.txt || status=$?
if [ "$status" -eq 0 ] && cmp -s given.mid reference.mid; then
    echo "ok   --output /dev/fd/3 given a file: written through"
else
    fail "--output /dev/fd/3 given a file: exit status $status, $(said)"
fi

# A closed standard output takes no file the program opens: the MIDI file named on
# the command line is written, and what would be printed goes nowhere.
status=0
"$host" --bars 1 --output closed.mid 2> errors.txt >&- || status=$?
if [ "$status" -eq 0 ] && cmp -s closed.mid reference.mid; then
    echo "ok   a closed standard output: the named file is written"
else
    fail "a closed standard output: exit status $status, $(said)"
fi

[ "$failures" -eq 0 ]
