#!/usr/bin/env bash
# A value that is not what its option takes is refused with one line that says
# what the option takes, and exit status 2, nothing written and nothing printed
# on the standard output; the values next to them are taken. --help goes to the
# standard output and names where the output goes by default.
set -euo pipefail

host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
# What the program said, without a debug build's greeting.
said() { grep -v '^JUCE v' "$1" || true; }

# The arguments (split at blanks) | the line on the standard error after "lumivane_headless: "
while IFS='|' read -r arguments expected; do
    arguments=${arguments% }
    expected=${expected# }
    expected=${expected//WORK/$work}
    read -r -a args <<< "$arguments"
    status=0
    "$host" "${args[@]}" > printed.txt 2> errors.txt || status=$?

    problem=""
    [ "$status" -eq 2 ] || problem="exit status $status"
    [ "$(said errors.txt | head -1)" = "lumivane_headless: $expected" ] || problem="$problem; said \"$(said errors.txt | head -1)\""
    [ ! -s printed.txt ] || problem="$problem; printed $(head -c 60 printed.txt)"
    written=$(ls -A | grep -v -x -e printed.txt -e errors.txt || true)
    [ -z "$written" ] || problem="$problem; wrote $written"
    find . -mindepth 1 -delete

    if [ -n "$problem" ]; then
        echo "FAIL $arguments: $problem"
        failures=$((failures + 1))
    else
        echo "ok   $arguments"
    fi
done <<'CASES'
--bpm 12-0 | --bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not "12-0"
--bpm 1.2.3 | --bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not "1.2.3"
--bpm 1e2 | --bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not "1e2"
--bpm 3.5 | --bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not "3.5"
--bpm .5. | --bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not ".5."
--rate 48000-1 | --rate takes a sample rate from 8000 to 384000, not "48000-1"
--bars 2.0 | --bars takes a whole number from 1 to 1000, not "2.0"
--bars 1-2 | --bars takes a whole number from 1 to 1000, not "1-2"
--block 0x200 | --block takes a whole number of samples from 1 to 8192, not "0x200"
--signature 4/3 | --signature takes a note value of 1, 2, 4, 8, 16, 32 or 64 under the line (a MIDI file holds no other), not "4/3"
--signature 4/5 | --signature takes a note value of 1, 2, 4, 8, 16, 32 or 64 under the line (a MIDI file holds no other), not "4/5"
--signature 4/128 | --signature takes a note value of 1, 2, 4, 8, 16, 32 or 64 under the line (a MIDI file holds no other), not "4/128"
--signature 4.5/4 | --signature takes a time signature of whole numbers such as 4/4 or 6/8, not "4.5/4"
--signature 4/4/4 | --signature takes a time signature of whole numbers such as 4/4 or 6/8, not "4/4/4"
--signature 4/-4 | --signature takes a time signature of whole numbers such as 4/4 or 6/8, not "4/-4"
--signature 0/4 | --signature takes from 1 to 255 beats to the bar, not "0/4"
--signature 256/4 | --signature takes from 1 to 255 beats to the bar, not "256/4"
--output --bars 2 | --output takes a path, and "--bars" reads as an option: give ./--bars for a file of that name
--save-state -x | --save-state takes a path, and "-x" reads as an option: give ./-x for a file of that name
--input - | --input takes a path, and "-" reads as an option: give ./- for a file of that name
--preset --bars | missing value after --preset ("--bars" is an option)
--bars | missing value after --bars
--output a.mid --save-state a.mid | --output and --save-state both name WORK/a.mid: give each a file of its own
--frobnicate 1 | unknown option --frobnicate
CASES

# Values at the ends of their ranges, and a file whose name begins with "--" named
# as a path, are taken.
while read -r -a args; do
    status=0
    "$host" --bars 1 "${args[@]}" --output ./--bars > printed.txt 2> errors.txt || status=$?
    if [ "$status" -eq 0 ] && [ -s ./--bars ]; then
        echo "ok   ${args[*]} --output ./--bars"
    else
        echo "FAIL ${args[*]} --output ./--bars: exit status $status, $(said errors.txt | head -2)"
        failures=$((failures + 1))
    fi
    rm -f -- printed.txt errors.txt ./--bars
done <<'CASES'
--bpm 999 --signature 255/64 --rate 384000 --block 8192
--bpm 4 --signature 1/64 --rate 8000 --block 1
--bpm 92.5 --signature 7/1
CASES

# --help: the usage on the standard output, nothing on the standard error, exit 0.
status=0
"$host" --bpm 120 --help > printed.txt 2> errors.txt || status=$?
if [ "$status" -eq 0 ] && [ -z "$(said errors.txt)" ] && grep -q '^usage: lumivane_headless' printed.txt \
    && grep -q 'lumivane-output.mid in the working folder' printed.txt && [ -z "$(ls -A | grep -v -x -e printed.txt -e errors.txt)" ]; then
    echo "ok   --help"
else
    echo "FAIL --help: exit status $status, on the standard output: $(head -c 80 printed.txt), on the standard error: $(said errors.txt | head -2)"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
