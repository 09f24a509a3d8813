#!/usr/bin/env bash
# Plays every factory preset for MIDI output through the headless host for four
# bars at 32, 128 and 1000 samples a block, each alone and fed the demo's input,
# all with one fixed seed, and keeps each run's MIDI file and the state saved after
# it in OUT_DIR, with OUT_DIR/sums.txt listing their SHA-256 sums by file name. Two
# builds that play alike give the same files: compare their folders with --compare,
# which lists every file that differs or that one folder lacks, and fails if any.
#
#   factory_presets_midi.sh HEADLESS_HOST MAKE_DEMO_INPUT_SCRIPT OUT_DIR
#   factory_presets_midi.sh --compare DIR_A DIR_B
set -euo pipefail

seed=1234
blocks=(32 128 1000)

if [ "${1:-}" = --compare ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --compare DIR_A DIR_B" >&2; exit 2; }

    for dir in "$2" "$3"; do
        [ -f "$dir/sums.txt" ] || { echo "$dir/sums.txt is missing" >&2; exit 2; }
    done

    report=$(awk -v a="$2" -v b="$3" '
        FNR == NR { first[$2] = $1; next }
        { second[$2] = $1 }
        END {
            for (f in first)
                if (! (f in second)) print "only in " a ": " f
                else if (first[f] != second[f]) print "differs: " f
            for (f in second)
                if (! (f in first)) print "only in " b ": " f
        }' "$2/sums.txt" "$3/sums.txt" | sort)

    total=$(cut -d' ' -f3- "$2/sums.txt" "$3/sums.txt" | sort -u | wc -l)

    if [ -n "$report" ]; then
        echo "$report"
        echo "$(echo "$report" | wc -l) of $total files differ"
        exit 1
    fi

    echo "all $total files are the same"
    exit 0
fi

[ $# -eq 3 ] || { echo "usage: $0 HEADLESS_HOST MAKE_DEMO_INPUT_SCRIPT OUT_DIR" >&2; exit 2; }

host=$(realpath "$1")
make_input=$(realpath "$2")

if [ -n "$(ls -A "$3" 2>/dev/null)" ]; then
    echo "$3 is not empty: give a new folder, so that its sums list this run alone" >&2
    exit 2
fi

mkdir -p "$3"
out=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$make_input" "$work/input.mid"
"$host" --list-presets > "$work/presets.txt"

failures=()
played=0

while IFS= read -r line; do
    [[ $line == *"(for a sibling looper"* ]] && continue

    name=${line%%  *}
    played=$((played + 1))
    # A file name of the preset's place in the list and its name.
    slug=$(printf '%02d-%s' "$played" "$name" | tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' '-' | sed 's/-$//')

    for block in "${blocks[@]}"; do
        for run in alone fed; do
            input=()
            [ "$run" = fed ] && input=(--input "$work/input.mid")
            tag="$slug-b$block-$run"

            if ! "$host" --preset "$name" --bars 4 --block "$block" --seed "$seed" "${input[@]}" \
                --output "$out/$tag.mid" --save-state "$out/$tag.state" > /dev/null 2> "$work/error.txt"; then
                failures+=("$name (block $block, $run): $(cat "$work/error.txt")")
            fi
        done
    done
done < "$work/presets.txt"

(cd "$out" && sha256sum -- *.mid *.state | sort -k 2) > "$out/sums.txt"

echo "played $played presets for MIDI output at blocks of ${blocks[*]} samples, alone and fed the demo's input (seed $seed):"
echo "$(wc -l < "$out/sums.txt") files summed in $out/sums.txt"

if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
    exit 1
fi
