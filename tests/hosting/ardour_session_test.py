#!/usr/bin/env python3
"""Lumivane in a real DAW: Ardour 7 run headless through its Lua interpreter.

    ardour_session_test.py FORMAT HEADLESS_HOST LV2_BUNDLE VST3_MODULE LUA_DIR PRESET

For FORMAT (LV2 or VST3): the headless host plays PRESET for two bars and saves
the processor's state. Ardour, on its Dummy audio backend, lists Lumivane in that
format (a VST3 bundle after Ardour's own scanner has indexed it), puts it on a
MIDI track whose MIDI output feeds a second, record-armed MIDI track, and saves
the session. As LV2 the saved state goes into the saved session; as VST3 it is a
preset file, which Ardour loads through its own preset call (the one its preset
menu makes) once it has loaded the session. Ardour then records, and the take
must hold the notes the headless host plays for the same state. The session
Ardour then saves must hold that state, and loaded again must record the same
notes once more.

Then the transport moves under a Step module playing C D E F G A B C in quarter
notes: Ardour jumps back into the first note while it sounds, loops back from
quarter 3.5 and stops, while a Lua processor after the plug-in logs what it
sends. Every note-on ends once, what sounds when the position moves ends there
before the notes of the new position start, and nothing sounds after the stop.

Then Ardour's tempo map changes under the same Step module: 100 quarter notes a
minute for the first 8 bars and 120 from bar 9, and the transport plays from bar
21; 120 from bar 5 as well, and the loop range from bar 3 to bar 7 plays over
that change twice. Then bars 4 to 6 are in 7/8 between 4/4 bars and bar 9 on
in 3/4: the transport plays through them from the start, and the loop range
from bar 5 (in 7/8) to bar 9 plays over the change back to 4/4 twice. Every
note falls on the map's quarter note and plays the stage of that quarter note,
as a host counting quarter notes from the start has them: the LV2 and the VST3
the same, note for note.

Exits 77 (a skipped test for CTest) where Ardour 7 is not installed.
"""
import base64
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

RATE = 48000
BARS = 2
SAMPLES_PER_BAR = 4 * RATE // 2  # 4/4 at 120 BPM, Ardour's default tempo
QUARTER = SAMPLES_PER_BAR // 4
RECORD_SECONDS = BARS * 2 + 0.5
# The headless host writes 960 ticks per quarter note (25 samples a tick here).
TOLERANCE = 13

ARDOUR_LUA = shutil.which("ardour7-lua")
ARDOUR_LIBRARY = "/usr/lib/ardour7"
VST3_SCANNER = os.path.join(ARDOUR_LIBRARY, "ardour-vst3-scanner")

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


# What a command printed; its error stream only where it fails (Ardour's engine
# writes warnings there from its own threads, which would land inside the lines a
# script prints).
def run(command, env, timeout=120):
    print("$ " + " ".join(command), flush=True)
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        fail(f"{command[0]} did not finish within {timeout} s:\n{expired.output or ''}{expired.stderr or ''}")
    if done.returncode != 0:
        fail(f"{command[0]} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


# The framework's own text form of a memory block, which its LV2 wrapper stores
# the plug-in's state in: the byte count, a dot, then the bytes as a
# little-endian bit stream six bits a character.
def juce_base64_encode(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range(count))


def juce_base64_decode(text):
    size, encoded = text.split(".", 1)
    bits = 0
    for i, character in enumerate(encoded):
        bits |= JUCE_BASE64.index(character) << (6 * i)
    return bits.to_bytes(int(size) + 8, "little")[: int(size)]


# A VST3 preset stream (what Ardour keeps in the session for a VST3 plug-in):
# "VST3", version, class id, offset of the chunk list, the chunks, and the list of
# (id, offset, size) entries.
def read_vst3_chunks(stream):
    if stream[:4] != b"VST3":
        fail("the session's VST3 chunk is not a VST3 preset stream")
    list_offset = struct.unpack_from("<q", stream, 40)[0]
    if stream[list_offset:list_offset + 4] != b"List":
        fail("the session's VST3 chunk has no chunk list")
    count = struct.unpack_from("<i", stream, list_offset + 4)[0]
    chunks = {}
    for i in range(count):
        entry = list_offset + 8 + 20 * i
        offset, size = struct.unpack_from("<qq", stream, entry + 4)
        chunks[stream[entry:entry + 4]] = stream[offset:offset + size]
    return stream[8:40], chunks


def write_vst3_chunks(class_id, chunks):
    body, entries, offset = b"", b"", 48
    for chunk_id, data in chunks.items():
        entries += chunk_id + struct.pack("<qq", offset, len(data))
        body += data
        offset += len(data)
    return b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", offset) + body \
        + b"List" + struct.pack("<i", len(chunks)) + entries


def session_file(session):
    return os.path.join(session, "lumivane.ardour")


def plugin_processor(text):
    found = re.search(r'<Processor [^>]*name="Lumivane"[^>]*type="(lv2|vst3)".*?</Processor>', text, re.S)
    if not found:
        fail("the saved session holds no Lumivane plug-in")
    return found


def put_state(session, form, state):
    path = session_file(session)
    text = open(path, encoding="utf-8").read()
    processor = plugin_processor(text)

    if form == "VST3":
        chunk = re.search(r"<chunk>(.*?)</chunk>", processor.group(0), re.S)
        if not chunk:
            fail("the saved session holds no VST3 chunk")
        class_id, chunks = read_vst3_chunks(base64.b64decode(chunk.group(1)))
        chunks[b"Comp"] = state
        start = processor.start() + chunk.start(1)
        end = processor.start() + chunk.end(1)
        text = text[:start] + base64.b64encode(write_vst3_chunks(class_id, chunks)).decode() + text[end:]
        open(path, "w", encoding="utf-8").write(text)
    else:
        state_file = lv2_state_file(session, processor)
        ttl = open(state_file, encoding="utf-8").read()
        ttl, count = re.subn(r'(:StateString> ")[^"]*(")', lambda m: m.group(1) + juce_base64_encode(state) + m.group(2), ttl)
        if count != 1:
            fail(f"{state_file} holds no state string of the plug-in")
        open(state_file, "w", encoding="utf-8").write(ttl)


# A VST3 preset file of the state, where Ardour looks for the plug-in's presets
# (~/.vst3/presets/VENDOR/NAME); the class id is the one the session names.
def put_vst3_preset(session, home, label, state):
    chunk = re.search(r"<chunk>(.*?)</chunk>", plugin_processor(open(session_file(session), encoding="utf-8").read()).group(0), re.S)
    if not chunk:
        fail("the saved session holds no VST3 chunk")
    class_id, _ = read_vst3_chunks(base64.b64decode(chunk.group(1)))
    folder = os.path.join(home, ".vst3", "presets", "Marrowvale", "Lumivane")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, label + ".vstpreset"), "wb") as preset:
        preset.write(write_vst3_chunks(class_id, {b"Comp": state}))


def lv2_state_file(session, processor):
    processor_id = re.search(r'id="(\d+)"', processor.group(0)).group(1)
    state_dir = re.search(r'state-dir="([^"]+)"', processor.group(0))
    if not state_dir:
        fail("the saved session names no LV2 state folder")
    return os.path.join(session, "plugins", processor_id, state_dir.group(1), "state.ttl")


def saved_state(session, form):
    text = open(session_file(session), encoding="utf-8").read()
    processor = plugin_processor(text)
    if form == "VST3":
        chunk = re.search(r"<chunk>(.*?)</chunk>", processor.group(0), re.S)
        return read_vst3_chunks(base64.b64decode(chunk.group(1)))[1].get(b"Comp", b"")
    ttl = open(lv2_state_file(session, processor), encoding="utf-8").read()
    return juce_base64_decode(re.search(r':StateString> "([^"]*)"', ttl).group(1))


# (start, note, velocity, channel, end) in samples; end is None for a note the
# file never ends.
def notes_of(path):
    notes, sounding, seconds = [], {}, 0.0
    for message in mido.MidiFile(path):
        seconds += message.time
        sample = round(seconds * RATE)
        if message.type == "note_on" and message.velocity > 0:
            sounding.setdefault((message.channel, message.note), []).append(len(notes))
            notes.append([sample, message.note, message.velocity, message.channel, None])
        elif message.type in ("note_on", "note_off") and sounding.get((message.channel, message.note)):
            notes[sounding[(message.channel, message.note)].pop(0)][4] = sample
    return sorted(notes, key=lambda n: (n[0], n[3], n[1]))


def compare(take, expected_path, what):
    end = BARS * SAMPLES_PER_BAR
    expected = notes_of(expected_path)
    # The headless host stops after the bars, which ends the notes still sounding
    # there; Ardour records on past them.
    recorded = [n for n in notes_of(take) if n[0] < end - TOLERANCE]
    problems = []

    if len(recorded) != len(expected):
        problems.append(f"{len(recorded)} notes recorded in {BARS} bars, {len(expected)} played by the headless host")

    for got, want in zip(recorded, expected):
        same_note = got[1:4] == want[1:4]
        same_start = abs(got[0] - want[0]) <= TOLERANCE
        ended_before_stop = want[4] is not None and want[4] < end - TOLERANCE
        same_end = not ended_before_stop or (got[4] is not None and abs(got[4] - want[4]) <= TOLERANCE)
        if not (same_note and same_start and same_end):
            problems.append(f"recorded {got}, expected {want} (start, note, velocity, channel, end)")

    if problems:
        fail(f"{what} differs from the headless host:\n  " + "\n  ".join(problems[:20]))

    print(f"{what}: the same {len(expected)} notes as the headless host")


# The headless host's saved state of the default chain, its Step module set to
# play C D E F G A B C: the module's record is 16 stages of 24 bytes (pitch,
# enabled and locked flags, padding, gate and velocity factors), then the length.
def scale_state(default_state):
    size = struct.unpack_from("<I", default_state, 4)[0]
    xml = default_state[8:8 + size].rstrip(b"\0").decode()
    record = bytearray(448)
    for stage in range(16):
        struct.pack_into("<i?", record, 24 * stage, [0, 2, 4, 5, 7, 9, 11, 12][stage] if stage < 8 else 0, True)
        struct.pack_into("<dd", record, 24 * stage + 8, 1.0, 1.0)
    struct.pack_into("<i", record, 16 * 24, 8)
    xml, count = re.subn(r'(id="saveStateSerializedModuleData" value=")[^"]*',
                         lambda m: m.group(1) + juce_base64_encode(bytes(record)), xml)
    if count != 1:
        fail("the default chain's saved state holds no Step module record")
    body = xml.encode() + b"\0"
    return default_state[:4] + struct.pack("<I", len(body)) + body


# A loop range over the first 3.5 quarter notes (Ardour's positions in the
# session file are in its superclock units, 282240000 a second).
def put_loop_range(session):
    path = session_file(session)
    text = open(path, encoding="utf-8").read()
    end = int(3.5 * QUARTER) * 282240000 // RATE
    location = f'<Location id="99001" name="Loop" start="a0" end="a{end}" flags="IsAutoLoop,IsHidden" locked="0" timestamp="0" cue="0"/>'
    text, count = re.subn(r"<Locations/>|<Locations>", lambda m: "<Locations>" + location + ("</Locations>" if m.group(0).endswith("/>") else ""), text, 1)
    if count != 1:
        fail("the saved session has no locations")
    open(path, "w", encoding="utf-8").write(text)


# The log move_transport.lua prints: (position, "on"/"off"/"move", note, rolling).
def transport_log(output):
    entries = []
    for line in output.splitlines():
        if line.startswith("log "):
            position, status, note, velocity, rolling = (int(word) for word in line.split()[1:])
            kind = "move" if status == 0 else "on" if status & 0xf0 == 0x90 and velocity > 0 else "off"
            entries.append((position, kind, note, rolling == 1))
    return entries


def check_transport(entries, what):
    problems, sounding, ended, restarts = [], {}, {}, []
    moves, moved_to, left_sounding = 0, None, set()

    for position, kind, note, rolling in entries:
        if kind == "move":
            moves += 1
            moved_to, left_sounding = position, set(sounding)
        elif kind == "on":
            if left_sounding:
                problems.append(f"note-on of {note} at {position} while {sorted(left_sounding)} sound from before the "
                                f"move to {moved_to}")
            if note in sounding:
                problems.append(f"note-on of {note} at {position} while it sounds")
            if position == moved_to:
                restarts.append((position, note))
            sounding[note] = position
        elif note in sounding:
            if note in left_sounding and position != moved_to:
                problems.append(f"{note} ends at {position}, not where the transport moved to ({moved_to})")
            left_sounding.discard(note)
            del sounding[note]
            ended[note] = (position, rolling)
        elif ended.get(note) != (position, False):
            # Ardour itself ends the notes a plug-in sent when its transport stops
            # or moves: a second note-off at the same position, while stopped.
            problems.append(f"note-off of {note} at {position} with no note sounding")

    if sounding:
        problems.append(f"{sorted(sounding)} still sound after the stop")
    if moves != 2:
        problems.append(f"the transport moved {moves} times, not twice (the jump and the loop)")
    if restarts != [(0, 72)] * moves:
        problems.append(f"the notes starting where the transport moved to: {restarts}, not 72 at 0 each time")

    if problems:
        log = " | ".join(f"{p} {k} {n}" for p, k, n, _ in entries)
        fail(f"{what}:\n  " + "\n  ".join(problems[:20]) + f"\n  log: {log}")

    print(f"{what}: {sum(1 for e in entries if e[1] == 'on')} notes, each ended once, those sounding when the "
          f"transport moved ended there")


SCALE = [0, 2, 4, 5, 7, 9, 11, 12]


# The note-ons of one part of tempo_map.lua's output, each as the quarter note of
# the tempo map it falls on and its note: the Step plays its stage of that quarter
# (counted from quarter 0); a quarter `until` the part may reach before it stops
# is left out.
def check_beats(output, part, quarters, until, what):
    sample_of, note_ons = {}, []
    for line in output.splitlines():
        words = line.split()
        if words[:2] == [part, "quarter"]:
            sample_of[int(words[2])] = int(words[3])
        elif words[:2] == [part, "log"]:
            position, status, note, velocity = (int(word) for word in words[2:6])
            if status & 0xf0 == 0x90 and velocity > 0:
                note_ons.append((position, note))

    quarter_at = {sample: quarter for quarter, sample in sample_of.items()}
    got = [(quarter_at.get(position, f"off the beat at {position}"), note) for position, note in note_ons]
    if got and got[-1][0] == until:
        got.pop()
    expected = [(quarter, 72 + SCALE[quarter % 8]) for quarter in quarters]

    if got != expected:
        fail(f"{what}: the notes fall on (quarter, note)\n  {got}\n  not on\n  {expected}")

    print(f"{what}: {len(got)} notes, each on its beat")


def record(session, lua_dir, env, preset=None):
    pattern = os.path.join(session, "interchange", "*", "midifiles", "*.mid")
    before = set(glob.glob(pattern))
    output = run([ARDOUR_LUA, os.path.join(lua_dir, "record_take.lua"), session, str(RECORD_SECONDS)]
                 + ([preset] if preset else []), env)
    if preset and not re.search(rf"^loaded preset {re.escape(preset)}$", output, re.M):
        fail(f"Ardour did not load the preset {preset}:\n{output}")
    takes = sorted(set(glob.glob(pattern)) - before)
    if len(takes) != 1:
        fail(f"expected one new take, found {takes}:\n{output}")
    return takes[0]


def main():
    form, headless, lv2_bundle, vst3_module, lua_dir, preset = sys.argv[1:7]

    if ARDOUR_LUA is None or not os.path.exists(VST3_SCANNER):
        print("SKIPPED: Ardour 7 is not installed here (Debian's package ardour, which scripts/setup.sh "
              "installs, provides ardour7-lua and " + VST3_SCANNER + ")")
        sys.exit(77)

    work = tempfile.mkdtemp(prefix="lumivane-ardour-")
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   LV2_PATH=os.path.dirname(os.path.abspath(lv2_bundle)), LUMIVANE_UPDATE_HOST="none")

        # Without DISPLAY the framework inside the plug-in opens display :0, which may
        # be another test's X server that goes away mid-run and takes Ardour with it:
        # a display that never exists keeps the plug-in off every server.
        if not env.get("DISPLAY"):
            env["DISPLAY"] = ":65535"

        state = os.path.join(work, "state.bin")
        expected = os.path.join(work, "expected.mid")
        run([headless, "--preset", preset, "--bars", str(BARS), "--save-state", state,
             "--output", os.path.join(work, "preset.mid")], env)
        run([headless, "--state", state, "--bars", str(BARS), "--output", expected], env)
        state_bytes = open(state, "rb").read()
        default_state = os.path.join(work, "default.bin")
        run([headless, "--bars", "1", "--save-state", default_state, "--output", os.path.join(work, "default.mid")], env)
        scale = scale_state(open(default_state, "rb").read())

        if form == "VST3":
            # Ardour lists a VST3 bundle only once its own scanner has indexed it.
            bundle = vst3_module[: vst3_module.index(".vst3") + len(".vst3")]
            os.makedirs(os.path.join(home, ".vst3"))
            os.symlink(bundle, os.path.join(home, ".vst3", "Lumivane.vst3"))
            run([VST3_SCANNER, "--force", os.path.join(home, ".vst3", "Lumivane.vst3")],
                dict(env, LD_LIBRARY_PATH=ARDOUR_LIBRARY))

        session = os.path.join(work, "session")
        listing = run([ARDOUR_LUA, os.path.join(lua_dir, "create_session.lua"), session, form], env)
        if not re.search(rf"^listed {form} ", listing, re.M):
            fail(f"Ardour does not list Lumivane as {form}:\n{listing}")
        print("\n".join(line for line in listing.splitlines() if line.startswith("listed ")))

        if form == "VST3":
            put_vst3_preset(session, home, "Lumivane test state", state_bytes)
            take = record(session, lua_dir, env, "Lumivane test state")
            compare(take, expected, "Ardour's VST3 take of the state loaded as a preset")
        else:
            put_state(session, form, state_bytes)
            take = record(session, lua_dir, env)
            compare(take, expected, f"Ardour's {form} take of the saved state")

        # Ardour saved the session after the take, asking the plug-in for its state.
        kept = saved_state(session, form)
        if not kept.startswith(state_bytes):
            fail(f"the session Ardour saved holds another state ({len(kept)} bytes) than the one it loaded "
                 f"({len(state_bytes)} bytes)")
        print("the session Ardour saved holds the state it loaded")

        take = record(session, lua_dir, env)
        compare(take, expected, f"Ardour's {form} take of the reloaded session")

        scripts = os.path.join(home, ".config", "ardour7", "scripts")
        os.makedirs(scripts, exist_ok=True)
        shutil.copy(os.path.join(lua_dir, "note_log.lua"), scripts)
        put_loop_range(session)
        if form == "VST3":
            put_vst3_preset(session, home, "Lumivane scale", scale)
            moved = run([ARDOUR_LUA, os.path.join(lua_dir, "move_transport.lua"), session, "Lumivane scale"], env)
        else:
            put_state(session, form, scale)
            moved = run([ARDOUR_LUA, os.path.join(lua_dir, "move_transport.lua"), session], env)
        check_transport(transport_log(moved), f"Ardour's {form} jump and loop back")

        tempo = run([ARDOUR_LUA, os.path.join(lua_dir, "tempo_map.lua"), session]
                    + (["Lumivane scale"] if form == "VST3" else []), env, timeout=180)
        check_beats(tempo, "bar21", range(80, 88), 88, f"Ardour's {form} play from bar 21 after a tempo change at bar 9")
        check_beats(tempo, "loop", [*range(8, 24)] * 2 + [8], None,
                    f"Ardour's {form} loop from bar 3 to bar 7 over a tempo change at bar 5")
        check_beats(tempo, "meter", range(0, 34), 34,
                    f"Ardour's {form} play through bars of 7/8 between 4/4 and a change to 3/4")
        check_beats(tempo, "meterloop", [*range(16, 31)] * 2 + [16], None,
                    f"Ardour's {form} loop from a bar of 7/8 to bar 9 over a change back to 4/4")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{form}: passed")


if __name__ == "__main__":
    main()
