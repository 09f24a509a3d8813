/*
 * Checks a module whose seven lane pitches come from incoming notes: each accepted note-on stores
 * its distance from a MIDI root note in the lanes whose channel filter lets it through. The tests
 * feed it messages, root-note changes and stored blocks, then read its public fields and the
 * declaration log. Settings and state share one 32-byte block but are read by separate calls.
 */
#include "common/VireonCommon.h"
#include "engine/DataRecord.h"
#include "engine/MidiControllerMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{
struct MidiControllerModuleTest : EngineFixture, ::testing::Test
{
    // Declared ahead of the module because members are built in order and the module's constructor
    // takes this log's callback.
    DeclarationLog log;
    MidiControllerMidiModule module { info, log.callback() };
};
} // namespace

TEST_F (MidiControllerModuleTest, FreshModule)
{
    EXPECT_EQ (module.midiRootNote, 36);
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> {}));
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::everyNote);
    EXPECT_EQ (module.progression.laneChannels, (std::array<int, 7> {}));
    EXPECT_EQ (module.moduleType, MidiModule::generate);
    EXPECT_EQ (module.getAcceptedModuleTypes(), (juce::Array<MidiModule::MidiModuleType> { MidiModule::generate }));
    EXPECT_TRUE (module.getParameterDestinations (true).isEmpty());
    EXPECT_FALSE (module.isProgressionStylePermitted (ModulatorProgressionStyle::regular));

    const auto block = module.serializeData();
    // Eight 4-byte integers: the lanes at offsets 0 to 24, then the root note at 28.
    ASSERT_EQ (block.getSize(), 32u);
    EXPECT_EQ (DataRecord::readInt (block, 28), 36);
}

TEST_F (MidiControllerModuleTest, NoteOnsSetTheLanesTheirFiltersAccept)
{
    // Filter 0 accepts every channel tried here; any other value accepts only its own, so lane 2
    // ignores the channel 2 note.
    module.progression.laneChannels = { 0, 2, 3, 0, 0, 0, 0 };

    const auto flags = module.applyMidiMessage (juce::MidiMessage::noteOn (2, 48, (juce::uint8) 100));
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> { 12, 12, 0, 12, 12, 12, 12 }));
    EXPECT_TRUE (flags[1]);
    EXPECT_FALSE (flags[2]);

    // Velocity 0 counts as a note-off; taken as a note-on, it would move lane 0 to 50 - 36 = 14.
    module.applyMidiMessage (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 0));
    module.applyMidiMessage (juce::MidiMessage::noteOff (2, 50));
    EXPECT_EQ (module.lanePitch[0], 12);

    module.applyMidiMessage (juce::MidiMessage::noteOn (3, 30, (juce::uint8) 90));
    EXPECT_EQ (module.lanePitch, (std::array<int, 7> { -6, 12, -6, -6, -6, -6, -6 }));

    info.octave = 4;
    // Octave 4 puts offset 0 at 72, and lane 1 still holds 12.
    EXPECT_EQ (module.getPitch (1), 84);
}

TEST_F (MidiControllerModuleTest, RootNoteIsDeclaredAtOnceByName)
{
    module.setRootNote (60);
    EXPECT_EQ (module.midiRootNote, 60);
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "MIDI root note " + VireonCommon::midiNoteToName (60));

    // An out-of-range root is still declared, though the stored one stays at 60.
    module.setRootNote (128);
    EXPECT_EQ (module.midiRootNote, 60);
    ASSERT_EQ (log.names.size(), 2u);
    EXPECT_EQ (log.names[1], "MIDI root note " + VireonCommon::midiNoteToName (128));
}

TEST_F (MidiControllerModuleTest, StoredRecords)
{
    juce::MemoryBlock block (32, true);
    DataRecord::writeInt (block, 0, 5);
    DataRecord::writeInt (block, 24, -2);
    DataRecord::writeInt (block, 28, 200);

    module.deserializeAndUpdateSettings (block);
    EXPECT_EQ (module.midiRootNote, 36);
    EXPECT_EQ (module.lanePitch[0], 0);

    module.deserializeAndUpdateState (block);
    EXPECT_EQ (module.lanePitch[0], 5);
    EXPECT_EQ (module.lanePitch[6], -2);

    DataRecord::writeInt (block, 28, 48);
    module.deserializeAndUpdateSettings (juce::MemoryBlock (31, true));
    // Both wrongly sized blocks are zero-filled, so reading this one would reset lane 0 to 0.
    module.deserializeAndUpdateState (juce::MemoryBlock (33, true));
    EXPECT_EQ (module.lanePitch[0], 5);
    module.deserializeAndUpdateSettings (block);
    EXPECT_EQ (module.midiRootNote, 48);
}
