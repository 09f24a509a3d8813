/*
 * Exercises a MIDI module that keeps notes within a range by folding them in octaves, leaving them
 * out or clamping them to the nearest bound. Notes are run through the module in blocks, and the
 * tests look at which note is sent and which one its note-off ends. The module remembers what each
 * held note was sent as, so the method or the range may change between two runs without leaving
 * the earlier note sounding. Further tests cover the setters, which keep bottom and top in order,
 * and the stored record, which may hold them the wrong way round.
 */
#include "engine/DataRecord.h"
#include "engine/LimiterMidiModule.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

struct LimiterTest : EngineFixture, ::testing::Test
{
    LimiterMidiModule module { info, {} };

    static TimedEvent at (juce::int64 time, const MidiMessage& message) { return { time, message }; }
    static MidiMessage on (int note, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
    // The release velocity of 64 sets it apart from silentOff. A note-off that passes untouched
    // keeps its 64, while one the module sends for a changed note has 0.
    static MidiMessage off (int note, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) 64); }
    static MidiMessage silentOff (int note, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) 0); }

    static std::vector<juce::String> describe (const std::vector<TimedEvent>& events)
    {
        std::vector<juce::String> result;
        for (const auto& e : events)
            result.push_back (juce::String (e.time) + ":" + juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()));
        return result;
    }

    // The note a note-on comes out as and the note its note-off ends, or -1 for
    // nothing sent.
    std::pair<int, int> limit (int note)
    {
        int sent = -1, ended = -1;
        // Note-on and note-off go through in one block, so nothing is held when the next case
        // changes the mode or the range.
        for (const auto& e : runModule (module, 10, 10, { at (0, on (note)), at (5, off (note)) }))
        {
            if (e.isNoteOn())
                sent = e.message.getNoteNumber();
            else if (e.isNoteOff())
                ended = e.message.getNoteNumber();
        }
        return { sent, ended };
    }
};
} // namespace

TEST_F (LimiterTest, MethodsAndRanges)
{
    struct Case
    {
        int mode, bottom, top, note, sent, ended;
    };

    // Folding moves by octaves until the note fits: 73 goes to 61, still above 60, and then to 49.
    // A range narrower than an octave may hold no octave of the note. With 60..64, 70 would fall
    // to 58, so it takes the top, 64, and 55 would rise to 67, so it takes the bottom, 60.
    const Case cases[] {
        { 1, 24, 60, 72, 60, 60 }, { 1, 24, 60, 73, 49, 49 }, { 1, 24, 60, 20, 32, 32 },
        { 1, 24, 60, 12, 24, 24 }, { 1, 24, 60, 40, 40, 40 },
        { 1, 60, 64, 70, 64, 64 }, { 1, 60, 64, 50, 62, 62 }, { 1, 60, 64, 55, 60, 60 },
        { 3, 24, 60, 100, 60, 60 }, { 3, 24, 60, 0, 24, 24 },
        { 2, 24, 60, 80, -1, 80 }, // omitted, and still ended on its own number
        { 4, 24, 60, 100, 100, 100 },
        { 1, 70, 60, 65, 60, 60 }, // a stored range upside down: every note is outside it
    };

    for (const auto& c : cases)
    {
        // Written as fields because the setters would move the other bound along and could never
        // produce the range 70..60.
        module.limitMode = c.mode;
        module.rangeBottom = c.bottom;
        module.rangeTop = c.top;
        EXPECT_EQ (limit (c.note), std::make_pair (c.sent, c.ended)) << "mode " << c.mode << " range " << c.bottom << ".." << c.top << " note " << c.note;
    }
}

TEST_F (LimiterTest, NoteOffsAndAftertouchFollowWhatWasSent)
{
    // Two held 72s on channels 1 and 2, folded to 60; the method changes while
    // they are held. Each note-off ends its own channel's note.
    runModule (module, 10, 10, { at (0, on (72, 1)), at (1, on (72, 2)) });
    // With these settings 72 would now become 50. The note-offs and the pressure must still use
    // 60, the note sent while the default fold was in force.
    module.limitMode = LimiterMidiModule::clamp;
    module.rangeTop = 50;

    const std::vector<TimedEvent> input { at (2, MidiMessage::aftertouchChange (1, 72, 40)),
                                          at (3, MidiMessage::controllerEvent (1, 7, 3)),
                                          at (4, MidiMessage::pitchWheel (2, 100)),
                                          at (5, MidiMessage::programChange (1, 9)),
                                          at (6, off (72, 2)),
                                          at (7, off (72, 1)),
                                          at (8, off (40, 1)),
                                          at (9, MidiMessage::aftertouchChange (1, 40, 5)),
                                          at (9, MidiMessage::aftertouchChange (1, 90, 5)) }; // out of range, not held
    // The two 72s are released in the opposite order to their start, so the channel has to decide
    // which one ends. The last pressure event is dropped, while the one for 40, within the range
    // though not held, passes.
    EXPECT_EQ (describe (runModule (module, 10, 10, input)),
               describe ({ at (2, MidiMessage::aftertouchChange (1, 60, 40)), input[1], input[2], input[3],
                           at (6, silentOff (60, 2)), at (7, silentOff (60, 1)), input[6], input[7] }));
}

TEST_F (LimiterTest, RangeSettersKeepTheOrder)
{
    DeclarationLog log;
    LimiterMidiModule edited (info, log.callback());

    // The default range is 24..60. A bottom of 70 takes the top up with it, and a top of 10 then
    // takes the bottom down.
    edited.setRangeBottom (70);
    EXPECT_EQ (std::make_pair (edited.rangeBottom, edited.rangeTop), std::make_pair (70, 70));
    edited.setRangeTop (10);
    EXPECT_EQ (std::make_pair (edited.rangeBottom, edited.rangeTop), std::make_pair (10, 10));
    edited.setLimitMode (LimiterMidiModule::omit);
    // Not a valid method, so the mode stays as it was and the log gets no fourth entry.
    edited.setLimitMode (9);
    EXPECT_EQ (edited.limitMode, LimiterMidiModule::omit);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Limiter range", "Limiter range", "Limiter mode" }));

    // The assigned parameters span the knobs' 12..96 and keep the order too.
    const std::tuple<int, float, int, int> changes[] { { 1, 1.0f, 10, 96 }, { 0, 0.5f, 54, 96 }, { 1, 0.0f, 12, 12 }, { 0, 1.0f, 96, 96 } };
    // Each change builds on the one before, and a value maps to 12 + value * 84, so 0.5 gives 54.
    // Id 0 is the bottom and id 1 the top. In the third step the top drops to 12 and pulls the
    // bottom down from 54; in the last the bottom rises to 96 and pushes the top up.
    for (const auto& [id, value, bottom, top] : changes)
    {
        edited.applyParameterChange (id, value, MidiModule::midiOutput);
        EXPECT_EQ (std::make_pair (edited.rangeBottom, edited.rangeTop), std::make_pair (bottom, top)) << id << " " << value;
    }
    EXPECT_TRUE (edited.refreshRequested);
    EXPECT_EQ (edited.getParameterDestinations (true)[1].name, "Range top");
}

TEST_F (LimiterTest, ReselectingTheMethodDeclaresNothingAndAChangeKeepsTheLimitedNotes)
{
    DeclarationLog log;
    LimiterMidiModule edited (info, log.callback());

    // Fold is already the default, so choosing it is no change.
    edited.setLimitMode (LimiterMidiModule::fold);
    EXPECT_TRUE (log.names.empty());

    // 80 folds to 56 and is held; the method changes under it, and its note-off
    // still ends the note that was sent.
    const auto started = runModule (edited, 10, 10, { at (0, on (80)) });
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0].message.getNoteNumber(), 56);

    edited.setLimitMode (LimiterMidiModule::clamp);
    edited.setLimitMode (LimiterMidiModule::clamp);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Limiter mode" }));
    EXPECT_EQ (edited.limitMode, LimiterMidiModule::clamp);

    // Clamping 80 now would give 60, so an end on 56 shows that the note-off uses what was
    // remembered at the note-on.
    const auto ended = runModule (edited, 10, 10, { at (0, off (80)) });
    ASSERT_EQ (ended.size(), 1u);
    EXPECT_TRUE (ended[0].isNoteOff());
    EXPECT_EQ (ended[0].message.getNoteNumber(), 56);
}

TEST_F (LimiterTest, StoredRecords)
{
    const auto block = module.serializeData();
    // Three 4-byte integers: method, bottom and top.
    ASSERT_EQ (block.getSize(), 12u);
    EXPECT_EQ (DataRecord::readInt (block, 0), 1);
    EXPECT_EQ (DataRecord::readInt (block, 4), 24);
    EXPECT_EQ (DataRecord::readInt (block, 8), 60);

    struct Case
    {
        std::vector<int> fields;
        int mode, bottom, top;
    };

    module.limitMode = LimiterMidiModule::clamp;
    // The cases run in order on one module, and an unusable or missing method leaves the previous
    // one: 7 keeps the clamp set above, and the empty record keeps the 1 of the case before it.
    // Bounds are not kept in that way; missing ones become 0, even when that puts the top below
    // the bottom, as in 40..0.
    const Case cases[] {
        { { 7, 30, 50 }, 3, 30, 50 },       // a bad method keeps the current one
        { { 2, 40 }, 2, 40, 0 },            // missing bounds read as 0
        { { 1, -1000, 100000 }, 1, 0, 127 }, // bounds stay note numbers
        { {}, 1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock record (4 * c.fields.size(), true);
        for (size_t i = 0; i < c.fields.size(); ++i)
            DataRecord::writeInt (record, 4 * i, c.fields[i]);
        module.deserializeAndUpdateSettings (record);
        EXPECT_EQ (std::make_tuple (module.limitMode, module.rangeBottom, module.rangeTop), std::make_tuple (c.mode, c.bottom, c.top));
    }
}

TEST_F (LimiterTest, EveryNoteThatLeavesIsEndedOverLongRandomInput)
{
    juce::Random random (44);
    const auto input = makeRandomNoteInput (random, 960000, 1500, 1000);
    ASSERT_GT (maxHeldNotes (input), 25);

    for (const auto mode : { 1, 2, 3 })
    {
        LimiterMidiModule limited (info, {});
        limited.limitMode = mode;
        // These eight notes span less than an octave, so many different held notes end up on the
        // same pitch, and each needs its own note-off.
        limited.rangeBottom = 48;
        limited.rangeTop = 55;

        const auto flow = checkNoteFlow (runModule (limited, 960000, 97, input));
        // Low because one of the methods leaves out every note outside the eight.
        EXPECT_GT (flow.noteOns, 100) << "mode " << mode;
        // Note-offs without a note are not checked, because an omitted note's own note-off still
        // passes, as with 80 in the first test.
        EXPECT_EQ (flow.unendedNoteOns, 0) << "mode " << mode;
        EXPECT_EQ (flow.aftertouchWithoutNote, 0) << "mode " << mode;
    }
}
