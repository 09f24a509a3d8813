/*
 * Checks a module that holds seven pitch offsets, one per lane: its fresh state, changes through
 * parameters, and the stored record. The tests read lanePitch directly after each call, so they
 * see the stored offsets before any octave is applied.
 */
#include "engine/DataRecord.h"
#include "engine/PitchShifterMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{
struct ShiftModuleTest : EngineFixture, ::testing::Test
{
    // Built anew for each test by the fixture, so offsets set in one test don't reach the next.
    PitchShifterMidiModule module { info, {} };
};
} // namespace

TEST_F (ShiftModuleTest, FreshModuleNeverAdvances)
{
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> {}));
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::none);
    EXPECT_EQ (module.moduleType, MidiModule::generate);
    EXPECT_EQ (module.getAcceptedModuleTypes(), (juce::Array<MidiModule::MidiModuleType> { MidiModule::generate }));

    for (const auto style : { ModulatorProgressionStyle::everyLoop, ModulatorProgressionStyle::regular, ModulatorProgressionStyle::everyNote })
        EXPECT_FALSE (module.isProgressionStylePermitted (style));

    // JUCE's base64 text for a memory block begins with its size in bytes and a dot: seven offsets
    // of four bytes make 28.
    EXPECT_TRUE (module.getState().contains ("value=\"28."));
}

TEST_F (ShiftModuleTest, LanePitchesFromHostParameters)
{
    for (const auto forMidiOutput : { true, false })
    {
        const auto destinations = module.getParameterDestinations (forMidiOutput);
        ASSERT_EQ (destinations.size(), 7);
        EXPECT_EQ (destinations[2].id, 2);
        EXPECT_EQ (destinations[2].name, "Pitch 3");
    }

    // The third argument takes part in the scaling: 1.0 gives 12 here, while 0.75 gives 12 for
    // midiOutput, as 48 * 0.75 - 24 does.
    module.applyParameterChange (2, 1.0f, MidiModule::saltmere);
    module.applyParameterChange (3, 0.0f, MidiModule::kelpfold);
    module.applyParameterChange (4, 0.75f, MidiModule::midiOutput);
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> { 0, 0, 12, -24, 12, 0, 0 }));
    EXPECT_EQ (module.getPitchInternal (2), 12.0);
    EXPECT_EQ (module.getPitchInternal (7), 0.0);
    EXPECT_TRUE (module.refreshRequested.load());

    // Cleared first, so that a refresh asked for by the two out-of-range indices would be seen.
    module.refreshRequested = false;
    module.applyParameterChange (7, 1.0f, MidiModule::saltmere);
    module.applyParameterChange (-1, 1.0f, MidiModule::saltmere);
    EXPECT_FALSE (module.refreshRequested.load());

    // Set on info after the module was built, so getPitch has to read the octave when it is
    // called.
    info.octave = 4;
    EXPECT_EQ (module.getPitch (2), 84);
}

TEST_F (ShiftModuleTest, RecordIsTheSevenOffsets)
{
    juce::MemoryBlock block (28, true);
    for (size_t lane = 0; lane < 7; ++lane)
        DataRecord::writeInt (block, 4 * lane, (int) lane - 3);

    // The block holds -3 to 3, yet this call must leave the offsets at 0;
    // deserializeAndUpdateSettings is the one that takes them.
    module.deserializeAndUpdateState (block);
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> {}));

    for (const auto size : { 27, 29 })
    {
        module.deserializeAndUpdateSettings (juce::MemoryBlock ((size_t) size, true));
        EXPECT_EQ (module.lanePitch, (std::array<int, 7> {}));
    }

    module.deserializeAndUpdateSettings (block);
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> { -3, -2, -1, 0, 1, 2, 3 }));
    EXPECT_EQ (module.serializeData(), block);
}
