#pragma once

#include "support/EngineFixture.h"

#include <vector>

// Random note input for the transforming modules: notes of a few channels and a
// range of numbers, never overlapping on one key, often more than 25 held at once,
// with some note-offs written as velocity-0 note-ons, aftertouch inside held notes
// and controllers between them. Every note ends before totalSamples - tail.
std::vector<TimedEvent> makeRandomNoteInput (juce::Random& random, int totalSamples, int numNotes, int tail);

// How the notes of an output stream pair up, key by key (channel and number):
// every note-off ends the oldest open note-on of its key.
struct NoteFlow
{
    int noteOns = 0;
    int unendedNoteOns = 0;        // note-ons that no later note-off ends
    int strayNoteOffs = 0;         // note-offs with no open note-on of their key
    int aftertouchWithoutNote = 0; // pressure on a key with no open note-on
};

NoteFlow checkNoteFlow (const std::vector<TimedEvent>& output);

// The most notes held at once in a stream.
int maxHeldNotes (const std::vector<TimedEvent>& events);
