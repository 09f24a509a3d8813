/*
 * Drives a seven-lane random walk over scale degrees through BrownianMidiModule and checks its
 * steps, pitches, stored record, host parameters and change declarations. The tests set up fields
 * of the module's data directly, call advance for a lane and read the position back. A fall
 * probability of 0.0 or 1.0 fixes the direction, so exact positions can be expected without
 * knowing the generator's numbers. Draws come from a generator shared by the thread, so a test
 * that counts them has to seed it again first. Declarations that are debounced arrive only once
 * messages are pumped.
 */
#include "common/ThreadRandom.h"
#include "engine/BrownianMidiModule.h"
#include "engine/DataRecord.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{
struct BrownianModuleTest : EngineFixture, ::testing::Test
{
    // Runs after the members are built, so the sequence starts from the seed whatever their
    // construction did.
    BrownianModuleTest() { ThreadRandom::get().setSeed (11); }

    // True when nothing has drawn from this thread's generator since the seed.
    static bool noDrawsSinceSeed()
    {
        // Holds only after a seed of 11, and draws a number itself, so the generator has to be
        // seeded again before the next check.
        juce::Random reference (11);
        return ThreadRandom::get().nextInt() == reference.nextInt();
    }

    BrownianMidiModule module { info, {} };
    // Declared after module because it refers into it.
    ModuleData::Brownian& walk = module.data;
};
} // namespace

TEST_F (BrownianModuleTest, FreshModuleAndRecordLayout)
{
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    EXPECT_TRUE (module.hasFixedModifyMode());
    EXPECT_EQ (module.getAcceptedModuleTypes(), (juce::Array<MidiModule::MidiModuleType> { MidiModule::generate, MidiModule::modify }));

    const auto block = module.serializeData();
    // The offsets are a stored format: moving a field would make existing records read wrongly.
    // Seven flags fill bytes 100 to 106, five bytes of padding bring the doubles to 112, and 112 +
    // 7 * 8 = 168.
    ASSERT_EQ (block.getSize(), 168u);
    EXPECT_EQ (DataRecord::readDouble (block, 0), 0.65);
    EXPECT_EQ (DataRecord::readInt (block, 8), 4);
    EXPECT_EQ (DataRecord::readInt (block, 12), 1);
    EXPECT_EQ (DataRecord::readInt (block, 44), 7);
    EXPECT_EQ (DataRecord::readInt (block, 48), -7);
    EXPECT_EQ (DataRecord::readInt (block, 96), 0);

    for (size_t i = 100; i < 112; ++i)
        EXPECT_EQ (DataRecord::readByte (block, i), 0); // flags, then padding written as zero

    // Pitches of the seven degrees in semitones, some of them halfway between two keys.
    const double offsets[] { 0, 1.5, 3.5, 5.5, 7, 8.5, 10.5 };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (DataRecord::readDouble (block, 112 + 8 * i), offsets[i]);
}

TEST_F (BrownianModuleTest, EdgesWrapOrCascadeWithoutDrawing)
{
    // From inside, a rise stops on the bound; from the bound it wraps to the root.
    walk.fallProbability = 0.0;
    // The step up is 4, so 6 would become 10; it is held at 7 instead. Only a walk that already
    // stands on the bound wraps.
    walk.position[0] = 6;
    module.advance (0);
    EXPECT_EQ (walk.position[0], 7);
    module.advance (0);
    EXPECT_EQ (walk.position[0], 0);

    // A fall from the top is an ordinary step.
    walk.fallProbability = 1.0;
    walk.position[0] = 7;
    module.advance (0);
    EXPECT_EQ (walk.position[0], 6);

    // Cascade: over the top the walk turns and runs back to the root, drawing nothing.
    walk.fallProbability = 0.0;
    walk.boundaryMode = ModuleData::Brownian::cascade;
    walk.position[0] = 7;
    // The rise from 7 has nowhere to go, so the same call already takes the first step down, by 1
    // to 6, and sets the flag.
    module.advance (0);
    EXPECT_EQ (walk.position[0], 6);
    ASSERT_TRUE (walk.cascading[0]);

    ThreadRandom::get().setSeed (11);
    std::vector<int> cascade;
    // The size limit ends the loop if the flag is never cleared, so a fault shows as a failed
    // comparison and not as a hang.
    while (walk.cascading[0] && cascade.size() < 20)
    {
        module.advance (0);
        cascade.push_back (walk.position[0]);
    }

    EXPECT_EQ (cascade, (std::vector<int> { 5, 4, 3, 2, 1, 0 }));
    EXPECT_TRUE (noDrawsSinceSeed());

    // Under the bottom it turns upward and cascades until it reaches the root or above.
    walk.fallProbability = 1.0;
    walk.position[1] = -7;
    module.advance (1);
    // The turned step uses the step up: -7 + 4 = -3, still below the root, so the flag stays set.
    EXPECT_EQ (walk.position[1], -3);
    EXPECT_TRUE (walk.cascading[1]);

    // A reset keeps the flag: the next step rises from the root without drawing.
    module.resetSequence();
    ThreadRandom::get().setSeed (11);
    module.advance (1);
    EXPECT_EQ (walk.position[1], 4);
    EXPECT_FALSE (walk.cascading[1]);
    EXPECT_TRUE (noDrawsSinceSeed());
}

TEST_F (BrownianModuleTest, RandomWalksStayInsideTheirRange)
{
    // The last two ranges are narrower than their steps: turning back at an edge
    // must not carry the walk out of the other side.
    struct Case { int low, high, up, down, mode; double fall; };

    for (const auto& c : { Case { -7, 7, 4, 1, 0, 0.65 }, Case { -7, 7, 4, 1, 1, 0.65 }, Case { -15, 3, 7, 2, 1, 0.3 },
                           Case { 0, 5, 1, 7, 0, 0.5 }, Case { -2, 0, 3, 3, 1, 0.9 }, Case { 0, 0, 1, 1, 1, 0.5 } })
    {
        // A new module starts its lanes at 0, which lies inside each of the ranges listed.
        BrownianMidiModule m (info, {});
        auto& d = m.data;
        d.rangeLow = c.low;
        d.rangeHigh = c.high;
        d.stepUp = c.up;
        d.stepDown = c.down;
        d.boundaryMode = c.mode;
        d.fallProbability = c.fall;

        // Many steps are needed because the draws decide when an edge is met. In the range -2..0
        // with steps of 3, turning at 0 would land on -3 if it were not held. The seed is fixed,
        // so a failure repeats.
        for (int step = 0; step < 2000; ++step)
        {
            for (int lane = 0; lane < 7; ++lane)
            {
                m.advance (lane);
                ASSERT_GE (d.position[(size_t) lane], c.low) << "range " << c.low << ".." << c.high;
                ASSERT_LE (d.position[(size_t) lane], c.high) << "range " << c.low << ".." << c.high;
            }
        }
    }
}

TEST_F (BrownianModuleTest, LaneZeroKeepsItsLastTenDegrees)
{
    walk.fallProbability = 1.0;

    for (int step = 0; step < 3; ++step)
        for (int lane = 0; lane < 7; ++lane)
            module.advance (lane);

    // Seven lanes moved three times, but only lane 0 is recorded, so the count is 3 and not 21.
    // Entries shift left and the newest is last.
    EXPECT_EQ (walk.recentNotes, (std::array<int, 10> { 0, 0, 0, 0, 0, 0, 0, -1, -2, -3 }));
    EXPECT_EQ (walk.newNoteCount, 3);

    module.resetSequence();
    // A reset overwrites the newest entry with the root and does not shift: -3 becomes 0 while -2
    // stays beside it. The count still goes up, from 3 to 4.
    EXPECT_EQ (walk.recentNotes[9], 0);
    EXPECT_EQ (walk.recentNotes[8], -2);
    EXPECT_EQ (walk.newNoteCount, 4);
    EXPECT_EQ (walk.position, (std::array<int, 7> {}));
}

TEST_F (BrownianModuleTest, DegreesBecomeSemitonesAndTransposeInSemitones)
{
    // Seven degrees make 12 semitones and the rest is looked up: degree 8 is 12 + 1.5 = 13.5.
    // Halves are exact in a double, so plain equality is enough.
    const std::pair<int, double> cases[] { { 0, 0.0 }, { 1, 1.5 }, { 2, 3.5 }, { 6, 10.5 }, { 7, 12.0 },
                                           { -1, -1.5 }, { -7, -12.0 }, { 8, 13.5 }, { 14, 24.0 } };

    for (const auto& [degree, pitch] : cases)
    {
        walk.position[0] = degree;
        EXPECT_EQ (module.getPitchInternal (0), pitch) << "degree " << degree;
    }

    // Lanes run from 0 to 6; a lane past the end gives 0.0 and does not read outside the array.
    EXPECT_EQ (module.getPitchInternal (7), 0.0);

    module.setModuleType (MidiModule::modify, false, true);
    EXPECT_EQ (module.modifyMode, MidiModule::scalar);
    // Called for its side effect: asking for a pitch puts the modify mode back to semitones, since
    // the pitches are not scale degrees.
    module.getPitchInternal (0);
    EXPECT_EQ (module.modifyMode, MidiModule::semitones);
}

TEST_F (BrownianModuleTest, HostParameterDestinations)
{
    const auto destinations = module.getParameterDestinations (true);
    ASSERT_EQ (destinations.size(), 8);
    EXPECT_EQ (destinations[3].name, "Probability");
    EXPECT_EQ (destinations[7].name, "Range bottom");
    EXPECT_EQ (module.getParameterDestinations (false).size(), 6);

    struct Case { int id; float value; MidiModule::DestinationProduct product; int low, high; };

    // The value from 0 to 1 is spread over 15 degrees for midiOutput and 7 for the other two
    // products. A bottom of 0.5 is -15 + 7.5 = -7.5, rounded to -8, and a top of 0.5 is 7.5,
    // rounded to 8.
    for (const auto& c : { Case { 7, 0.0f, MidiModule::midiOutput, -15, 7 }, Case { 7, 0.5f, MidiModule::midiOutput, -8, 7 },
                           Case { 7, 0.0f, MidiModule::kelpfold, -7, 7 }, Case { 6, 0.5f, MidiModule::midiOutput, -7, 8 },
                           Case { 6, 1.0f, MidiModule::saltmere, -7, 7 } })
    {
        BrownianMidiModule m (info, {});
        m.applyParameterChange (c.id, c.value, c.product);
        EXPECT_EQ (m.data.rangeLow, c.low) << "id " << c.id << " at " << c.value;
        EXPECT_EQ (m.data.rangeHigh, c.high) << "id " << c.id << " at " << c.value;
    }

    // A top below the bottom (or a bottom above the top) is ignored.
    walk.rangeLow = -3;
    walk.rangeHigh = 0;
    module.applyParameterChange (6, 0.0f, MidiModule::midiOutput);
    EXPECT_EQ (walk.rangeHigh, 0);
    // With the bottom at 2, a top of 0 would cross it, so 5 stays.
    walk.rangeLow = 2;
    walk.rangeHigh = 5;
    module.applyParameterChange (6, 0.0f, MidiModule::midiOutput);
    EXPECT_EQ (walk.rangeHigh, 5);

    // Steps run from 1 to 7, so 1.0 gives 7 and 0.0 gives 1, while the probability is taken as it
    // is.
    module.applyParameterChange (4, 1.0f, MidiModule::midiOutput);
    module.applyParameterChange (5, 0.0f, MidiModule::midiOutput);
    module.applyParameterChange (3, 0.25f, MidiModule::midiOutput);
    EXPECT_EQ (walk.stepUp, 7);
    EXPECT_EQ (walk.stepDown, 1);
    EXPECT_EQ (walk.fallProbability, 0.25);
    EXPECT_TRUE (module.refreshRequested.load());

    // Cleared first, so that the ids on either side of the valid ones, 8 and -1, can be seen to
    // leave it alone.
    module.refreshRequested = false;
    module.applyParameterChange (8, 1.0f, MidiModule::midiOutput);
    module.applyParameterChange (-1, 1.0f, MidiModule::midiOutput);
    EXPECT_FALSE (module.refreshRequested.load());
}

TEST_F (BrownianModuleTest, StoredRecordsAndInstances)
{
    ModuleData::Brownian stored;
    stored.stepUp = 2;
    stored.rangeLow = -3;
    stored.position[0] = 5;
    stored.cascading[2] = true;
    stored.newNoteCount = 4;

    // Given its full size before writeTo fills it.
    juce::MemoryBlock block (168, true);
    stored.writeTo (block);
    DataRecord::writeDouble (block, 112 + 8, 99.0); // a stored degree table has no effect

    // One byte short: a record of the wrong size is ignored as a whole, and the step up keeps its
    // default of 4.
    juce::MemoryBlock wrong (167, true);
    module.deserializeAndUpdateSettings (wrong);
    module.deserializeAndUpdateState (wrong);
    EXPECT_EQ (walk.stepUp, 4);

    module.deserializeAndUpdateSettings (block);
    EXPECT_EQ (walk.stepUp, 2);
    EXPECT_EQ (walk.rangeLow, -3);
    // Settings and state are loaded by separate calls from the same record. The first brings steps
    // and range, and the position waits for the second.
    EXPECT_EQ (walk.position[0], 0);

    module.deserializeAndUpdateState (block);
    EXPECT_EQ (walk.position[0], 5);
    EXPECT_TRUE (walk.cascading[2]);
    EXPECT_EQ (walk.newNoteCount, 4);

    walk.position[0] = 1;
    // Degree 1 reads the entry that was overwritten with 99.0 in the record, so 1.5 shows that the
    // built-in table is used.
    EXPECT_EQ (module.getPitchInternal (0), 1.5);

    // An instance takes the settings, not the walk.
    auto instance = module.getInstance();
    auto& copy = dynamic_cast<BrownianMidiModule&> (*instance);
    EXPECT_EQ (copy.data.stepUp, 2);
    EXPECT_EQ (copy.data.position[0], 0);
    EXPECT_FALSE (copy.data.cascading[2]);
}

TEST_F (BrownianModuleTest, ExtremeStoredStepsNeverOverflow)
{
    // Adding such a step to a position would pass the int range, and signed overflow is undefined
    // in C++. The mode 5 is neither wrap nor cascade, as a stored record might hold.
    walk.stepUp = std::numeric_limits<int>::max();
    walk.stepDown = std::numeric_limits<int>::max();
    walk.rangeLow = std::numeric_limits<int>::min();
    walk.rangeHigh = std::numeric_limits<int>::max();
    walk.boundaryMode = 5;

    for (int step = 0; step < 50; ++step)
        module.advance (0);

    const auto pitch = module.getPitchInternal (0);
    EXPECT_TRUE (std::isfinite (pitch));
}

// A low bound is kept from -limit to 0 and a high bound from 0 to limit, but neither may pass the
// other. Asked for -1 with a stored high of -3, the low bound stops at -3.
TEST_F (BrownianModuleTest, RangeAndStepEditsStayInsideTheirLimits)
{
    struct Case
    {
        int low, high;
        bool editLow;
        int value, limit;
        int expectedLow, expectedHigh;
    };

    const Case cases[] {
        { -7, 7, true, -9, 7, -7, 7 },   // clamped to the limit
        { -7, 7, true, 2, 7, 0, 7 },     // a low bound never rises above the root
        { -7, 7, false, 16, 15, -7, 15 },
        { -7, 7, false, -1, 15, -7, 0 },
        { -7, -3, true, -1, 7, -7, -3 }, // a stored high bound below the root: no crossing
        { 3, 7, false, 1, 7, 3, 7 },
    };

    for (const auto& c : cases)
    {
        ModuleData::Brownian record;
        record.rangeLow = c.low;
        record.rangeHigh = c.high;

        if (c.editLow)
            record.setRangeLow (c.value, c.limit);
        else
            record.setRangeHigh (c.value, c.limit);

        // Compared as a pair, so an edit that also moved the other bound would fail.
        EXPECT_EQ (std::pair (record.rangeLow, record.rangeHigh), std::pair (c.expectedLow, c.expectedHigh))
            << c.low << ".." << c.high << (c.editLow ? " low " : " high ") << c.value;
    }

    for (const auto& [steps, limited] : { std::pair (0, 1), std::pair (1, 1), std::pair (7, 7), std::pair (8, 7), std::pair (-99, 1) })
        EXPECT_EQ (ModuleData::Brownian::limitStep (steps), limited);
}

TEST_F (BrownianModuleTest, NarrowingTheRangeDeclaresOnlyWhenItChangedIt)
{
    DeclarationLog log;
    BrownianMidiModule m (info, log.callback());

    // Inside the limit: nothing changes and nothing is scheduled. A pending change
    // keeps its own name.
    m.setProgression (m.progression, false);
    // The progression change is still waiting at this point. Had this call scheduled anything, the
    // name delivered below could have been Brownian range.
    EXPECT_FALSE (m.limitRange (7));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! log.names.empty(); }));
    EXPECT_EQ (log.names, (std::vector<juce::String> { "sequencer progression" }));

    // Beyond it: both bounds come in, declared once after the debounce.
    m.data.rangeLow = -15;
    m.data.rangeHigh = 15;
    EXPECT_TRUE (m.limitRange (7));
    EXPECT_EQ (std::pair (m.data.rangeLow, m.data.rangeHigh), std::pair (-7, 7));
    // The bounds have already moved, but the declaration has not been delivered, so the log still
    // holds one name.
    EXPECT_EQ (log.names.size(), 1u);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.names.size() == 2; }));
    EXPECT_EQ (log.names.back(), "Brownian range");

    // Stored bounds on the wrong side of the root come back to it.
    m.data.rangeLow = 4;
    m.data.rangeHigh = -20;
    EXPECT_TRUE (m.limitRange (15));
    // The low bound is cut to -15..0 and the high bound to 0..15, so 4 and -20 both end at 0.
    EXPECT_EQ (std::pair (m.data.rangeLow, m.data.rangeHigh), std::pair (0, 0));
}

TEST_F (BrownianModuleTest, BoundaryToggleAndNewNotes)
{
    DeclarationLog log;
    BrownianMidiModule m (info, log.callback());
    // Flags are set by hand while the mode is still wrap, so both toggles can be seen to treat
    // them differently.
    m.data.cascading = { true, false, true, false, false, false, true };

    m.toggleBoundaryMode();
    EXPECT_EQ (m.data.boundaryMode, ModuleData::Brownian::cascade);
    EXPECT_EQ (m.data.cascading[0], true); // cascading lanes keep walking back
    m.toggleBoundaryMode();
    EXPECT_EQ (m.data.boundaryMode, ModuleData::Brownian::wrap);
    EXPECT_EQ (m.data.cascading, (std::array<bool, 7> {}));
    // No messages are pumped here: unlike a range change, a toggle is declared at once.
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Brownian cascade", "Brownian wrap" }));

    // A stored mode of neither kind goes to wrap.
    m.data.boundaryMode = 5;
    m.toggleBoundaryMode();
    EXPECT_EQ (m.data.boundaryMode, ModuleData::Brownian::wrap);

    // Notes are taken with their count, which starts again from 0.
    m.data.fallProbability = 1.0;
    m.advance (0);
    m.advance (0);
    // The result is a copy, so its count stays 2 after the module's own count goes back to 0. Two
    // falls of 1 from the root leave -1 and -2 as the newest notes.
    const auto taken = m.takeNewNotes();
    EXPECT_EQ (taken.count, 2);
    EXPECT_EQ (taken.recentNotes[8], -1);
    EXPECT_EQ (taken.recentNotes[9], -2);
    EXPECT_EQ (m.data.newNoteCount, 0);
    EXPECT_EQ (m.takeNewNotes().count, 0);
}
