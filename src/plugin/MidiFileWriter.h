#pragma once

#include "common/PrivateFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Standard MIDI Files of the chain's output, as the MIDI file export and the
// headless host write them: type 1, one track, 960 ticks per quarter note. At tick
// 0 the track holds the tempo, the time signature and, when there is one, its name;
// then every event at the tick of its sample position at that constant tempo, with
// note-ons paired to note-offs (unless the events are to be written as they came).
class MidiFileWriter
{
public:
    static constexpr int ticksPerQuarterNote = 960;

    // The tempo and the sample rate the events were made at, and the bar's shape.
    struct Timing
    {
        double bpm = 120.0;
        double sampleRate = 48000.0;
        int numerator = 4;
        int denominator = 4;

        // A tempo and a sample rate above zero and finite, and a time signature of
        // positive numbers: without them samples have no ticks.
        bool isValid() const noexcept;
    };

    // The tick of a sample position: whole ticks, counted down. The timing is valid.
    static double tickOf (double samplePosition, const Timing&) noexcept;

    // The file's track from events stamped in samples from the start. An invalid
    // timing gives an empty track.
    static juce::MidiMessageSequence makeTrack (const juce::MidiBuffer& events, const Timing&, const juce::String& trackName);
    // Pairing gives a note-on of a pitch that still sounds a note-off of the one
    // before; events written as they came keep a key struck twice struck twice,
    // each note-on ended by its own note-off.
    enum class Pairing
    {
        pairNotes,
        asTheyCame
    };

    static juce::MidiMessageSequence makeTrack (const juce::MidiMessageSequence& events, const Timing&,
                                                const juce::String& trackName, Pairing pairing = Pairing::pairNotes);

    // Writes a track as a whole file. False when the track is empty (no valid
    // timing) or the stream fails.
    static bool write (const juce::MidiMessageSequence& track, juce::OutputStream&);

    // Replaces the file with the track's file, whole or not at all: a failed write
    // leaves the file that was there. A link is followed; a device, named pipe or
    // socket is written through or refused as the options' special says (and a
    // descriptor named by its number as their descriptorGiven says); the file is on
    // the disk when this returns, with the rights the user's programs give files.
    // Why it was not written, in words for the user, or ok.
    static juce::Result writeToFile (const juce::MidiMessageSequence& track, const juce::File&, PrivateFiles::WriteOptions options);

    // A new file with the suffix ".mid" in the system's temporary folder, holding
    // the track's file; it stays there. An empty file when none could be written.
    static juce::File writeTemporaryFile (const juce::MidiMessageSequence& track);
};
