#!/usr/bin/env python3
"""Writes the demo's input, four bars in C major at 960 ticks per quarter note: a
melody in quarter notes for two bars, then four triads of a half note each. Every
note is held for seven eighths of its length.

    python3 scripts/make-demo-input.py OUT.mid
"""
import sys

import mido

TICKS = 960
MELODY = [60, 64, 67, 64, 65, 69, 72, 69]
CHORDS = [(67, 71, 74), (64, 67, 71), (65, 69, 72), (60, 64, 67)]

notes = [(beat * TICKS, TICKS, note) for beat, note in enumerate(MELODY)]
notes += [((8 + 2 * i) * TICKS, 2 * TICKS, note) for i, chord in enumerate(CHORDS) for note in chord]

events = []
for start, length, note in notes:
    events.append((start, 1, mido.Message("note_on", note=note, velocity=96)))
    events.append((start + length * 7 // 8, 0, mido.Message("note_off", note=note, velocity=0)))

track = mido.MidiTrack()
track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
track.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
now = 0
for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
    track.append(message.copy(time=tick - now))
    now = tick

song = mido.MidiFile(ticks_per_beat=TICKS)
song.tracks.append(track)
song.save(sys.argv[1])
