#include "plugin/MidiFileWriter.h"

#include <gtest/gtest.h>

#include <optional>

TEST (MidiFileWriter, WritesOnlyATimeSignatureTheFileHoldsAsPlayed)
{
    // A file's time signature is a byte of beats over a power of two: any other
    // bar is left without one rather than written as a bar it is not.
    struct Case
    {
        int numerator, denominator;
        bool written;
    };

    const Case cases[] {
        { 6, 8, true }, { 7, 64, true }, { 255, 1, true }, { 4, 3, false }, { 4, 5, false }, { 256, 4, false }, { 4, 96, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + juce::String (c.denominator));
        const MidiFileWriter::Timing timing { 120.0, 48000.0, c.numerator, c.denominator };
        juce::MidiMessageSequence events;
        events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0);
        events.addEvent (juce::MidiMessage::noteOff (1, 60), 24000.0);

        const auto track = MidiFileWriter::makeTrack (events, timing, "bars");
        std::optional<std::pair<int, int>> signature;

        for (const auto* event : track)
            if (event->message.isTimeSignatureMetaEvent())
            {
                std::pair<int, int> read;
                event->message.getTimeSignatureInfo (read.first, read.second);
                signature = read;
            }

        EXPECT_EQ (signature, c.written ? std::optional (std::pair (c.numerator, c.denominator)) : std::nullopt);

        // The notes are written either way, at the tempo's ticks.
        ASSERT_EQ (track.getNumEvents(), signature.has_value() ? 5 : 4);
        EXPECT_EQ (track.getEventPointer (track.getNumEvents() - 1)->message.getTimeStamp(), 960.0);
    }
}
