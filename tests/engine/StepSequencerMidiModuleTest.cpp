/*
 * Plays a step sequencer through simulated audio blocks and checks its notes and their timing,
 * then its stored record, host parameters and edits. Playing tests build a module with
 * playingStep, pass it to runModule and compare the timed events that come back. The others write
 * module.data directly and read it back, through a record of exactly 448 bytes where storage is
 * concerned. Pitch edits are declared late, so the message queue must be pumped before their log
 * is read.
 */
#include "engine/DataRecord.h"
#include "engine/StepSequencerMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace
{
struct StepModuleTest : EngineFixture, ::testing::Test
{
    // Octave 4 puts a stage pitch of 0 on note 72, the base of the note numbers expected below.
    StepModuleTest() { info.octave = 4; }

    // The loop length becomes the number of pitches, so the list needs 1 to 16 entries: setLength
    // ignores 0 and 17. The play state is set directly.
    std::unique_ptr<StepSequencerMidiModule> playingStep (std::initializer_list<int> pitches)
    {
        auto module = std::make_unique<StepSequencerMidiModule> (info, MidiModule::StateCallback());
        int stage = 0;
        for (auto pitch : pitches)
            module->data.stages[(size_t) stage++].pitch = pitch;
        module->data.setLength ((int) pitches.size());
        module->playState = MidiModule::playing;
        return module;
    }

    // Reads three raw bytes per message, which suits the note-ons and note-offs compared here; a
    // two-byte message has no third byte.
    static std::vector<std::tuple<juce::int64, int, int, int>> describe (const std::vector<TimedEvent>& events)
    {
        std::vector<std::tuple<juce::int64, int, int, int>> result;
        for (const auto& e : events)
            result.emplace_back (e.time, e.message.getRawData()[0], e.message.getRawData()[1], e.message.getRawData()[2]);
        return result;
    }
};
} // namespace

TEST_F (StepModuleTest, GeneratesItsStagesOnTheStepClockWhateverTheBlockSize)
{
    setOutputChannel (3);
    // A step lasts 24000 samples, so the loop wraps at 192000; the extra 100 samples let the first
    // stage start again as the ninth note-on.
    const int total = 8 * 24000 + 100;

    auto reference = playingStep ({ 0, 2, 4, 5, 7, 9, 11, 12 });
    const auto expected = runModule (*reference, total, 512);

    // Eight note-ons, one per quarter note, on output 1's channel, each ended 16
    // samples before the next step.
    std::vector<TimedEvent> noteOns;
    for (const auto& e : expected)
    {
        EXPECT_EQ (e.message.getChannel(), 3);
        if (e.isNoteOn())
            noteOns.push_back (e);
    }

    ASSERT_EQ (noteOns.size(), 9u);
    const int pitches[] { 72, 74, 76, 77, 79, 81, 83, 84, 72 };

    for (size_t i = 0; i < noteOns.size(); ++i)
    {
        EXPECT_EQ (noteOns[i].time, (juce::int64) i * 24000);
        EXPECT_EQ (noteOns[i].message.getNoteNumber(), pitches[i]);
        EXPECT_EQ (noteOns[i].message.getVelocity(), 101);
    }

    // The last note-on, at 192000, would end at 215984, beyond the 192100 samples run, so it has
    // no note-off to find.
    for (size_t i = 0; i + 1 < noteOns.size(); ++i)
    {
        const auto off = std::find_if (expected.begin(), expected.end(), [&] (const TimedEvent& e)
                                       { return e.isNoteOff() && e.message.getNoteNumber() == noteOns[i].message.getNoteNumber()
                                                && e.time > noteOns[i].time; });
        ASSERT_NE (off, expected.end());
        EXPECT_EQ (off->time, noteOns[i].time + 24000 - 16);
    }

    // 64 divides a step exactly into 375 blocks, 113 and 4096 do not, so steps start both on block
    // edges and inside blocks. A new module each time starts from the first stage.
    for (const auto blockSize : { 1, 64, 113, 4096 })
    {
        auto module = playingStep ({ 0, 2, 4, 5, 7, 9, 11, 12 });
        EXPECT_EQ (describe (runModule (*module, total, blockSize)), describe (expected)) << "block size " << blockSize;
    }
}

TEST_F (StepModuleTest, ScaleQuantisesTheStages)
{
    info.quantizerPitches = { 0, 4, 7 };
    auto module = playingStep ({ 1, 3, 6 });
    const auto events = runModule (*module, 3 * 24000, 256);

    std::vector<int> notes;
    for (const auto& e : events)
        if (e.isNoteOn())
            notes.push_back (e.message.getNoteNumber());

    EXPECT_EQ (notes, (std::vector<int> { 72, 76, 79 }));
}

TEST_F (StepModuleTest, DisabledStagesAreSilent)
{
    auto module = playingStep ({ 0, 1, 2, 3 });
    // Four steps of time are run. Were the disabled stage skipped without using up its step, the
    // loop would wrap early and add a fourth note, 72.
    module->data.stages[1].enabled = false;
    const auto events = runModule (*module, 4 * 24000, 500);

    std::vector<int> notes;
    for (const auto& e : events)
        if (e.isNoteOn())
            notes.push_back (e.message.getNoteNumber());

    EXPECT_EQ (notes, (std::vector<int> { 72, 74, 75 }));
}

TEST_F (StepModuleTest, FreshModuleAndRecordLayout)
{
    StepSequencerMidiModule module (info, {});
    EXPECT_EQ (module.data.length, 8);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);

    const auto block = module.serializeData();
    ASSERT_EQ (block.getSize(), 448u);

    for (size_t stage = 0; stage < 16; ++stage)
    {
        EXPECT_EQ (DataRecord::readInt (block, 24 * stage), 0);
        EXPECT_EQ (DataRecord::readByte (block, 24 * stage + 4), 1);
        EXPECT_EQ (DataRecord::readByte (block, 24 * stage + 5), 0);
        EXPECT_EQ (DataRecord::readByte (block, 24 * stage + 6), 0); // padding written as zero
        EXPECT_EQ (DataRecord::readDouble (block, 24 * stage + 8), 1.0);
        EXPECT_EQ (DataRecord::readDouble (block, 24 * stage + 16), 1.0);
    }

    EXPECT_EQ (DataRecord::readInt (block, 384), 8);
    EXPECT_EQ (DataRecord::readInt (block, 444), 0);
    EXPECT_TRUE (module.getState().contains ("value=\"448."));
}

TEST_F (StepModuleTest, LengthKeepsLanesInsideTheLoop)
{
    StepSequencerMidiModule module (info, {});
    module.data.startPosition[2] = 5;
    module.data.position[2] = 6;

    module.data.setLength (4);
    EXPECT_EQ (module.data.startPosition[2], 3);
    EXPECT_EQ (module.data.position[2], 3);

    // Refused, not clamped: clamping would end with a length of 16.
    module.data.setLength (0);
    module.data.setLength (17);
    EXPECT_EQ (module.data.length, 4);
}

TEST_F (StepModuleTest, SettingsRecordMovesLanesWithTheirStart)
{
    StepSequencerMidiModule module (info, {});
    module.data.position = { 3, 7, 5, 0, 0, 0, 0 };

    // A copy, so the module keeps its own values until the block is read. Starts go from 0 to 2
    // and positions move by the same 2: 3 becomes 5, while 7 would reach 9 and goes to 0 instead
    // of wrapping to 1.
    auto record = module.data;
    record.startPosition = { 2, 2, 9, 0, 0, 0, 0 };
    record.stages[0].pitch = 5;
    juce::MemoryBlock block (448, true);
    record.writeTo (block);
    module.deserializeAndUpdateSettings (block);

    EXPECT_EQ (module.data.startPosition[0], 2);
    EXPECT_EQ (module.data.position[0], 5);
    EXPECT_EQ (module.data.position[1], 0); // 9 is not below 8
    EXPECT_EQ (module.data.startPosition[2], 0); // a start of 9 leaves the lane alone
    EXPECT_EQ (module.data.position[2], 5);
    EXPECT_EQ (module.data.stages[0].pitch, 5);

    // One byte short and one byte long. The blocks hold zeros, so accepting either would replace
    // the pitch of 5 with 0.
    for (const auto size : { 447, 449 })
    {
        juce::MemoryBlock wrong ((size_t) size, true);
        module.deserializeAndUpdateSettings (wrong);
        module.deserializeAndUpdateState (wrong);
        EXPECT_EQ (module.data.stages[0].pitch, 5);
        EXPECT_EQ (module.data.length, 8);
    }
}

TEST_F (StepModuleTest, StateRecordKeepsLockedPitchesAndClampsPositions)
{
    StepSequencerMidiModule module (info, {});
    module.data.stages[1].locked = true;
    module.data.stages[1].pitch = 3;

    auto record = module.data;
    record.stages[0].pitch = 7;
    record.stages[1].pitch = 9;
    record.position = { 2, 40, -3, 0, 0, 0, 0 };
    juce::MemoryBlock block (448, true);
    record.writeTo (block);
    module.deserializeAndUpdateState (block);

    EXPECT_EQ (module.data.stages[0].pitch, 7);
    EXPECT_EQ (module.data.stages[1].pitch, 3);
    EXPECT_EQ (module.data.position[0], 2);
    EXPECT_EQ (module.data.position[1], 7);
    EXPECT_EQ (module.data.position[2], 0);
}

TEST_F (StepModuleTest, HostParameterDestinations)
{
    StepSequencerMidiModule module (info, {});

    // List order and ids differ: the fourth entry has id 20, while step pitches have ids from 4
    // on, so id 6 below is stage index 2.
    const auto destinations = module.getParameterDestinations (true);
    ASSERT_EQ (destinations.size(), 20);
    EXPECT_EQ (destinations[0].name, "Note length");
    EXPECT_EQ (destinations[2].name, "Sequence speed");
    EXPECT_EQ (destinations[3].id, 20);
    EXPECT_EQ (destinations[4].name, "Step 1 pitch");
    EXPECT_EQ (module.getParameterDestinations (false).size(), 18);

    // One host value gives a pitch that depends on the product: -24 + 0.75 * 48 = 12 here, -12 +
    // 0.75 * 24 = 6 in the next call.
    module.applyParameterChange (6, 0.75f, MidiModule::midiOutput);
    EXPECT_EQ (module.data.stages[2].pitch, 12);
    module.applyParameterChange (6, 0.75f, MidiModule::saltmere);
    EXPECT_EQ (module.data.stages[2].pitch, 6);
    EXPECT_TRUE (module.refreshRequested.load());

    module.applyParameterChange (20, 0.5f, MidiModule::midiOutput);
    EXPECT_EQ (module.data.length, 8);
    module.applyParameterChange (20, 0.6f, MidiModule::midiOutput);
    EXPECT_EQ (module.data.length, 10);

    // The changes above raised the flag. It is cleared to show that ids just outside 0 to 20 leave
    // it alone.
    module.refreshRequested = false;
    module.applyParameterChange (21, 1.0f, MidiModule::midiOutput);
    module.applyParameterChange (-1, 1.0f, MidiModule::midiOutput);
    EXPECT_FALSE (module.refreshRequested.load());
}

TEST_F (StepModuleTest, SequenceValueEditsAreDebouncedIntoOneNamedChange)
{
    DeclarationLog log;
    StepSequencerMidiModule module (info, log.callback());

    // The pitch is written at once but its name is declared later, so two quick edits leave one
    // entry, named with the one-based stage number.
    module.setSequenceValue (3, 10, false);
    module.setSequenceValue (3, 14, false);
    EXPECT_EQ (module.data.stages[3].pitch, 14);
    pumpMessagesUntil ([&] { return ! log.names.empty(); });
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "Step pitch #4");

    module.setSequenceValue (2, 1, true);
    pumpMessages (400);
    EXPECT_EQ (log.names.size(), 1u);

    module.setStageEnabled (0, false);
    ASSERT_EQ (log.names.size(), 2u);
    EXPECT_EQ (log.names[1], "Step stage #1 off");
}
