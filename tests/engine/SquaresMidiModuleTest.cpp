/*
 * Checks a SquaresMidiModule whose stages each switch on and off after a number of steps, their
 * period, and whose pitch is the sum of the stages that are on. The tests step the module by hand
 * or run it in blocks, then read its public data. Period changes can come from a host parameter, a
 * stored record or setStagePeriod(), and the same rule holds for all three: a counter at or past
 * the new period flips the stage once and restarts at 0. The last test checks that such an edit
 * respects the module's lock.
 */
#include "engine/DataRecord.h"
#include "engine/SquaresMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct SumModuleTest : EngineFixture, ::testing::Test
{
    // The counter test subtracts 72 as the note at pitch 0, so its numbers go with this octave.
    SumModuleTest() { info.octave = 4; }

    // One musical step means advancing all seven lanes; with eight stages, the last has no lane of
    // its own.
    static void step (SquaresMidiModule& module)
    {
        for (int lane = 0; lane < 7; ++lane)
            module.advance (lane);
    }

    static juce::MemoryBlock blockOf (const ModuleData::SquareSums& record)
    {
        juce::MemoryBlock block (264, true);
        record.writeTo (block);
        return block;
    }
};
} // namespace

// The record is two ints followed by eight stages of 32 bytes, 8 + 8 * 32 = 264. Stage 3 starts at
// 104, so its period is read at 112 and is 8.
TEST_F (SumModuleTest, FreshModuleAndRecordLayout)
{
    SquaresMidiModule module (info, {});
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    EXPECT_FALSE (module.isProgressionStylePermitted (ModulatorProgressionStyle::none));

    const auto block = module.serializeData();
    ASSERT_EQ (block.getSize(), 264u);
    EXPECT_EQ (DataRecord::readInt (block, 0), 4);
    EXPECT_EQ (DataRecord::readInt (block, 4), 0);

    const int pitches[] { 2, 4, 7, 9, 12, -3, -5, -7 };
    const int periods[] { 1, 2, 4, 8, 16, 24, 32, 64 };

    for (size_t k = 0; k < 8; ++k)
    {
        const auto at = 8 + 32 * k;
        EXPECT_EQ (DataRecord::readByte (block, at), 0);
        EXPECT_EQ (DataRecord::readByte (block, at + 1), 0); // padding written as zero
        EXPECT_EQ (DataRecord::readInt (block, at + 4), pitches[k]);
        EXPECT_EQ (DataRecord::readInt (block, at + 8), periods[k]);
        EXPECT_EQ (DataRecord::readInt (block, at + 12), 0);
        EXPECT_EQ (DataRecord::readDouble (block, at + 16), 1.0);
        EXPECT_EQ (DataRecord::readDouble (block, at + 24), 1.0);
    }
}

// The first four stages have the periods 1, 2, 4 and 8, so stage k is on when bit k of the step
// number is set. Step 5 is binary 101: 2 + 7 = 9.
TEST_F (SumModuleTest, DefaultStagesCountLikeABinaryCounter)
{
    SquaresMidiModule module (info, {});
    module.playState = MidiModule::playing;

    std::vector<int> notes;
    // The run covers 16 steps of 24000 samples each, one full round of the four-bit counter.
    for (const auto& e : runModule (module, 16 * 24000, 512))
        if (e.isNoteOn())
            notes.push_back (e.message.getNoteNumber() - 72);

    std::vector<int> expected;
    for (int n = 0; n < 16; ++n)
        expected.push_back (2 * (n & 1) + 4 * ((n >> 1) & 1) + 7 * ((n >> 2) & 1) + 9 * ((n >> 3) & 1));

    EXPECT_EQ (notes, expected); // 0, 2, 4, 6, 7, ...

    module.stop();
    MidiEventBuffer buffer;
    module.process (buffer, 64, 0, 0, false);
    EXPECT_EQ (module.getPitchInternal (0), 0.0);
}

// Stage s has its pitch at id 3 + 2 * s and its period at 4 + 2 * s, so id 10 is the period of
// stage 3 and id 17 the pitch of stage 7. Periods span 1..64 and pitches -12..12.
TEST_F (SumModuleTest, ShorterPeriodFlipsAStagePastItAtOnce)
{
    SquaresMidiModule module (info, {});
    module.data.stages[3].counter = 5;

    module.applyParameterChange (10, 1.0f / 63.0f, MidiModule::midiOutput); // "Step 4 steps": period 2
    EXPECT_EQ (module.data.stages[3].period, 2);
    EXPECT_TRUE (module.data.stages[3].isOn);
    // The counter restarts at 0 and does not keep the 3 steps by which it had passed the new
    // period.
    EXPECT_EQ (module.data.stages[3].counter, 0);

    for (const auto& [value, period] : { std::pair { 0.0f, 1 }, std::pair { 1.0f, 64 } })
    {
        module.applyParameterChange (4, value, MidiModule::midiOutput);
        EXPECT_EQ (module.data.stages[0].period, period);
    }

    module.applyParameterChange (17, 1.0f, MidiModule::midiOutput);
    EXPECT_EQ (module.data.stages[7].pitch, 12);
    module.applyParameterChange (3, 0.0f, MidiModule::saltmere);
    EXPECT_EQ (module.data.stages[0].pitch, -12);
    EXPECT_TRUE (module.refreshRequested.load());

    // Ids end at 18. The flag is cleared first, as the edits above have left it set.
    module.refreshRequested = false;
    module.applyParameterChange (19, 1.0f, MidiModule::midiOutput);
    EXPECT_FALSE (module.refreshRequested.load());

    const auto destinations = module.getParameterDestinations (true);
    ASSERT_EQ (destinations.size(), 19);
    EXPECT_EQ (destinations[4].name, "Step 1 steps");
    EXPECT_EQ (destinations[18].name, "Step 8 steps");
}

TEST_F (SumModuleTest, StageCountLimitsThePitchAndTheFactors)
{
    SquaresMidiModule module (info, {});
    module.data.stageCount = 1;
    module.data.stages[0].gateFactor = 0.5;
    module.data.stages[0].velocityFactor = 0.25;
    // Stage 1 is on but lies past the stage count, so it must add nothing. With no counted stage
    // on, both factors fall back to 1.
    module.data.stages[1].isOn = true;

    EXPECT_EQ (module.getPitchInternal (0), 0.0);
    EXPECT_EQ (module.getRelativeGateLength(), 1.0);
    EXPECT_EQ (module.getRelativeVelocity(), 1.0);

    module.data.stages[0].isOn = true;
    EXPECT_EQ (module.getPitchInternal (3), 2.0);
    EXPECT_EQ (module.getRelativeGateLength(), 0.5);

    module.data.stageCount = 2;
    module.data.stages[1].gateFactor = 1.5;
    EXPECT_EQ (module.getPitchInternal (0), 6.0);
    // The factors of the stages that are on are averaged: (0.5 + 1.5) / 2 = 1, where a product
    // would give 0.75.
    EXPECT_EQ (module.getRelativeGateLength(), 1.0);
}

// Guards the stage that goes beyond the seven lanes: with a period of 3 it must flip on the third
// step, like the others.
TEST_F (SumModuleTest, EighthStageCountsWithEveryStep)
{
    SquaresMidiModule module (info, {});
    module.data.stageCount = 8;
    module.data.stages[7].period = 3;

    for (int n = 0; n < 3; ++n)
        step (module);

    EXPECT_TRUE (module.data.stages[7].isOn);
    EXPECT_EQ (module.data.stages[7].counter, 0);
}

TEST_F (SumModuleTest, StoredRecords)
{
    SquaresMidiModule module (info, {});

    // A record must have exactly 264 bytes. One byte less or more is refused by both calls, so the
    // zeros in these blocks do not replace the defaults.
    for (const auto size : { 263, 265 })
    {
        juce::MemoryBlock wrong ((size_t) size, true);
        module.deserializeAndUpdateSettings (wrong);
        module.deserializeAndUpdateState (wrong);
    }

    EXPECT_EQ (module.data.stageCount, 4);
    EXPECT_EQ (module.data.stages[0].period, 1);

    // State first, then settings: a restored counter at or past the new period
    // flips once; a stored period of 0 or less is kept to 1..64 and a stage count
    // to 1..8.
    ModuleData::SquareSums stored;
    stored.stageCount = 12;
    stored.stages[0].period = 0;
    stored.stages[1].period = -5;
    stored.stages[2].period = 500;
    stored.stages[3].counter = 6;
    stored.stages[3].period = 4;
    stored.stages[4].isOn = true;
    stored.stages[4].counter = 3;

    const auto block = blockOf (stored);
    // The state call restores counters and on flags, and the settings call brings the periods.
    // Stage 3 then has counter 6 against period 4 and flips on; stage 4 has counter 3 below its
    // period and keeps both values.
    module.deserializeAndUpdateState (block);
    module.deserializeAndUpdateSettings (block);

    EXPECT_EQ (module.data.stageCount, 8);
    EXPECT_EQ (module.data.stages[0].period, 1);
    EXPECT_EQ (module.data.stages[1].period, 1);
    EXPECT_EQ (module.data.stages[2].period, 64);
    EXPECT_TRUE (module.data.stages[3].isOn);
    EXPECT_EQ (module.data.stages[3].counter, 0);
    EXPECT_TRUE (module.data.stages[4].isOn);
    EXPECT_EQ (module.data.stages[4].counter, 3);

    // A period limited to 1 flips its stage on each step, so stage 0 comes on and the counter of
    // stage 1 is back at 0 after one step.
    step (module);
    EXPECT_TRUE (module.data.stages[0].isOn);
    EXPECT_EQ (module.data.stages[1].counter, 0);
}

TEST_F (SumModuleTest, PeriodEditFlipsAStageAtItsCounterAndIsOneDebouncedStep)
{
    DeclarationLog log;
    SquaresMidiModule module (info, log.callback());
    module.data.stages[4].counter = 6;

    // Raising the period above the counter changes nothing else.
    module.setStagePeriod (4, 20);
    EXPECT_EQ (module.data.stages[4].period, 20);
    EXPECT_FALSE (module.data.stages[4].isOn);
    EXPECT_EQ (module.data.stages[4].counter, 6);

    // Lowering it to the counter flips the stage and restarts its count.
    module.setStagePeriod (4, 6);
    EXPECT_TRUE (module.data.stages[4].isOn);
    EXPECT_EQ (module.data.stages[4].counter, 0);

    // Out of range: clamped to 1..64.
    module.setStagePeriod (4, 100);
    EXPECT_EQ (module.data.stages[4].period, 64);
    module.setStagePeriod (4, 0);
    EXPECT_EQ (module.data.stages[4].period, 1);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! log.names.empty(); }));
    // The extra wait gives a second declaration time to show up; the four edits must make one,
    // named with the stage counted from 1.
    pumpMessages (50);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Sum period #5" }));
}

// The audio thread steps the stage under the module's lock: the edit waits for it
// rather than reading the counter halfway through a step.
TEST_F (SumModuleTest, PeriodEditWaitsForTheModulesLock)
{
    SquaresMidiModule module (info, {});
    // Against the default period of 4 a counter of 3 is still running; the edit to 2 puts it past
    // the end, so the flip at the close proves that the edit was made.
    module.data.stages[2].counter = 3;
    std::atomic<bool> locked { false }, editing { false }, changedWhileLocked { false };

    std::thread holder ([&]
    {
        const juce::ScopedLock sl (module.getLock());
        locked = true;

        // The lock is held until the editor announces itself, so the edit is attempted while the
        // lock is taken.
        while (! editing.load())
            std::this_thread::yield();

        // The edit has begun: it must not land while the lock is held.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 30.0;

        // copyUnderLock() takes the lock that this thread already holds, which works because a
        // JUCE CriticalSection is re-entrant.
        while (juce::Time::getMillisecondCounterHiRes() < until)
            if (module.copyUnderLock ([] (MidiModule& m) { return static_cast<SquaresMidiModule&> (m).data.stages[2].period; }) != 4)
                changedWhileLocked = true;
    });

    // The editor starts once the lock is held; otherwise it could finish its edit first and the
    // test would fail for no reason.
    while (! locked.load())
        std::this_thread::yield();

    std::thread editor ([&]
    {
        editing = true;
        module.setStagePeriod (2, 2);
    });

    // The holder gives up the lock when its function ends, which lets the waiting edit finish and
    // the second join return.
    holder.join();
    editor.join();
    EXPECT_FALSE (changedWhileLocked.load());
    EXPECT_EQ (module.data.stages[2].period, 2);
    EXPECT_TRUE (module.data.stages[2].isOn);
}
