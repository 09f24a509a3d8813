#!/usr/bin/env bash
# Runs the headless host for two bars of the default chain and checks, with the
# mido library, that the MIDI file holds exactly the notes the host printed; and
# that written to its own standard output, a pipe, the file comes alone, the notes
# going to the standard error.
set -euo pipefail

host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$host" --bars 2 --output out.mid > table.txt
cat table.txt

"$host" --bars 2 --output /proc/self/fd/1 2> piped.txt | cmp - out.mid
# (A debug build's framework greets on the standard error first.)
diff <(grep -v -e '^wrote ' -e '^JUCE v' piped.txt) <(grep -v '^wrote ' table.txt)

# A file the shell opened to append (>>) gets the MIDI file after what it held,
# as the same open file, never a new file in its place; a saved state the user
# made private stays so, and one others may write keeps that too.
printf 'earlier\n' > log
"$host" --bars 2 --output /dev/stdout 2> appended.txt >> log
[ "$(head -c 8 log)" = "$(printf 'earlier\n')" ] || { echo "what the log held was replaced" >&2; exit 1; }
tail -c +9 log | cmp - out.mid

for mode in 600 640 666; do
    printf 'earlier' > state.bin
    chmod "$mode" state.bin
    "$host" --bars 2 --save-state state.bin --output again.mid > saved.txt
    [ "$(stat -c %a state.bin)" = "$mode" ] || { echo "a $mode state became $(stat -c %a state.bin)" >&2; exit 1; }
done

/usr/bin/python3 - <<'PY'
import mido

printed = []
for line in open("table.txt"):
    parts = line.split()
    if len(parts) >= 6 and parts[0][0].isdigit():
        printed.append((round(float(parts[0]), 3), int(parts[1]), int(parts[3]), int(parts[4])))

midi = mido.MidiFile("out.mid")
assert midi.ticks_per_beat == 960, midi.ticks_per_beat
seconds, read = 0.0, []
for message in midi:
    seconds += message.time
    if message.type == "note_on" and message.velocity > 0:
        read.append((round(seconds, 3), message.note, message.velocity, message.channel + 1))

assert printed, "the host printed no notes"
assert [p[1:] for p in printed] == [r[1:] for r in read], (printed, read)
assert all(abs(p[0] - r[0]) < 0.002 for p, r in zip(printed, read)), (printed, read)
print("mido read", len(read), "notes")
PY
