/*
 * Checks a sequencer whose stages hold values from 0 to 1, which are mapped onto a pitch range and
 * redrawn at random every few loops. Several tests fill the stages with an impossible value
 * through mark, trigger a change, and let changedStages tell which were redrawn. Locks matter
 * throughout: a locked stage is not redrawn, and it keeps its sounding pitch when the range
 * changes, which means its stored value must change. The rest covers the 664-byte record, host
 * parameters, looper clicks and saved state.
 */
#include "common/ThreadRandom.h"
#include "engine/DataRecord.h"
#include "engine/TuringMachineMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{
struct MorphModuleTest : EngineFixture, ::testing::Test
{
    // Members are built before this body runs, so the seed fixes the draws made in the test
    // bodies, not the izes the module took when it was constructed.
    MorphModuleTest() { ThreadRandom::get().setSeed (5); }

    // Marks every stage with a value no draw can give, so re-randomised stages show.
    static void mark (TuringMachineMidiModule& module)
    {
        for (auto& stage : module.data.stages)
            stage.pitch = 5.0;
    }

    static std::vector<int> changedStages (const TuringMachineMidiModule& module)
    {
        std::vector<int> changed;
        for (int s = 0; s < 16; ++s)
            if (module.data.stages[(size_t) s].pitch != 5.0)
                changed.push_back (s);
        return changed;
    }

    // The block must have the full 664 bytes before writeTo fills it; starting from zeros keeps
    // comparisons with serializeData repeatable.
    static juce::MemoryBlock blockOf (const ModuleData::TuringMachine& record)
    {
        juce::MemoryBlock block (664, true);
        record.writeTo (block);
        return block;
    }

    DeclarationLog log;
    // Declared after log, so the log is there before the module can call back into it and is
    // destroyed after the module.
    TuringMachineMidiModule module { info, log.callback() };
    ModuleData::TuringMachine& record = module.data;
};
} // namespace

TEST_F (MorphModuleTest, FreshModuleAndRecordLayout)
{
    EXPECT_EQ (record.length, 8);
    EXPECT_EQ (record.rangeLow, -12);
    EXPECT_EQ (record.rangeHigh, 12);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);

    TuringMachineMidiModule other (info, {});
    auto differs = false;

    for (size_t s = 0; s < 16; ++s)
    {
        const auto& stage = record.stages[s];
        EXPECT_TRUE (stage.enabled && ! stage.locked);
        EXPECT_GE (stage.pitch, 0.0);
        EXPECT_LT (stage.pitch, 1.0);
        differs = differs || stage.pitch != other.data.stages[s].pitch;
    }

    EXPECT_TRUE (differs);

    const auto block = module.serializeData();
    // 16 stages of 32 bytes take 512, and the remaining 152 hold the loop and range fields,
    // starting with the length.
    ASSERT_EQ (block.getSize(), 664u);
    EXPECT_EQ (DataRecord::readDouble (block, 32 * 3), record.stages[3].pitch);
    EXPECT_EQ (DataRecord::readByte (block, 32 * 3 + 8), 1);
    EXPECT_EQ (DataRecord::readByte (block, 32 * 3 + 10), 0); // padding written as zero
    EXPECT_EQ (DataRecord::readDouble (block, 32 * 3 + 16), 1.0);
    EXPECT_EQ (DataRecord::readInt (block, 512), 8);
    EXPECT_EQ (DataRecord::readInt (block, 572), 0);
    EXPECT_EQ (DataRecord::readInt (block, 576), -12);
    EXPECT_EQ (DataRecord::readInt (block, 580), 12);
    EXPECT_EQ (DataRecord::readInt (block, 584), 1);
    EXPECT_EQ (DataRecord::readInt (block, 588), 1);
    EXPECT_EQ (DataRecord::readInt (block, 660), 0);
}

TEST_F (MorphModuleTest, StageValuesRoundToTheRangeWithTiesToEven)
{
    // The pitch is -12 + value * 24, rounded. 0.5625 gives 1.5 and 0.6875 gives 4.5, which go to
    // the even neighbours 2 and 4; 0.4375 gives -1.5 and goes to -2.
    const std::pair<double, double> cases[] { { 0.0, -12 }, { 1.0, 12 }, { 0.5, 0 }, { 0.75, 6 },
                                              { 0.52, 0 }, { 0.5625, 2 }, { 0.6875, 4 }, { 0.4375, -2 } };

    for (const auto& [value, pitch] : cases)
    {
        record.stages[2].pitch = value;
        record.position[1] = 2;
        EXPECT_EQ (module.getPitchInternal (1), pitch) << "value " << value;
    }

    record.position[1] = 20;
    EXPECT_EQ (module.getPitchInternal (1), -12.0); // beyond the stages: value 0
    // There are seven lanes, 0 to 6. An unknown lane gives pitch 0, unlike a bad position, which
    // gives the bottom of the range.
    EXPECT_EQ (module.getPitchInternal (7), 0.0);
}

TEST_F (MorphModuleTest, GeneratesTheStagePitches)
{
    info.octave = 4;
    const double values[] { 0.5, 0.75, 1.0, 0.0 };
    record.setLength (4);
    // With changes left on, stages could be redrawn when the loop wraps and the second pass would
    // not repeat the first.
    record.changesPerLoop = 0;
    record.stages[2].enabled = false;

    for (size_t s = 0; s < 4; ++s)
        record.stages[s].pitch = values[s];

    // Eight steps play the loop twice. The values map to 0, 6, 12 and -12 around note 72, and the
    // disabled third stage leaves 72, 78 and 60 in each pass.
    module.playState = MidiModule::playing;
    std::vector<int> notes;
    for (const auto& e : runModule (module, 8 * 24000, 300))
        if (e.isNoteOn())
            notes.push_back (e.message.getNoteNumber());

    EXPECT_EQ (notes, (std::vector<int> { 72, 78, 60, 72, 78, 60 }));
}

TEST_F (MorphModuleTest, ChangesComeEveryFewLoopsAndAResetCountsAsOne)
{
    record.setLength (2);
    record.changeFrequency = 3;
    mark (module);

    std::vector<size_t> changesAfterWrap;
    for (int wrap = 1; wrap <= 6; ++wrap)
    {
        // With a length of 2, two advances of lane 0 make one wrap. The count reaches 3 at wraps 3
        // and 6, and one stage is redrawn each time.
        record.advance (0);
        record.advance (0);
        changesAfterWrap.push_back (changedStages (module).size());
        mark (module);
    }

    EXPECT_EQ (changesAfterWrap, (std::vector<size_t> { 0, 0, 1, 0, 0, 1 }));

    record.advance (0);
    record.advance (0); // one loop
    // The count began again at wrap 6. The loop makes 1, this reset 2, and the second reset 3,
    // which brings the change.
    module.resetSequence();
    EXPECT_TRUE (changedStages (module).empty());
    module.resetSequence();
    EXPECT_EQ (changedStages (module).size(), 1u);
}

TEST_F (MorphModuleTest, OnlyUnlockedStagesOfTheLoopChange)
{
    struct Case { int changesPerLoop; std::vector<int> locked; std::vector<int> expected; };

    // Nothing to do, nothing left to pick, and more changes asked for than the six unlocked stages
    // can take. Stages 8 to 15 lie beyond the default length of 8 and stay as marked in each case.
    const Case cases[] {
        { 0, {}, {} },
        { 3, { 0, 1, 2, 3, 4, 5, 6, 7 }, {} },
        { 20, { 1, 6 }, { 0, 2, 3, 4, 5, 7 } },
    };

    for (const auto& c : cases)
    {
        TuringMachineMidiModule m (info, {});
        mark (m);
        m.data.changesPerLoop = c.changesPerLoop;
        for (const auto s : c.locked)
            m.data.stages[(size_t) s].locked = true;

        m.data.recalculateStages();
        EXPECT_EQ (changedStages (m), c.expected) << "changes " << c.changesPerLoop;
    }

    // Three changes pick three distinct unlocked stages of the loop, over many draws.
    for (int run = 0; run < 50; ++run)
    {
        // Marking again before each draw makes the count meaningful: a stage picked twice would
        // leave fewer than three changed.
        mark (module);
        record.changesPerLoop = 3;
        record.stages[4].locked = true;
        record.recalculateStages();
        const auto changed = changedStages (module);
        ASSERT_EQ (changed.size(), 3u);
        for (const auto s : changed)
            EXPECT_TRUE (s < 8 && s != 4);
    }
}

TEST_F (MorphModuleTest, LockedStagesKeepTheirPitchWhenTheRangeChanges)
{
    record.stages[2].pitch = 0.75;
    record.stages[2].locked = true;
    record.stages[3].pitch = 0.75;

    // Both stages play 0.75, which is pitch 6 over -12..12. The locked one keeps that pitch, so
    // its value becomes (6 + 24) / 48 = 0.625; the unlocked one keeps its value and now plays 12.
    module.setRange (-24, 24, false);
    EXPECT_DOUBLE_EQ (record.stages[2].pitch, 0.625);
    EXPECT_EQ (record.getStagePitch (2), 6.0);
    EXPECT_EQ (record.getStagePitch (3), 12.0);

    // Refused requests change nothing at all.
    module.setRange (5, 3, false);
    module.applyParameterChange (4, 0.0f, MidiModule::midiOutput); // top 0 stays above -24
    EXPECT_EQ (record.rangeHigh, 0);
    // Written directly to set up a bottom above the requested top. The change must be refused as a
    // whole, leaving the top at 12.
    record.rangeLow = 2;
    record.rangeHigh = 12;
    module.applyParameterChange (4, 0.0f, MidiModule::midiOutput); // top 0 below the bottom 2
    EXPECT_EQ (record.rangeLow, 2);
    EXPECT_EQ (record.rangeHigh, 12);

    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "Morph range");
}

TEST_F (MorphModuleTest, ZeroWidthRangeNeverStoresANonFiniteValue)
{
    record.stages[1].pitch = 0.75;
    record.stages[1].locked = true;

    // Turning a pitch into a value divides by the width of the range, which is 0 here. Both the
    // locked stage and the parameter change go through this case, and an infinity or NaN stored
    // now would survive later range changes.
    module.setRange (3, 3, false);
    module.applyParameterChange (9, 1.0f, MidiModule::midiOutput); // "Step 2 pitch" 24 over 3..3

    for (const auto& stage : record.stages)
        EXPECT_TRUE (std::isfinite (stage.pitch));

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (record.getStagePitch (s), 3.0);

    // Widening the range again keeps the locked stage on the one pitch it played.
    module.setRange (0, 12, false);
    EXPECT_EQ (record.getStagePitch (1), 3.0);
    EXPECT_TRUE (module.serializeData() == blockOf (record));
}

TEST_F (MorphModuleTest, RangeFollowsTheTranspositionUnit)
{
    module.setModuleType (MidiModule::modify, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-7, 7));
    module.setModuleType (MidiModule::generate, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-12, 12));

    // An octave is 12 semitones or 7 scale degrees. -5 * 7 / 12 rounds to -3 and 1 * 7 / 12 to 1;
    // back in semitones, -3 gives -5 but 1 gives 2. Rounding means a round trip need not restore
    // the range.
    record.rangeLow = -5;
    record.rangeHigh = 1;
    module.setModuleType (MidiModule::modify, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-3, 1));
    module.setModifyMode (MidiModule::semitones, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-5, 2));
    // The unit is already semitones, so nothing is scaled; a second scaling would turn -5 into -9.
    module.setModifyMode (MidiModule::semitones, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-5, 2));

    // Outside the modify role the unit changes alone.
    module.setModuleType (MidiModule::generate, false, true);
    module.setModifyMode (MidiModule::scalar, false, true);
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-5, 2));
}

TEST_F (MorphModuleTest, HostParameterDestinations)
{
    const auto destinations = module.getParameterDestinations (true);
    ASSERT_EQ (destinations.size(), 24);
    EXPECT_EQ (destinations[3].id, 24);
    EXPECT_EQ (destinations[3].name, "Sequence length");
    EXPECT_EQ (destinations[4].name, "Range top");
    EXPECT_EQ (destinations[7].name, "Frequency of changes");
    EXPECT_EQ (destinations[8].id, 8);
    EXPECT_EQ (destinations[8].name, "Step 1 pitch");

    // Step pitches have ids from 8 on, so 11 is index 3. The pitch is -24 + 0.75 * 48 = 12, the
    // top of the range, stored as 1.0. The stage is locked as well, which keeps later redraws from
    // replacing it.
    module.applyParameterChange (11, 0.75f, MidiModule::midiOutput); // "Step 4 pitch"
    EXPECT_EQ (record.stages[3].pitch, 1.0);
    EXPECT_TRUE (record.stages[3].locked);
    EXPECT_TRUE (log.names.empty());

    // The lock is declared after the debounce, as an edit from the message thread.
    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "Morph stage #4 locked");

    struct Case { int id; float value; MidiModule::DestinationProduct product; int length, low, high, changes, frequency; };

    // Starting from length 8, range -12..12 and 1 for both change settings, each row may alter
    // just the field its id names. The first row lands on the starting length.
    for (const auto& c : { Case { 24, 0.5f, MidiModule::midiOutput, 8, -12, 12, 1, 1 },
                           Case { 24, 0.6f, MidiModule::midiOutput, 10, -12, 12, 1, 1 },
                           Case { 4, 0.25f, MidiModule::saltmere, 8, -12, 3, 1, 1 },
                           Case { 5, 0.0f, MidiModule::kelpfold, 8, -24, 12, 1, 1 },
                           Case { 6, 0.5f, MidiModule::midiOutput, 8, -12, 12, 4, 1 },
                           Case { 7, 1.0f, MidiModule::midiOutput, 8, -12, 12, 1, 8 } })
    {
        TuringMachineMidiModule m (info, {});
        m.applyParameterChange (c.id, c.value, c.product);
        EXPECT_EQ (m.data.length, c.length) << "id " << c.id;
        EXPECT_EQ (std::pair (m.data.rangeLow, m.data.rangeHigh), std::pair (c.low, c.high)) << "id " << c.id;
        EXPECT_EQ (m.data.changesPerLoop, c.changes) << "id " << c.id;
        EXPECT_EQ (m.data.changeFrequency, c.frequency) << "id " << c.id;
        EXPECT_TRUE (m.refreshRequested.load());
    }

    module.refreshRequested = false;
    module.applyParameterChange (25, 1.0f, MidiModule::midiOutput);
    module.applyParameterChange (-1, 1.0f, MidiModule::midiOutput);
    EXPECT_FALSE (module.refreshRequested.load());
}

TEST_F (MorphModuleTest, StageFlagsAreDeclaredAtOnce)
{
    module.setStageEnabled (2, false);
    module.setStageLocked (2, true);
    module.setStageLocked (40, true);
    EXPECT_FALSE (record.stages[2].enabled);
    EXPECT_TRUE (record.stages[2].locked);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Morph stage #3 off", "Morph stage #3 locked", "Morph stage #41 locked" }));
}

TEST_F (MorphModuleTest, ALooperLandsOnTheClickedStageWithItsStartMovedAlong)
{
    struct Case
    {
        int lane, length, start, position, clicked, expectedStart, expectedPosition;
    };

    // The start moves by the same distance as the position, wrapped to the length. In the second
    // row 7 to 1 is -6, so the start goes from 2 to -4, which wraps to 4. In the third, -2 takes
    // the start from 1 to -1, which wraps to 2.
    const Case cases[] {
        { 0, 8, 0, 2, 5, 3, 5 },
        { 0, 8, 2, 7, 1, 4, 1 }, // the start wraps; the lane still lands on the stage
        { 6, 3, 1, 2, 0, 2, 0 },
        { 0, 8, 2, 5, 8, 2, 5 }, // beyond the length: nothing moves
        { 7, 8, 2, 5, 1, 2, 5 }, // no such lane
        { -1, 8, 2, 5, 1, 2, 5 },
    };

    for (const auto& c : cases)
    {
        // The clamp gives the invalid lanes 7 and -1 a real neighbour to watch, which must not
        // move.
        const auto lane = (size_t) juce::jlimit (0, 6, c.lane);
        record.setLength (c.length);
        record.startPosition[lane] = c.start;
        record.position[lane] = c.position;
        log.names.clear();

        module.setLooperPosition (c.lane, c.clicked);

        EXPECT_EQ (std::pair (record.startPosition[lane], record.position[lane]), std::pair (c.expectedStart, c.expectedPosition))
            << "lane " << c.lane << ", click " << c.clicked;
        // The name is declared even when the click moved nothing.
        EXPECT_EQ (log.names, std::vector<juce::String> { "Morph looper position" });
    }
}

TEST_F (MorphModuleTest, StoredRecords)
{
    record.stages[1].locked = true;
    record.stages[1].pitch = 0.25;

    ModuleData::TuringMachine stored = record;
    stored.stages[0].pitch = 0.9;
    stored.stages[1].pitch = 0.8;
    stored.stages[2].pitch = std::numeric_limits<double>::quiet_NaN();
    stored.position = { 3, 99, -2, 0, 0, 0, 0 };
    stored.rangeLow = 5;
    stored.rangeHigh = 2;
    stored.changesPerLoop = 4;
    stored.loopsSinceChange = 2;
    const auto block = blockOf (stored);

    // One byte short, so both readers must leave the module as it was.
    juce::MemoryBlock wrong (663, true);
    module.deserializeAndUpdateState (wrong);
    module.deserializeAndUpdateSettings (wrong);
    EXPECT_EQ (record.changesPerLoop, 1);

    // State: positions kept inside the loop, locked pitches kept, unlocked ones taken.
    module.deserializeAndUpdateState (block);
    EXPECT_EQ (record.position[0], 3);
    EXPECT_EQ (record.position[1], 7);
    EXPECT_EQ (record.position[2], 0);
    EXPECT_EQ (record.stages[0].pitch, 0.9);
    EXPECT_EQ (record.stages[1].pitch, 0.25);
    EXPECT_EQ (record.stages[2].pitch, 0.0);
    EXPECT_EQ (record.loopsSinceChange, 2);

    // Settings: a range with low above high keeps the current range, the rest is taken.
    module.deserializeAndUpdateSettings (block);
    // Settings treat locks differently from state: the locked second stage kept 0.25 above but
    // takes the stored 0.8 here.
    EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (-12, 12));
    EXPECT_EQ (record.changesPerLoop, 4);
    EXPECT_EQ (record.stages[1].pitch, 0.8);
}

TEST_F (MorphModuleTest, InstancePlaysThisModulesStagesAfterReRandomisingThem)
{
    // 16 changes exceed the seven unlocked stages of the loop, so stages 1 to 7 are all redrawn.
    // Stage 0 is locked, and 8 to 15 are outside the loop.
    mark (module);
    record.stages[0].locked = true;
    record.changeFrequency = 2;
    record.changesPerLoop = 16;
    record.position[0] = 3;

    const auto instance = module.getInstance();
    const auto& child = dynamic_cast<TuringMachineMidiModule&> (*instance);

    EXPECT_EQ (changedStages (module), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));

    for (size_t s = 0; s < 16; ++s)
        EXPECT_EQ (child.data.stages[s].pitch, record.stages[s].pitch);

    // The instance starts at the beginning, not at this module's position 3. Its loop count is
    // already 1, while the redraw above did not wait for the second loop that a frequency of 2
    // asks for.
    EXPECT_EQ (child.data.position[0], 0);
    EXPECT_EQ (child.data.loopsSinceChange, 1);
    EXPECT_EQ (child.data.changeFrequency, 2);
}

TEST_F (MorphModuleTest, SavedStateRestoresEveryStageValueExactly)
{
    record.stages[4].locked = true;
    record.position[0] = 5;
    // Rescaling the locked stage over a width of 26 can give a value with no short decimal form,
    // so the equality below needs the doubles stored bit for bit.
    module.setRange (-7, 19, false);
    module.declareStateChanged ("test");

    TuringMachineMidiModule restored (info, {});
    restored.loadState (module.getState());

    EXPECT_EQ (restored.serializeData(), module.serializeData());
    EXPECT_EQ (restored.data.position[0], 5);
    EXPECT_EQ (restored.data.rangeHigh, 19);
    EXPECT_TRUE (restored.refreshRequested.load());
}

TEST_F (MorphModuleTest, TheAddRoleAndAStateSavedInItKeepEveryStageValue)
{
    mark (module);
    // The marks of 5.0 lie outside 0 to 1, so any clamping, rescaling or redrawing on the role
    // change or on loading would show.
    module.setModuleType (MidiModule::add, false, true);
    EXPECT_TRUE (changedStages (module).empty());

    module.declareStateChanged ("test");
    TuringMachineMidiModule restored (info, {});
    restored.loadState (module.getState());
    EXPECT_EQ (restored.moduleType, MidiModule::add);
    EXPECT_TRUE (changedStages (restored).empty());
}
