#!/usr/bin/env bash
# Plays every factory preset for MIDI output through the headless host for four
# bars, alone and fed the demo's input file, and checks with the mido library that
# every note started is ended and no note-off comes without a note, and that the
# state saved after playing, restored and saved again comes back byte for byte. Presets for a sibling looper are refused
# with a message. Fails listing every preset and run that went wrong.
#
#   check_factory_presets.sh HEADLESS_HOST MAKE_DEMO_INPUT_SCRIPT
set -euo pipefail

host=$1
make_input=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

/usr/bin/python3 "$make_input" input.mid
"$host" --list-presets > presets.txt

failures=()
played=0

while IFS= read -r line; do
    name=${line%%  *}

    if [[ $line == *"(for a sibling looper"* ]]; then
        if "$host" --preset "$name" --output refused.mid > /dev/null 2> refused.txt \
            || ! grep -q "preset for a sibling looper" refused.txt; then
            failures+=("$name: not refused as a preset for a sibling looper")
        fi
        continue
    fi

    for run in alone fed; do
        input=()
        [ "$run" = fed ] && input=(--input input.mid)
        tag="$played-$run"

        if ! "$host" --preset "$name" --bars 4 "${input[@]}" --output "$tag.mid" --save-state "$tag.saved" > /dev/null 2> error.txt; then
            failures+=("$name ($run): the host failed: $(cat error.txt)")
            continue
        fi

        echo "$tag.mid	$name ($run)" >> played.txt

        # Restored and saved again (the restored chain plays the same four bars first).
        if ! "$host" --state "$tag.saved" --bars 4 "${input[@]}" --output "$tag-restored.mid" --save-state "$tag.resaved" > /dev/null 2> error.txt; then
            failures+=("$name ($run): the saved state does not play: $(cat error.txt)")
        elif ! cmp -s "$tag.saved" "$tag.resaved"; then
            failures+=("$name ($run): save, restore and save give other bytes ($(stat -c %s "$tag.saved") and $(stat -c %s "$tag.resaved") bytes)")
        fi
    done

    played=$((played + 1))
done < presets.txt

# Every note-on (velocity above 0) is ended by a note-off of its channel and pitch
# after it, and every note-off ends a note that sounds: a key struck twice counts
# twice, each note-on with a note-off of its own.
/usr/bin/python3 - played.txt > notes.txt <<'PY' || true
import sys
import mido

bad = 0
for line in open(sys.argv[1]):
    path, label = line.rstrip("\n").split("\t")
    sounding, started, stray = {}, 0, 0
    for message in mido.MidiFile(path):
        key = (getattr(message, "channel", None), getattr(message, "note", None))
        if message.type == "note_on" and message.velocity > 0:
            sounding[key] = sounding.get(key, 0) + 1
            started += 1
        elif message.type in ("note_off", "note_on"):
            if sounding.get(key, 0) > 0:
                sounding[key] -= 1
            else:
                stray += 1
    hanging = {k: n for k, n in sounding.items() if n > 0}
    if hanging or stray:
        bad += 1
        names = ", ".join(f"note {k[1]} ch {k[0] + 1} x{n}" for k, n in sorted(hanging.items()))
        print(f"{label}: {sum(hanging.values())} of {started} notes never end{f' ({names})' if names else ''}; "
              f"{stray} note-offs while none sounded")
sys.exit(1 if bad else 0)
PY

while IFS= read -r line; do
    failures+=("$line")
done < notes.txt

echo "played $played presets for MIDI output, each alone and fed input.mid"

if [ "$played" -lt 22 ]; then
    failures+=("only $played presets for MIDI output were listed")
fi

if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
    exit 1
fi

echo "every note started was ended, no note-off came without a note, and every saved state came back byte for byte"
