#pragma once

#include "engine/ShortMidiMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One sounding note, as received and as emitted, so that its note-off and
// aftertouch always carry the pitch and channel of the note-on they follow.
struct ActiveNote
{
    ActiveNote() = default;

    // Takes note, channel and velocity from the message for both the incoming and
    // the output fields, with gate factor 1.0 and a fresh id.
    explicit ActiveNote (const ShortMidiMessage& message);

    // Copied field by field. A note is usually copied right after its fields were
    // set one by one; the compiler's default copy reads it in 16-byte pieces, and
    // each piece waited for the separate stores still on their way (a stall on
    // every note started).
    ActiveNote (const ActiveNote& other) noexcept { copyFrom (other); }

    ActiveNote& operator= (const ActiveNote& other) noexcept
    {
        copyFrom (other);
        return *this;
    }

    int noteIn = 0;
    juce::uint64 samplePositionIn = 0;
    int channelIn = 0;
    juce::uint8 velocityIn = 0;
    int noteOut = 0;
    juce::uint64 samplePositionOut = 0;
    int channelOut = 0;
    juce::uint8 velocityOut = 0;
    double gateFactor = 1.0;
    int id = 0;

    // Where the note started on its module's note clock, for a length in note
    // values: the stretch of steady tempo it started in, in samples of that
    // stretch, and in the clock's count that does not change with the tempo.
    juce::uint32 noteClockStretch = 0;
    double noteClockStart = 0.0;
    double noteClockStartInBeats = 0.0;

private:
    void copyFrom (const ActiveNote& other) noexcept
    {
        noteIn = other.noteIn;
        samplePositionIn = other.samplePositionIn;
        channelIn = other.channelIn;
        velocityIn = other.velocityIn;
        noteOut = other.noteOut;
        samplePositionOut = other.samplePositionOut;
        channelOut = other.channelOut;
        velocityOut = other.velocityOut;
        gateFactor = other.gateFactor;
        id = other.id;
        noteClockStart = other.noteClockStart;
        noteClockStartInBeats = other.noteClockStartInBeats;
        noteClockStretch = other.noteClockStretch;
    }
};
