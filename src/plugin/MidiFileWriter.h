#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Standard MIDI Files of the chain's output, as the MIDI file export and the
// headless host write them: type 1, one track, 960 ticks per quarter note. At tick
// 0 the track holds the tempo, the time signature (when the file can hold it) and,
// when there is one, its name; then every event at the tick of its sample position
// at that constant tempo, with note-ons paired to note-offs (unless the events are
// to be written as they came).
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

    // A file's time signature is a byte of beats over a power of two: a bar of
    // any other shape is written without one rather than as a bar it is not.
    static bool holdsTimeSignature (int numerator, int denominator) noexcept;

    // The slowest tempo a file's tempo event holds (three bytes of microseconds per
    // quarter note): a slower one is written as this.
    static constexpr double slowestBpm = 60000000.0 / 0xffffff;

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

    // The track's file as bytes; empty when the track is empty (no valid timing).
    static juce::MemoryBlock toBytes (const juce::MidiMessageSequence& track);

    // A new file with the suffix ".mid" in the system's temporary folder, holding
    // the track's file; it stays there. An empty file when none could be written.
    static juce::File writeTemporaryFile (const juce::MidiMessageSequence& track);
};
