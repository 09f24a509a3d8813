#include "engine/MidiEventBuffer.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::pair<int, int>> positionsAndNotes (const MidiEventBuffer& buffer)
{
    std::vector<std::pair<int, int>> result;
    for (const auto& e : buffer)
        result.emplace_back (e.samplePosition, e.getMessage().getNoteNumber());
    return result;
}
} // namespace

TEST (MidiEventBuffer, KeepsTimeOrderWithLaterAdditionsAfterEqualTimes)
{
    MidiEventBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 10);
    buffer.addEvent (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 1), 5);
    buffer.addEvent (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 1), 10);
    buffer.addEvent (juce::MidiMessage::noteOn (1, 4, (juce::uint8) 1), 0);

    EXPECT_EQ (positionsAndNotes (buffer), (std::vector<std::pair<int, int>> { { 0, 4 }, { 5, 2 }, { 10, 1 }, { 10, 3 } }));
    EXPECT_FALSE (buffer.addEvent (juce::MidiMessage::createSysExMessage ("abcd", 4), 3));
}

TEST (MidiEventBuffer, MergesARangeAfterEqualTimesAndClearsRanges)
{
    MidiEventBuffer shared, output;
    shared.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0);
    shared.addEvent (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 1), 8);
    output.addEvent (juce::MidiMessage::noteOn (1, 10, (juce::uint8) 1), 0);
    output.addEvent (juce::MidiMessage::noteOn (1, 11, (juce::uint8) 1), 8);
    output.addEvent (juce::MidiMessage::noteOn (1, 12, (juce::uint8) 1), 16);

    shared.addEvents (output, 0, 16);
    EXPECT_EQ (positionsAndNotes (shared), (std::vector<std::pair<int, int>> { { 0, 1 }, { 0, 10 }, { 8, 2 }, { 8, 11 } }));

    shared.clear (1, 8);
    EXPECT_EQ (positionsAndNotes (shared), (std::vector<std::pair<int, int>> { { 0, 1 }, { 0, 10 } }));

    juce::MidiBuffer juceBuffer;
    juceBuffer.addEvent (juce::MidiMessage::noteOff (2, 3), 7);
    shared.addEvents (juceBuffer);
    EXPECT_EQ (shared.toMidiBuffer().getNumEvents(), 3);
}
