#!/usr/bin/env bash
# Arguments are bytes, not text: a path that is not UTF-8 is refused with its
# reason and exit status 2, nothing written, and any other value is read as text.
# (An overlong NUL with a long tail once overran the heap as the arguments were
# read.)
set -euo pipefail

host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

tail=$(printf '%0200d' 0 | tr 0 x)
crafted=$(printf 'nul\xc0\x80')$tail
shown=$(printf 'nul\xc3\x80\xe2\x82\xac')$tail
# An input of that name is there to be read, were it not refused.
touch "$crafted.mid"

failures=0

# option, the value's suffix (- for none), what the error says
while read -r option suffix expected; do
    [ "$suffix" != - ] || suffix=""
    status=0
    output=$(LC_ALL=C "$host" --bars 1 --output out.mid "$option" "$crafted$suffix" 2>&1) || status=$?
    expected=${expected//SHOWN/$shown$suffix}

    problem=""
    [ "$status" -eq 2 ] || problem="exit status $status"
    grep -q -F -- "$expected" <<< "$output" || problem="$problem; not the expected message"
    written=$(ls -A | grep -v -x -F "$crafted.mid" || true)
    [ -z "$written" ] || problem="$problem; wrote $written"

    if [ -n "$problem" ]; then
        echo "FAIL $option: $problem"
        head -3 <<< "$output"
        failures=$((failures + 1))
    else
        echo "ok   $option: $(grep -m 1 -F -- "${expected:0:20}" <<< "$output" | cut -c 1-60)..."
    fi
done <<'CASES'
--output .mid --output takes a path that is UTF-8, and "SHOWN" is not
--save-state .state --save-state takes a path that is UTF-8, and "SHOWN" is not
--input .mid --input takes a path that is UTF-8, and "SHOWN" is not
--state .state --state takes a path that is UTF-8, and "SHOWN" is not
--preset - no factory preset is named "SHOWN"
--bars - --bars takes a whole number from 1 to 1000, not "SHOWN"
CASES

# In a working folder whose path is not text: the default output and a relative
# path are refused with the reason, nothing written; an absolute path is written.
mkdir "$crafted"
cd "$crafted"
status=0
output=$(LC_ALL=C "$host" --bars 1 2>&1) || status=$?
if [ "$status" -ne 2 ] || ! grep -q -F "lumivane-output.mid in the working folder, and the working folder's path is not UTF-8 text" <<< "$output" \
    || [ -n "$(ls -A)" ]; then
    echo "FAIL the default output in a working folder that is not text: exit status $status"; head -3 <<< "$output"
    failures=$((failures + 1))
else
    echo "ok   the default output in a working folder that is not text is refused"
fi
status=0
output=$(LC_ALL=C "$host" --bars 1 --output out.mid 2>&1) || status=$?
if [ "$status" -ne 2 ] || ! grep -q -F -- '--output names "out.mid" in the working folder, and the working folder'"'"'s path is not UTF-8 text' <<< "$output" \
    || [ -n "$(ls -A)" ]; then
    echo "FAIL a relative --output in a working folder that is not text: exit status $status"; head -3 <<< "$output"
    failures=$((failures + 1))
else
    echo "ok   a relative --output in a working folder that is not text is refused"
fi
status=0
output=$(LC_ALL=C "$host" --bars 1 --output "$work/absolute.mid" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/absolute.mid" ]; then
    echo "FAIL an absolute --output in a working folder that is not text: exit status $status"; head -3 <<< "$output"
    failures=$((failures + 1))
else
    echo "ok   an absolute --output in a working folder that is not text is written"
fi
cd "$work"

[ "$failures" -eq 0 ]
