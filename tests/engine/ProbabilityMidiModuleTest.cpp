/*
 * Sends timed MIDI events through a module that passes or drops notes by a cycle of up to eight
 * probabilities, and compares what comes out. Most patterns use only 0.0 and 1.0, so the outcome
 * doesn't depend on chance; the long random run seeds its generator instead. The tests also cover
 * how steps advance, the stored record, edits and their declarations, and the list of recent
 * notes. State lasts from one runModule call to the next on the same module, and several tests
 * rely on that order.
 */
#include "engine/DataRecord.h"
#include "engine/ProbabilityMidiModule.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

struct ProbabilityTest : EngineFixture, ::testing::Test
{
    ProbabilityMidiModule module { info, {} };

    static TimedEvent at (juce::int64 time, const MidiMessage& message) { return { time, message }; }
    static MidiMessage on (int note, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
    static MidiMessage off (int note, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) 0); }

    static std::vector<int> noteOnNumbers (const std::vector<TimedEvent>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            if (e.isNoteOn())
                notes.push_back (e.message.getNoteNumber());
        return notes;
    }

    // Turns each event into its time and raw bytes in hex, since MidiMessage has no equality
    // operator; a mismatch is also readable in the test output.
    static std::vector<std::pair<juce::int64, juce::String>> describe (const std::vector<TimedEvent>& events)
    {
        std::vector<std::pair<juce::int64, juce::String>> result;
        for (const auto& e : events)
            result.emplace_back (e.time, juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()));
        return result;
    }

    // Sets the leading steps and the count, and leaves later probabilities as they were. The
    // pattern may have at most eight values, as nothing here checks the size.
    void setPattern (std::initializer_list<double> pattern)
    {
        int step = 0;
        for (auto p : pattern)
            module.probabilities[(size_t) step++] = p;
        module.stepCount = (int) pattern.size();
    }
};
} // namespace

TEST_F (ProbabilityTest, FreshModulePassesEveryNoteAndStoresOneCertainStep)
{
    const auto block = module.serializeData();
    // A four-byte count and eight doubles: 4 + 8 * 8 = 68. Step n, from 0, starts at 4 + 8 * n.
    ASSERT_EQ (block.getSize(), 68u);
    EXPECT_EQ (DataRecord::readInt (block, 0), 1);
    for (size_t step = 0; step < 8; ++step)
        EXPECT_EQ (DataRecord::readDouble (block, 4 + 8 * step), 1.0);

    juce::Random random (7);
    const auto input = makeRandomNoteInput (random, 20000, 40, 100);
    EXPECT_EQ (describe (runModule (module, 20000, 256, input)), describe (input));
}

TEST_F (ProbabilityTest, StepsCycleOnEveryIncomingNoteAndRestartOnStop)
{
    module.progression.style = ModulatorProgressionStyle::everyNote;
    setPattern ({ 1.0, 0.0, 1.0, 0.0 });

    // Pass, drop, pass, drop, and the fifth is back on step 1.
    std::vector<TimedEvent> input;
    for (int i = 0; i < 5; ++i)
        input.push_back (at (100 * i, on (60 + i)));
    EXPECT_EQ (noteOnNumbers (runModule (module, 1000, 128, input)), (std::vector<int> { 60, 62, 64 }));

    // After a stop the first note plays step 1 again, without advancing.
    module.stop();
    // The five notes above ended on step 1. Without the restart, 70 would meet step 2 and be
    // dropped, and only 71 would pass.
    EXPECT_EQ (noteOnNumbers (runModule (module, 400, 128, { at (10, on (70)), at (20, on (71)), at (30, on (72)) })),
               (std::vector<int> { 70, 72 }));
    EXPECT_EQ (module.playState, MidiModule::halted);
}

TEST_F (ProbabilityTest, StepsAdvanceAtTheRegularPeriodOnlyWhilePlaying)
{
    // A quarter note at 120 bpm and 48 kHz: a step every 24000 samples.
    const std::pair<int, std::vector<int>> cases[] { { MidiModule::playing, { 60, 62 } },
                                                     { MidiModule::halted, { 60, 61, 62, 63 } } };

    for (const auto& [state, expected] : cases)
    {
        // A new module for each case, so the step reached while playing doesn't carry over to the
        // halted one.
        ProbabilityMidiModule stepped (info, {});
        stepped.probabilities[1] = 0.0;
        stepped.stepCount = 2;
        stepped.playState = state;

        std::vector<TimedEvent> input;
        // The notes fall at 100, 24100, 48100 and 72100, just after a step begins. Playing, they
        // meet steps 1, 2, 1, 2, so 61 and 63 are dropped; halted, the module stays on step 1 and
        // all four pass.
        for (int i = 0; i < 4; ++i)
            input.push_back (at (24000 * i + 100, on (60 + i)));

        EXPECT_EQ (noteOnNumbers (runModule (stepped, 100000, 500, input)), expected) << "play state " << state;
    }
}

TEST_F (ProbabilityTest, NoteOffsAndAftertouchFollowTheirOwnNoteOn)
{
    module.progression.style = ModulatorProgressionStyle::everyNote;
    setPattern ({ 1.0, 0.0 });

    // 60 on channel 1 passes, 60 on channel 2 is dropped; the probabilities
    // swap before the note-offs arrive, which must not matter.
    runModule (module, 100, 100, { at (0, on (60, 1)), at (10, on (60, 2)) });
    setPattern ({ 0.0, 1.0 });

    // This input goes to the same module in a second run, so the decisions made for the note-ons
    // have to be kept between runs.
    const std::vector<TimedEvent> input { at (5, MidiMessage::aftertouchChange (2, 60, 40)),
                                          at (6, MidiMessage::aftertouchChange (1, 60, 41)),
                                          at (7, MidiMessage::controllerEvent (1, 7, 99)),
                                          at (8, MidiMessage::pitchWheel (1, 9000)),
                                          at (20, off (60, 2)),
                                          at (30, off (60, 1)),
                                          at (40, off (70, 1)) }; // no record: passed rather than left hanging
    const auto output = runModule (module, 100, 100, input);

    // Left out are events 0 and 4, the aftertouch and note-off of the dropped 60 on channel 2.
    // Controller and pitch wheel events belong to no note and pass.
    EXPECT_EQ (describe (output), describe ({ input[1], input[2], input[3], input[5], input[6] }));
}

TEST_F (ProbabilityTest, StoredRecordsOfBothFormsAndHostileCounts)
{
    for (size_t step = 1; step < 8; ++step)
        module.probabilities[step] = 0.3;
    module.stepCount = 5;

    // The older form is eight bytes, a single double. It sets the first probability and a count of
    // 1, and the other seven keep their values.
    juce::MemoryBlock older (8, true);
    DataRecord::writeDouble (older, 0, 0.6);
    module.deserializeAndUpdateSettings (older);
    EXPECT_EQ (module.stepCount, 1);
    EXPECT_EQ (module.probabilities[0], 0.6);
    EXPECT_EQ (module.probabilities[7], 0.3);

    // A stored count selects among eight probabilities: it is kept within 1..8.
    const std::pair<int, int> counts[] { { 3, 3 }, { 0, 1 }, { -5, 1 }, { 100, 8 } };
    for (const auto& [stored, expected] : counts)
    {
        auto block = module.serializeData();
        DataRecord::writeInt (block, 0, stored);
        // Changes the third step too, to show that a count out of range is limited without the
        // rest of the record being refused.
        DataRecord::writeDouble (block, 4 + 8 * 2, 0.25);
        module.deserializeAndUpdateSettings (block);
        EXPECT_EQ (module.stepCount, expected) << "stored " << stored;
        EXPECT_EQ (module.probabilities[2], 0.25);
    }

    // Any other size changes nothing.
    const auto before = module.serializeData();
    // The sizes are zero and the neighbours of 8 and 68. The module now holds eight steps and a
    // first probability of 0.6, so reading any of these zeros as a record would show.
    for (const int size : { 0, 7, 9, 67, 69 })
        module.deserializeAndUpdateSettings (juce::MemoryBlock ((size_t) size, true));
    EXPECT_EQ (module.serializeData(), before);
}

TEST_F (ProbabilityTest, ParameterChangesAndEditorEditsAreLimited)
{
    EXPECT_EQ (module.getParameterDestinations (false).size(), 8);
    EXPECT_EQ (module.getParameterDestinations (true)[7].name, "Probability 8");

    // All expected values have an exact float form, so they can be compared with EXPECT_EQ after
    // the change to double.
    const std::pair<float, double> values[] { { -0.5f, 0.0 }, { 1.7f, 1.0 }, { 0.25f, 0.25 } };
    for (const auto& [value, expected] : values)
    {
        module.applyParameterChange (3, value, MidiModule::midiOutput);
        EXPECT_EQ (module.probabilities[3], expected) << value;
    }
    EXPECT_TRUE (module.refreshRequested);

    const auto before = module.serializeData();
    // Index 8 is one past the last step and -1 one before the first; comparing whole records shows
    // that neither call touched another step.
    module.applyParameterChange (8, 0.5f, MidiModule::midiOutput);
    module.setProbability (-1, 0.5, false);
    EXPECT_EQ (module.serializeData(), before);

    // Declared before the module so that it is destroyed after it: the module's callback writes
    // into this log.
    DeclarationLog log;
    ProbabilityMidiModule edited (info, log.callback());
    edited.setProbability (1, 1.5, false);
    edited.setProbability (1, -2.0, false);
    EXPECT_EQ (edited.probabilities[1], 0.0);

    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    // Two edits of the same step in quick succession give one declaration. Index 1 is named from
    // 1, as "Probability 2".
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Probability 2" }));
}

TEST_F (ProbabilityTest, RecentNotesKeepTheLastTen)
{
    // With one step at 0.0 all notes are dropped, which shows that dropped notes are recorded as
    // well.
    module.probabilities[0] = 0.0;
    std::vector<TimedEvent> input;
    for (int i = 0; i < 12; ++i)
        input.push_back (at (i, on (40 + i)));
    runModule (module, 64, 64, input);

    // The count goes on past the ten places: of notes 40 to 51 the first two are overwritten and
    // 42 to 51 remain, yet 12 is reported.
    EXPECT_EQ (module.newNoteCount, 12);
    const auto recent = module.getRecentNotes();
    for (size_t i = 0; i < recent.size(); ++i)
    {
        EXPECT_EQ (recent[i].note, 42 + (int) i);
        EXPECT_FALSE (recent[i].passed);
    }
}

TEST_F (ProbabilityTest, TakingRecentNotesTellsEmptySlotsFromNoteZeroAndCountsOnlyNewNotes)
{
    // filled says how many entries of notes are valid, and added how many notes came since the
    // last take. Reading entries past filled would mistake an unused slot for note 0.
    const auto taken0 = module.takeRecentNotes();
    EXPECT_EQ (taken0.filled, 0);
    EXPECT_EQ (taken0.added, 0);

    // Note 0 is a note like any other, dropped or not.
    module.probabilities[0] = 0.0;
    runModule (module, 64, 64, { at (0, on (0)), at (1, on (61)) });
    auto taken = module.takeRecentNotes();
    ASSERT_EQ (taken.filled, 2);
    EXPECT_EQ (taken.added, 2);
    EXPECT_EQ (taken.notes[0].note, 0);
    EXPECT_EQ (taken.notes[1].note, 61);
    EXPECT_FALSE (taken.notes[0].passed);
    // Taking the notes resets the count, so the next take reports only what follows.
    EXPECT_EQ (module.newNoteCount, 0);

    // Twelve more: the ten latest, oldest first, and the twelve counted.
    module.probabilities[0] = 1.0;
    std::vector<TimedEvent> input;
    for (int i = 0; i < 12; ++i)
        input.push_back (at (i, on (40 + i)));
    runModule (module, 64, 64, input);

    taken = module.takeRecentNotes();
    ASSERT_EQ (taken.filled, 10);
    EXPECT_EQ (taken.added, 12);
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ (taken.notes[i].note, 42 + (int) i);
        EXPECT_TRUE (taken.notes[i].passed);
    }

    // Only the count starts again; the ten notes stay and can be taken once more.
    EXPECT_EQ (module.takeRecentNotes().added, 0);
    EXPECT_EQ (module.takeRecentNotes().filled, 10);
}

TEST_F (ProbabilityTest, AStepCountChangeIsDebouncedAndBringsALostCurrentStepBack)
{
    DeclarationLog log;
    ProbabilityMidiModule edited (info, log.callback());

    struct Case
    {
        int from, current, to, count, currentAfter;
    };

    // currentStep counts from 0, so a count of 5 allows 0 to 4: a current step of 5 goes back to 0
    // and one of 4 stays. Requested counts are limited to 1..8 first, so 12 becomes 8 and -4
    // becomes 1.
    const Case cases[] { { 3, 2, 12, 8, 2 }, { 2, 1, -4, 1, 0 }, { 8, 6, 5, 5, 0 }, { 8, 5, 5, 5, 0 }, { 8, 4, 5, 5, 4 } };

    for (const auto& c : cases)
    {
        // Written straight to the fields to set up the case, so that only setStepCount can cause a
        // declaration.
        edited.stepCount = c.from;
        edited.currentStep = c.current;
        edited.setStepCount (c.to);
        EXPECT_EQ (edited.stepCount, c.count) << c.to;
        EXPECT_EQ (edited.currentStep, c.currentAfter) << c.current << " " << c.to;
    }

    // The changes above make one step, once the debounce has run; it carries the count.
    EXPECT_TRUE (log.names.empty());
    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    ASSERT_EQ (log.names, (std::vector<juce::String> { "Probability sequence length" }));

    // Loaded into another module, so the 5 can only come from the declared state; it is the count
    // the last case left.
    module.loadState (log.states.back());
    EXPECT_EQ (module.stepCount, 5);
}

TEST_F (ProbabilityTest, EveryNoteThatLeavesIsEndedOverLongRandomInput)
{
    juce::Random random (12);
    const auto input = makeRandomNoteInput (random, 960000, 1500, 1000);
    ASSERT_GT (maxHeldNotes (input), 25); // more notes than the table holds

    for (const auto style : { ModulatorProgressionStyle::regular, ModulatorProgressionStyle::everyNote })
    {
        ProbabilityMidiModule thinned (info, {});
        // A fixed seed makes the same notes pass on each run, so a failure can be repeated.
        thinned.random.setSeed (3);
        thinned.progression.style = style;
        thinned.progression.noteValue = 3;
        thinned.playState = MidiModule::playing;
        thinned.probabilities = { 0.5, 1.0, 0.0, 0.8, 0.2, 0.5, 0.5, 0.5 };
        // Only the first five probabilities are in the cycle; the three values of 0.5 at the end
        // are not reached.
        thinned.stepCount = 5;

        const auto flow = checkNoteFlow (runModule (thinned, 960000, 97, input));
        // Guards the two checks below, which a module that dropped all notes would also meet.
        EXPECT_GT (flow.noteOns, 300);
        EXPECT_EQ (flow.unendedNoteOns, 0);
        EXPECT_EQ (flow.aftertouchWithoutNote, 0);
    }
}

TEST_F (ProbabilityTest, StateRoundTripAndTheOlderPresetForm)
{
    ProbabilityMidiModule source (info, {});
    source.setStepCount (3);
    source.probabilities[2] = 0.25;
    source.progression.style = ModulatorProgressionStyle::everyNote;
    // The probability and the style were written straight to their fields, so the state has to be
    // brought up to date before getState is read.
    source.updateXmlState();

    module.loadState (source.getState());
    EXPECT_EQ (module.stepCount, 3);
    EXPECT_EQ (module.probabilities[2], 0.25);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::everyNote);

    // Factory presets carry a single probability.
    juce::MemoryBlock older (8, true);
    DataRecord::writeDouble (older, 0, 0.7);
    auto xml = juce::parseXML (source.getState());
    // Swaps only the module's record inside an otherwise current state, which gives a preset with
    // the eight-byte form.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == MidiModule::keySerializedModuleData)
            child->setAttribute ("value", older.toBase64Encoding());

    module.loadState (xml->toString());
    EXPECT_EQ (module.stepCount, 1);
    EXPECT_EQ (module.probabilities[0], 0.7);
    // Still the value from the first load: the single probability replaces step 1 and leaves the
    // third alone, as when the record is read directly.
    EXPECT_EQ (module.probabilities[2], 0.25);
}
