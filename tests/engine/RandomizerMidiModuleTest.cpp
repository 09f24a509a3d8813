/*
 * Exercises the weighted random sequencer against exact numbers: its stored record, the rescaling
 * of weights, change declarations, random draws, generated notes and host parameters. Each test
 * builds its own module from the fixture's info, edits the module or its data directly, and then
 * reads the data, the serialized bytes or the played events. The expected values lean on a fresh
 * module holding two stages at weight 0.5 and six at 0. Tests that draw seed the shared thread
 * generator before they build the module, so a run can be repeated.
 */
#include "common/ThreadRandom.h"
#include "engine/DataRecord.h"
#include "engine/RandomizerMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct WeightModuleTest : EngineFixture, ::testing::Test
{
    // Copies the weights out in stage order, so a whole distribution can be compared in one
    // expectation.
    std::vector<double> weights (const RandomizerMidiModule& module) const
    {
        std::vector<double> result;
        for (const auto& stage : module.data.stages)
            result.push_back (stage.probability);
        return result;
    }
};
} // namespace

TEST_F (WeightModuleTest, FreshModuleAndRecordLayout)
{
    RandomizerMidiModule module (info, {});
    EXPECT_EQ (weights (module), (std::vector<double> { 0.5, 0.5, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    EXPECT_EQ (module.getAcceptedModuleTypes(), (juce::Array<MidiModule::MidiModuleType> { MidiModule::generate, MidiModule::modify }));
    EXPECT_FALSE (module.isProgressionStylePermitted (ModulatorProgressionStyle::none));
    EXPECT_TRUE (module.isProgressionStylePermitted (ModulatorProgressionStyle::everyLoop));

    const auto block = module.serializeData();
    // Eight stages of 40 bytes fill bytes 0 to 319, and the lane positions follow as 4-byte
    // integers from 320. A field at offset f of stage s is therefore at s * 40 + f: stage 1's
    // pitch is at 40 and its weight at 48.
    ASSERT_EQ (block.getSize(), 352u);
    EXPECT_EQ (DataRecord::readInt (block, 40), 12);
    EXPECT_EQ (DataRecord::readInt (block, 44), 0); // padding written as zero
    EXPECT_EQ (DataRecord::readDouble (block, 48), 0.5);
    EXPECT_EQ (DataRecord::readByte (block, 16), 1);
    EXPECT_EQ (DataRecord::readByte (block, 56), 0);
    EXPECT_EQ (DataRecord::readDouble (block, 7 * 40 + 24), 1.0);
    EXPECT_EQ (DataRecord::readDouble (block, 7 * 40 + 32), 1.0);
    EXPECT_EQ (DataRecord::readInt (block, 320), 0);
    // JUCE's text form of a memory block starts with its byte count and a dot, so the saved state
    // shows the record size.
    EXPECT_TRUE (module.getState().contains ("value=\"352."));
}

TEST_F (WeightModuleTest, SettingAWeightRescalesTheOthers)
{
    struct Case
    {
        std::vector<std::pair<int, double>> edits;
        std::vector<double> expected;
    };

    // The other weights share what the edited one leaves, in their old proportions. Setting stage
    // 2 to 0.5 halves 0.5 and 0.5 to 0.25 each. When stage 0 holds everything, the others are all
    // 0 and have no proportions to scale, so it is lowered by raising another: 0.7 on stage 1
    // leaves it 0.3. The last row's weights above 1 or below 0 and its stages 8 and -1 are
    // ignored.
    const Case cases[] {
        { { { 2, 0.5 } }, { 0.25, 0.25, 0.5, 0, 0, 0, 0, 0 } },
        { { { 0, 1.0 } }, { 1, 0, 0, 0, 0, 0, 0, 0 } },
        { { { 0, 1.0 }, { 0, 0.3 } }, { 1, 0, 0, 0, 0, 0, 0, 0 } }, // the whole weight cannot be lowered directly
        { { { 0, 1.0 }, { 0, 0.3 }, { 1, 0.7 } }, { 0.3, 0.7, 0, 0, 0, 0, 0, 0 } },
        { { { 0, 0.5 }, { 0, 1.5 }, { 0, -0.1 }, { 8, 0.2 }, { -1, 0.2 } }, { 0.5, 0.5, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        RandomizerMidiModule module (info, {});
        for (const auto& [stage, weight] : c.edits)
            module.data.updatePitchProbability (stage, weight);

        const auto actual = weights (module);
        // The tolerance absorbs rounding from the rescaling, which an exact comparison would
        // reject.
        for (size_t s = 0; s < 8; ++s)
            EXPECT_NEAR (actual[s], c.expected[s], 1e-12) << "stage " << s << " after " << c.edits.size() << " edits";
    }
}

TEST_F (WeightModuleTest, WeightEditIsDeclaredOnceWithTheStageNumber)
{
    // Declared before the module, so it is destroyed after the module that was given its callback.
    DeclarationLog log;
    RandomizerMidiModule module (info, log.callback());

    module.setPitchProbability (2, 0.4, false);
    module.setPitchProbability (2, 0.5, false);
    // Declarations arrive through the message loop, so both edits are made before it is pumped and
    // must merge into one. Stage index 2 is named #3 because names count from one.
    pumpMessagesUntil ([&] { return ! log.names.empty(); });

    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "Weight probability #3");
    // The second edit rescales the result of the first: 0.5 becomes 0.3 at weight 0.4, then 0.3 *
    // 0.5 / 0.6 = 0.25.
    EXPECT_NEAR (module.data.stages[0].probability, 0.25, 1e-12);

    // A refused weight still names its change.
    module.setPitchProbability (2, 2.0, false);
    pumpMessagesUntil ([&] { return log.names.size() >= 2; });
    ASSERT_EQ (log.names.size(), 2u);
    EXPECT_EQ (log.names[1], "Weight probability #3");
}

TEST_F (WeightModuleTest, DrawsFollowTheWeightsAndNeverPickAZeroWeight)
{
    for (const auto seed : { 1, 7, 42 })
    {
        ThreadRandom::get().setSeed (seed);
        RandomizerMidiModule module (info, {});
        module.data.updatePitchProbability (3, 0.5); // 0.25, 0.25, 0, 0.5
        int counts[8] {};

        // All seven lanes advance at each step, but the tally follows lane 0 alone.
        for (int step = 0; step < 4000; ++step)
        {
            for (int lane = 0; lane < 7; ++lane)
                module.advance (lane);

            ++counts[module.data.position[0]];
        }

        for (const auto zeroStage : { 2, 4, 5, 6, 7 })
            EXPECT_EQ (counts[zeroStage], 0) << "seed " << seed;

        // With 4000 independent draws the standard deviation of a share is under 0.008, so a
        // tolerance of 0.05 is more than six deviations wide.
        EXPECT_NEAR (counts[3] / 4000.0, 0.5, 0.05);
        EXPECT_NEAR (counts[0] / 4000.0, 0.25, 0.05);
    }
}

TEST_F (WeightModuleTest, GeneratesOnlyTheTwoDefaultPitches)
{
    info.octave = 4;
    ThreadRandom::get().setSeed (3);
    RandomizerMidiModule module (info, {});
    module.playState = MidiModule::playing;

    // A set drops repeats, so the result shows which pitches occur, however often each was drawn.
    // The two expected notes lie 12 semitones apart, like the pitches of the two weighted stages.
    std::set<int> notes;
    for (const auto& e : runModule (module, 40 * 24000, 512))
        if (e.isNoteOn())
            notes.insert (e.message.getNoteNumber());

    EXPECT_EQ (notes, (std::set<int> { 72, 84 }));
}

TEST_F (WeightModuleTest, StoredRecords)
{
    RandomizerMidiModule module (info, {});
    // Lane 0 starts away from 0, so that applying one of the zero-filled blocks below would show.
    module.data.position = { 1, 0, 0, 0, 0, 0, 0 };

    // Wrong sizes change nothing.
    for (const auto size : { 351, 353 })
    {
        juce::MemoryBlock wrong ((size_t) size, true);
        module.deserializeAndUpdateSettings (wrong);
        module.deserializeAndUpdateState (wrong);
        EXPECT_EQ (module.data.stages[1].pitch, 12);
        EXPECT_EQ (module.data.position[0], 1);
    }

    // All weights 0: every lane stays where it is; stored positions outside the
    // stages are brought back inside before they index anything.
    juce::MemoryBlock block (352, true);
    // Lanes 0, 1 and 2 get one valid and two invalid positions: 3 stays, 99 is limited to the last
    // stage, 7, and -4 to 0.
    DataRecord::writeInt (block, 320, 3);
    DataRecord::writeInt (block, 324, 99);
    DataRecord::writeInt (block, 328, -4);
    module.deserializeAndUpdateState (block);
    module.deserializeAndUpdateSettings (block);

    for (int lane = 0; lane < 7; ++lane)
        module.advance (lane);

    EXPECT_EQ (module.data.position[0], 3);
    EXPECT_EQ (module.data.position[1], 7);
    EXPECT_EQ (module.data.position[2], 0);
}

TEST_F (WeightModuleTest, HostParameterDestinations)
{
    RandomizerMidiModule module (info, {});

    const auto all = module.getParameterDestinations (true);
    // Three sequence parameters come first, then a pitch and a weight for each of the eight
    // stages: 3 + 2 * 8 = 19. Stage s has its pitch at id 3 + 2s and its weight at 4 + 2s.
    ASSERT_EQ (all.size(), 19);
    EXPECT_EQ (all[2].name, "Sequence speed");
    EXPECT_EQ (all[3].name, "Step 1 pitch");
    EXPECT_EQ (all[4].name, "Step 1 probability");
    EXPECT_EQ (all[18].id, 18);
    EXPECT_EQ (all[18].name, "Step 8 probability");

    module.progression.style = ModulatorProgressionStyle::everyNote;
    // Without the sequence parameters the list index no longer equals the id: entry 0 carries id
    // 3.
    const auto stageOnly = module.getParameterDestinations (false);
    ASSERT_EQ (stageOnly.size(), 16);
    EXPECT_EQ (stageOnly[0].id, 3);

    // The same host value 0.5 means pitch 0 for each product tried, while 1.0 reaches 12 or 24
    // depending on the product, so the product must be passed along with the value.
    struct Case { float value; MidiModule::DestinationProduct product; int pitch; };
    for (const auto& c : { Case { 0.5f, MidiModule::saltmere, 0 }, Case { 0.5f, MidiModule::midiOutput, 0 },
                           Case { 1.0f, MidiModule::saltmere, 12 }, Case { 1.0f, MidiModule::midiOutput, 24 },
                           Case { 1.0f, MidiModule::kelpfold, 24 } })
    {
        module.applyParameterChange (3, c.value, c.product);
        EXPECT_EQ (module.data.stages[0].pitch, c.pitch);
    }

    // Id 8 is stage 2's weight, as 4 + 2 * 2 = 8. A host change rescales the others just as a
    // direct edit does.
    module.applyParameterChange (8, 0.5f, MidiModule::midiOutput);
    EXPECT_NEAR (module.data.stages[0].probability, 0.25, 1e-12);
    EXPECT_NEAR (module.data.stages[2].probability, 0.5, 1e-12);

    // Unsynced, the speed parameter sets a time in seconds, with its top value at 60.
    module.progression.synced = false;
    module.applyParameterChange (2, 1.0f, MidiModule::midiOutput);
    EXPECT_DOUBLE_EQ (module.progression.seconds, 60.0);
    EXPECT_TRUE (module.refreshRequested.load());

    // Cleared first because the changes above raised it. Ids 19 and -1 lie just outside 0 to 18
    // and must not ask for a refresh.
    module.refreshRequested = false;
    module.applyParameterChange (19, 1.0f, MidiModule::midiOutput);
    module.applyParameterChange (-1, 1.0f, MidiModule::midiOutput);
    EXPECT_FALSE (module.refreshRequested.load());
}
