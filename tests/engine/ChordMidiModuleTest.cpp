/*
 * Exercises a MIDI module that adds up to five harmony notes to each incoming note, counted in
 * steps of the current scale. Input is run through the module in blocks, and the output is
 * compared event by event or counted over a long random sequence. The module remembers which
 * harmonies each held note started, so a later run in the same test can release notes begun in an
 * earlier one, even after the settings have changed. The remaining tests cover parameter changes,
 * the stored record and the declaration of edits.
 */
#include "engine/ChordMidiModule.h"
#include "engine/DataRecord.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

struct ChordTest : EngineFixture, ::testing::Test
{
    // The seven pitches of C major, written into info after module has been constructed from it.
    // Intervals count steps of this scale, so 2 above 60 is 64 and 7 is a whole octave.
    ChordTest() { info.quantizerPitches = { 0, 2, 4, 5, 7, 9, 11 }; }

    ChordMidiModule module { info, {} };

    static TimedEvent at (juce::int64 time, const MidiMessage& message) { return { time, message }; }

    static std::vector<std::pair<juce::int64, juce::String>> describe (const std::vector<TimedEvent>& events)
    {
        std::vector<std::pair<juce::int64, juce::String>> result;
        for (const auto& e : events)
            result.emplace_back (e.time, juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()));
        return result;
    }

    // Clears all five slots first, so that none is left over from an earlier case, then fills them
    // from the front. An interval of 0 leaves its slot off. More than five values would write past
    // the end of the array.
    void setIntervals (std::initializer_list<int> intervals)
    {
        for (auto& harmony : module.harmonies)
            harmony = {};
        int k = 0;
        for (auto interval : intervals)
            module.harmonies[(size_t) k++] = { interval, interval != 0 };
    }

    // Returns the added notes in the order they were sent. The played note is filtered out by its
    // number, so a harmony on that same pitch would not be seen either. The note is never released
    // and stays held in the module, which does not matter here because only note-ons are read.
    std::vector<int> harmoniesOf (int note)
    {
        std::vector<int> notes;
        for (const auto& e : runModule (module, 10, 10, { at (0, MidiMessage::noteOn (1, note, (juce::uint8) 90)) }))
            if (e.isNoteOn() && e.message.getNoteNumber() != note)
                notes.push_back (e.message.getNoteNumber());
        return notes;
    }
};
} // namespace

TEST_F (ChordTest, DefaultTriadFollowsTheIncomingNote)
{
    const std::vector<TimedEvent> input { at (10, MidiMessage::noteOn (2, 60, (juce::uint8) 100)),
                                          at (50, MidiMessage::aftertouchChange (2, 60, 50)),
                                          at (90, MidiMessage::noteOff (2, 60, (juce::uint8) 33)) };

    // Each event comes out first as it was, followed by its copies in slot order, with the same
    // channel, velocity and pressure. With blocks of 64 the note-off at 90 falls in the second
    // block, so the harmonies must be remembered across the border.
    EXPECT_EQ (describe (runModule (module, 128, 64, input)),
               describe ({ input[0],
                           at (10, MidiMessage::noteOn (2, 64, (juce::uint8) 100)),
                           at (10, MidiMessage::noteOn (2, 67, (juce::uint8) 100)),
                           input[1],
                           at (50, MidiMessage::aftertouchChange (2, 64, 50)),
                           at (50, MidiMessage::aftertouchChange (2, 67, 50)),
                           input[2],
                           at (90, MidiMessage::noteOff (2, 64, (juce::uint8) 33)),
                           at (90, MidiMessage::noteOff (2, 67, (juce::uint8) 33)) }));
    EXPECT_TRUE (module.noteHarmonised);
}

TEST_F (ChordTest, HarmoniesAreScaleDegreesSnappedToTheScale)
{
    struct Case
    {
        std::initializer_list<int> intervals;
        int note;
        std::vector<int> expected;
    };

    // Seven steps are 12 semitones, so 14 above 120 would be 144 and 14 below 10 would be -14.
    // Both lie outside 0..127 and are dropped, while the other harmony of the first, 124, is still
    // sent.
    const Case cases[] {
        { { -2 }, 64, { 60 } },
        { { 1 }, 59, { 60 } },        // nearest scale tone to 60.5
        { { 7, 14 }, 60, { 72, 84 } },
        { { -7 }, 60, { 48 } },
        { { 2, 2 }, 60, { 64 } },     // the same harmony is sent once
        { { 14, 2 }, 120, { 124 } },  // beyond 127: left out, not wrapped
        { { -14 }, 10, {} },
        { {}, 60, {} },
    };

    for (const auto& c : cases)
    {
        setIntervals (c.intervals);
        EXPECT_EQ (harmoniesOf (c.note), c.expected) << "note " << c.note;
    }
}

TEST_F (ChordTest, EachNoteOffEndsTheHarmoniesItsOwnNoteOnStarted)
{
    // 60 on channel 1, then on channel 2 after the settings changed: the channel 2
    // note-off, arriving first, ends channel 2's own harmonies (67 and 72), and
    // channel 1's note-off ends 64 and 67 on channel 1.
    runModule (module, 10, 10, { at (0, MidiMessage::noteOn (1, 60, (juce::uint8) 90)) });
    // Channel 1 holds 64 and 67 from the default intervals 2 and 4, and channel 2 will get 67 and
    // 72. Working out the harmonies again at note-off time would end 72 on channel 1 and leave its
    // 64 sounding.
    setIntervals ({ 4, 7 });
    runModule (module, 10, 10, { at (0, MidiMessage::noteOn (2, 60, (juce::uint8) 90)) });

    const auto output = runModule (module, 10, 10, { at (1, MidiMessage::noteOff (2, 60, (juce::uint8) 0)),
                                                     at (2, MidiMessage::noteOff (1, 60, (juce::uint8) 0)) });
    EXPECT_EQ (describe (output), describe ({ at (1, MidiMessage::noteOff (2, 60, (juce::uint8) 0)),
                                              at (1, MidiMessage::noteOff (2, 67, (juce::uint8) 0)),
                                              at (1, MidiMessage::noteOff (2, 72, (juce::uint8) 0)),
                                              at (2, MidiMessage::noteOff (1, 60, (juce::uint8) 0)),
                                              at (2, MidiMessage::noteOff (1, 64, (juce::uint8) 0)),
                                              at (2, MidiMessage::noteOff (1, 67, (juce::uint8) 0)) }));

    // Nothing held any more: a repeated note-off or other events only pass.
    const std::vector<TimedEvent> rest { at (3, MidiMessage::noteOff (1, 60, (juce::uint8) 0)),
                                         at (4, MidiMessage::controllerEvent (1, 1, 5)) };
    EXPECT_EQ (describe (runModule (module, 10, 10, rest)), describe (rest));
}

TEST_F (ChordTest, ParameterAndKnobEditsAndTheRecord)
{
    // The value 0..1 spans -14..14, so 0.75 gives -14 + 0.75 * 28 = 7. The middle gives 0, which
    // also turns the harmony off. The last pair has to stay last, because the record below expects
    // its 7.
    const std::pair<float, int> values[] { { 0.5f, 0 }, { 1.0f, 14 }, { 0.0f, -14 }, { 0.75f, 7 } };
    for (const auto& [value, interval] : values)
    {
        module.applyParameterChange (2, value, MidiModule::midiOutput);
        EXPECT_EQ (module.harmonies[2].interval, interval) << value;
        EXPECT_EQ (module.harmonies[2].enabled, interval != 0);
    }
    EXPECT_TRUE (module.refreshRequested);
    EXPECT_EQ (module.getParameterDestinations (false)[4].name, "Harmony 5");

    const auto block = module.serializeData();
    // Five slots of 5 bytes, a 4-byte interval and then an on/off byte. Slot 2 therefore starts at
    // 10, and the last slot's on/off byte is at 24.
    ASSERT_EQ (block.getSize(), 25u);
    EXPECT_EQ (DataRecord::readInt (block, 0), 2);
    EXPECT_EQ (DataRecord::readByte (block, 4), 1);
    EXPECT_EQ (DataRecord::readInt (block, 10), 7);
    EXPECT_EQ (DataRecord::readByte (block, 24), 0);

    // A short record sets what it holds and turns the rest off.
    juce::MemoryBlock shortRecord (10, true);
    DataRecord::writeInt (shortRecord, 0, -3);
    // Any nonzero byte counts as on. The second slot gets an interval of 9 but a 0 here, and must
    // keep the 9 while staying off.
    DataRecord::writeByte (shortRecord, 4, 5);
    DataRecord::writeInt (shortRecord, 5, 9);
    module.deserializeAndUpdateSettings (shortRecord);
    EXPECT_EQ (module.harmonies[0].interval, -3);
    EXPECT_TRUE (module.harmonies[0].enabled);
    EXPECT_EQ (module.harmonies[1].interval, 9);
    EXPECT_FALSE (module.harmonies[1].enabled);
    for (size_t k = 2; k < 5; ++k)
        EXPECT_EQ (module.harmonies[k].interval, 0);

    // A hostile interval is harmless.
    module.harmonies[0] = { std::numeric_limits<int>::min(), true };
    module.harmonies[1] = { std::numeric_limits<int>::max(), true };
    // Slots 2 to 4 are off after the short record, so only the two extreme intervals could send
    // anything. Both lead far outside the note range and must be dropped.
    EXPECT_TRUE (harmoniesOf (60).empty());

    DeclarationLog log;
    ChordMidiModule edited (info, log.callback());
    edited.setHarmony (3, -4);
    EXPECT_EQ (edited.harmonies[3].interval, -4);
    EXPECT_TRUE (edited.harmonies[3].enabled);
    // The declaration does not arrive within setHarmony itself, so messages are run until it is
    // there. Slots count from 0 but names from 1, which makes slot 3 "#4".
    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Chord harmony #4" }));
}

TEST_F (ChordTest, EveryNoteThatLeavesIsEndedOverLongRandomInput)
{
    juce::Random random (21);
    const auto input = makeRandomNoteInput (random, 960000, 1500, 1000);
    ASSERT_GT (maxHeldNotes (input), 25);
    // With these intervals, held notes often share a pitch: 60 adds 64, which may also be played
    // itself. Every such note-on still needs its own note-off.
    setIntervals ({ 2, 4, -7, 9 });

    const auto flow = checkNoteFlow (runModule (module, 960000, 97, input));
    EXPECT_GT (flow.noteOns, 4000);
    EXPECT_EQ (flow.unendedNoteOns, 0);
    EXPECT_EQ (flow.strayNoteOffs, 0);
    EXPECT_EQ (flow.aftertouchWithoutNote, 0);
}
