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

// Events put ahead go before those already at their position; a filter over a
// range removes what it refuses there and nothing outside it.
TEST (MidiEventBuffer, PutsEventsAheadOfEqualTimesAndFiltersARange)
{
    MidiEventBuffer buffer, ahead;

    for (const auto& [position, note] : { std::pair { 0, 1 }, { 8, 2 }, { 8, 3 }, { 16, 4 } })
        buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 1), position);

    ahead.addEvent (juce::MidiMessage::noteOff (1, 20), 8);
    ahead.addEvent (juce::MidiMessage::noteOff (1, 21), 8);
    EXPECT_EQ (buffer.addEventsAhead (ahead), 2);
    EXPECT_EQ (positionsAndNotes (buffer), (std::vector<std::pair<int, int>> { { 0, 1 }, { 8, 20 }, { 8, 21 }, { 8, 2 }, { 8, 3 }, { 16, 4 } }));

    buffer.retainIf (1, 16, [] (const MidiEventBuffer::Event& e) { return e.getMessage().getNoteNumber() % 2 == 1; });
    EXPECT_EQ (positionsAndNotes (buffer), (std::vector<std::pair<int, int>> { { 0, 1 }, { 8, 21 }, { 8, 3 }, { 16, 4 } }));
}

TEST (MidiEventBuffer, AFullListKeepsItsLastQuarterForNoteOffsWhetherTheyAreAddedMergedOrPutAhead)
{
    MidiEventBuffer buffer (8);
    auto kept = 0;

    for (int i = 0; i < 8; ++i)
        kept += buffer.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i) ? 1 : 0;

    // Six note-ons fill three quarters; the rest is kept for note-offs, with
    // velocity 0 or without.
    EXPECT_EQ (kept, 6);
    EXPECT_FALSE (buffer.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), 0));
    EXPECT_TRUE (buffer.addEvent (juce::MidiMessage::noteOff (1, 60), 9));
    EXPECT_TRUE (buffer.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), 9));
    EXPECT_FALSE (buffer.addEvent (juce::MidiMessage::noteOff (1, 62), 9));
    EXPECT_EQ (buffer.getNumEvents(), buffer.getCapacity());

    // A merge takes the earliest that fit by the same rule: a flood of pressure
    // from another list leaves the note-offs that come after it their room.
    MidiEventBuffer shared (8), output;
    for (int i = 0; i < 4; ++i)
        shared.addEvent (juce::MidiMessage::noteOn (1, i, (juce::uint8) 1), 10 * i);
    for (int i = 0; i < 4; ++i)
        output.addEvent (juce::MidiMessage::aftertouchChange (1, 100 + i, 1), 10 * i + 5);
    output.addEvent (juce::MidiMessage::noteOff (1, 0), 50);
    output.addEvent (juce::MidiMessage::noteOff (1, 1), 60);

    shared.addEvents (output, 0, 100);
    EXPECT_EQ (positionsAndNotes (shared), (std::vector<std::pair<int, int>> { { 0, 0 }, { 5, 100 }, { 10, 1 }, { 15, 101 }, { 20, 2 },
                                                                              { 30, 3 }, { 50, 0 }, { 60, 1 } }));

    MidiEventBuffer ahead (8), pressure, endings;
    for (int i = 0; i < 6; ++i)
        ahead.addEvent (juce::MidiMessage::aftertouchChange (1, i, 1), i);
    pressure.addEvent (juce::MidiMessage::aftertouchChange (1, 9, 1), 0);
    for (int i = 0; i < 3; ++i)
        endings.addEvent (juce::MidiMessage::noteOff (1, i), 0);

    EXPECT_EQ (ahead.addEventsAhead (pressure), 0);
    EXPECT_EQ (ahead.addEventsAhead (endings), 2);
    EXPECT_TRUE (ahead[0].getMessage().isNoteOff());
    EXPECT_TRUE (ahead[1].getMessage().isNoteOff());
}

TEST (MidiEventBuffer, NotesAddedAsBytesMatchJuceMessagesAtEveryEdge)
{
    // Channels, notes and velocities outside their ranges are held or masked as
    // juce::MidiMessage::noteOn and noteOff hold and mask them (which assert on
    // such channels and notes in a Debug build, so they get them in range here).
    for (const auto channel : { -3, 0, 1, 16, 17 })
        for (const auto note : { -1, 0, 127, 128, 200 })
            for (const auto velocity : { 0, 1, 127, 128, 255 })
            {
                MidiEventBuffer bytes, messages;
                bytes.addNoteOn (channel, note, (juce::uint8) velocity, 3);
                bytes.addNoteOff (channel, note, (juce::uint8) velocity, 4);
                const auto heldChannel = juce::jlimit (1, 16, channel);
                messages.addEvent (juce::MidiMessage::noteOn (heldChannel, note & 127, (juce::uint8) velocity), 3);
                messages.addEvent (juce::MidiMessage::noteOff (heldChannel, note & 127, (juce::uint8) velocity), 4);

                ASSERT_EQ (bytes.getNumEvents(), 2);

                for (int i = 0; i < 2; ++i)
                {
                    EXPECT_EQ (bytes[i].samplePosition, messages[i].samplePosition);
                    EXPECT_EQ (bytes[i].size, messages[i].size);
                    EXPECT_EQ (std::vector<int> (bytes[i].bytes, bytes[i].bytes + 3), std::vector<int> (messages[i].bytes, messages[i].bytes + 3))
                        << "channel " << channel << ", note " << note << ", velocity " << velocity;
                }
            }
}

// Replacing a range gives what clearing it and merging the other list in gives,
// whether the lists trade their storage (nothing outside the range, one capacity)
// or not.
TEST (MidiEventBuffer, ReplacingARangeIsClearingItAndMergingTheOtherIn)
{
    const auto fill = [] (MidiEventBuffer& buffer, std::initializer_list<std::pair<int, int>> events)
    {
        for (const auto& [position, note] : events)
            buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 1), position);
    };

    struct Case
    {
        std::initializer_list<std::pair<int, int>> mine, theirs;
        int capacity;
    } cases[] {
        { { { 0, 1 }, { 5, 2 } }, { { 0, 10 }, { 7, 11 } }, 512 },            // traded
        { { { 0, 1 }, { 5, 2 }, { 20, 3 } }, { { 0, 10 }, { 7, 11 } }, 512 }, // mine reaches past the range
        { { { 0, 1 } }, { { 3, 10 }, { 16, 11 } }, 512 },                     // theirs reaches past it
        { { { 0, 1 } }, { { 3, 10 } }, 64 },                                  // another capacity
        { {}, {}, 512 },
    };

    for (const auto& c : cases)
    {
        MidiEventBuffer replaced, expected, theirs (c.capacity);
        fill (replaced, c.mine);
        fill (expected, c.mine);
        fill (theirs, c.theirs);

        expected.clear (0, 16);
        expected.addEvents (theirs, 0, 16);
        replaced.replaceRange (theirs, 0, 16);
        EXPECT_EQ (positionsAndNotes (replaced), positionsAndNotes (expected));
    }
}
