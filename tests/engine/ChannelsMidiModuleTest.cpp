/*
 * Exercises a MIDI module that spreads notes over five output slots: in rotation, at random, to
 * all of them at once or as a shift register. Timed events go through the module in blocks, and
 * what comes out is compared as text or counted. Successive runs within a test use the same
 * module, so held notes, the rotation position and a pending mode switch carry over, while event
 * times begin at 0 again. Settings must therefore be in place before the run they are meant for.
 * GoogleTest builds a new fixture, and with it a new module, for each test.
 */
#include "engine/ChannelsMidiModule.h"
#include "engine/DataRecord.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

// EngineFixture is a base class, so it is fully built before the module member that is constructed
// from info.
struct ChannelsTest : EngineFixture, ::testing::Test
{
    ChannelsMidiModule module { info, {} };

    static TimedEvent at (juce::int64 time, const MidiMessage& message) { return { time, message }; }
    static MidiMessage on (int note, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
    static MidiMessage off (int note, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) 0); }

    // Each event as "position:status-hex note" with the channel in the status.
    static std::vector<juce::String> describe (const std::vector<TimedEvent>& events)
    {
        // The raw bytes go into the text, so velocity and channel are compared along with the
        // note: on (60) at 3 becomes "3:90 3c 64".
        std::vector<juce::String> result;
        for (const auto& e : events)
            result.push_back (juce::String (e.time) + ":" + juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()));
        return result;
    }

    // Assigns the fields directly instead of calling setDistributionMode, which would also declare
    // the change and end the notes of the old mode. A 0 in channels turns that output off.
    void configure (int mode, std::array<int, 5> channels)
    {
        module.distributionMode = mode;
        module.outputChannels = channels;
    }

    // Passing total as both length and block size puts the whole input into one block. Tests with
    // later events need a larger total, such as 256 for a note at 200.
    std::vector<TimedEvent> run (const std::vector<TimedEvent>& input, int total = 64) { return runModule (module, total, total, input); }
};
} // namespace

TEST_F (ChannelsTest, DefaultsSendEveryNoteOnChannelOne)
{
    // The note comes in on channel 5 and leaves on 1, and its pressure and note-off must move with
    // it.
    EXPECT_EQ (describe (run ({ at (3, on (60, 5)), at (9, MidiMessage::aftertouchChange (5, 60, 20)), at (20, off (60, 5)) })),
               describe ({ at (3, on (60, 1)), at (9, MidiMessage::aftertouchChange (1, 60, 20)), at (20, off (60, 1)) }));
    EXPECT_TRUE (module.noteFired);
}

TEST_F (ChannelsTest, RotateWalksTheActiveOutputsAndNoteOffsFollow)
{
    configure (ChannelsMidiModule::rotate, { 1, 0, 3, 0, 5 });
    const int expectedChannels[] { 1, 3, 5, 1 };
    const int expectedOutputs[] { 0, 2, 4, 0 };

    // Every pass is a run of its own, so the rotation has to survive from block to block. Slots 1
    // and 3 are off and get skipped, and the fourth note wraps round to slot 0. All four notes
    // stay held for the note-off check below.
    for (int i = 0; i < 4; ++i)
    {
        const auto output = run ({ at (0, on (60 + i)) });
        ASSERT_EQ (output.size(), 1u);
        EXPECT_EQ (output[0].message.getChannel(), expectedChannels[i]);
        EXPECT_EQ (module.lastFiredOutput, expectedOutputs[i]);
    }

    // Re-dialled outputs do not move notes already sent: the second note's
    // note-off still goes to channel 3.
    module.setOutputChannel (2, 4);
    const auto offs = run ({ at (1, off (61)), at (2, off (60)) });
    EXPECT_EQ (describe (offs), describe ({ at (1, off (61, 3)), at (2, off (60, 1)) }));

    // A restart wraps the rotation to the first active output.
    module.resetSequence();
    // The last note went to slot 0, so without the restart this one would go to slot 2, now on
    // channel 4. Channel 1 can only come from the wrap.
    EXPECT_EQ (run ({ at (0, on (70)) })[0].message.getChannel(), 1);
}

TEST_F (ChannelsTest, AllOutputsOff)
{
    // With no output on, these modes fall back to channel 1. Duplicate, mode 3, is checked apart
    // below: it sends one copy for each active output, so here it sends nothing.
    for (const auto mode : { 1, 2, 4 })
    {
        ChannelsMidiModule silent (info, {});
        silent.distributionMode = mode;
        silent.outputChannels = {};
        const auto output = runModule (silent, 64, 64, { at (1, on (60, 7)), at (30, off (60, 7)) });
        EXPECT_EQ (describe (output), describe ({ at (1, on (60, 1)), at (30, off (60, 1)) })) << "mode " << mode;
    }

    configure (ChannelsMidiModule::duplicate, {});
    EXPECT_TRUE (run ({ at (1, on (60)), at (30, off (60)) }).empty());
}

TEST_F (ChannelsTest, DuplicateSendsToEveryActiveOutput)
{
    configure (ChannelsMidiModule::duplicate, { 2, 0, 4, 9, 0 });
    // All copies of one event come out at its own position, in slot order, before the next event's
    // copies. Slots 1 and 4 are 0 and add none.
    const auto output = run ({ at (1, on (60, 1)), at (5, MidiMessage::aftertouchChange (1, 60, 7)), at (30, off (60, 1)) });
    EXPECT_EQ (describe (output), describe ({ at (1, on (60, 2)), at (1, on (60, 4)), at (1, on (60, 9)),
                                              at (5, MidiMessage::aftertouchChange (2, 60, 7)),
                                              at (5, MidiMessage::aftertouchChange (4, 60, 7)),
                                              at (5, MidiMessage::aftertouchChange (9, 60, 7)),
                                              at (30, off (60, 2)), at (30, off (60, 4)), at (30, off (60, 9)) }));
}

TEST_F (ChannelsTest, RandomEndsTheOlderOfTwoIdenticalNotes)
{
    configure (ChannelsMidiModule::randomOutput, { 1, 2, 3, 4, 5 });

    // When both notes happen to draw the same channel, the checks hold whichever note is ended
    // first. Twenty seeds make it very likely that some runs draw different channels, where the
    // order shows. Both notes are released in each run, so nothing is held when the next seed
    // starts.
    for (int seed = 0; seed < 20; ++seed)
    {
        module.random.setSeed (seed);
        const auto output = run ({ at (1, on (60)), at (2, on (60)), at (10, off (60)), at (11, off (60)) });
        ASSERT_EQ (output.size(), 4u);
        EXPECT_EQ (output[2].message.getChannel(), output[0].message.getChannel());
        EXPECT_EQ (output[3].message.getChannel(), output[1].message.getChannel());
    }
}

TEST_F (ChannelsTest, ShiftRegisterMovesHeldNotesOneOutputFurther)
{
    configure (ChannelsMidiModule::shiftRegister, { 1, 2, 3, 0, 0 });

    // C, E, G legato: at the G, C (now on 2) and E (on 1) end 16 samples early,
    // then C sounds on 3, E on 2 and G on 1.
    auto output = run ({ at (0, on (60)), at (100, on (64)), at (200, on (67)) }, 256);
    // The early ends lie at 100 - 16 = 84 and 200 - 16 = 184. At one position the note-offs run
    // from the first output to the last, newest note first, while the shifted note-ons run oldest
    // first.
    EXPECT_EQ (describe (output), describe ({ at (0, on (60, 1)),
                                              at (84, off (60, 1)), at (100, on (60, 2)), at (100, on (64, 1)),
                                              at (184, off (64, 1)), at (184, off (60, 2)),
                                              at (200, on (60, 3)), at (200, on (64, 2)), at (200, on (67, 1)) }));

    // Pressure goes where its note sounds; one note-off releases them all; a
    // second releases nothing.
    output = run ({ at (1, MidiMessage::aftertouchChange (1, 64, 30)), at (2, off (60)), at (3, off (64)) });
    EXPECT_EQ (describe (output), describe ({ at (1, MidiMessage::aftertouchChange (2, 64, 30)),
                                              at (2, off (67, 1)), at (2, off (64, 2)), at (2, off (60, 3)) }));

    // Released notes sound again, shifted, at the next note-on.
    output = run ({ at (10, on (72)) });
    // Only three outputs are on, so 60, which was on the last of them, drops out. The others were
    // already released, so no early note-offs come before these note-ons.
    EXPECT_EQ (describe (output), describe ({ at (10, on (64, 3)), at (10, on (67, 2)), at (10, on (72, 1)) }));

    // A stop ends them at the sub-block start; stopped, notes pass unchanged.
    module.stop();
    MidiEventBuffer buffer;
    buffer.addEvent (on (50, 6), 20);
    // Called directly because the sub-block has to start at 5, which the run helper cannot ask
    // for. The 64 is its length, so the note at 20 lies inside it.
    module.process (buffer, 64, 0, 5, false);
    std::vector<TimedEvent> stopped;
    for (const auto& e : buffer)
        stopped.push_back ({ e.samplePosition, e.getMessage() });
    EXPECT_EQ (describe (stopped), describe ({ at (5, off (72, 1)), at (5, off (67, 2)), at (5, off (64, 3)), at (20, on (50, 6)) }));
}

TEST_F (ChannelsTest, ShiftRegisterSkipsOutputsThatAreOffAndKeepsEarlyNoteOffsInTheSubBlock)
{
    configure (ChannelsMidiModule::shiftRegister, { 0, 2, 3, 0, 0 });
    auto output = run ({ at (0, on (60)), at (40, on (62)) });
    // The first active output is slot 1, so 60 starts on channel 2. It ends there at 40 - 16 = 24
    // and moves on to channel 3 when 62 arrives.
    EXPECT_EQ (describe (output), describe ({ at (0, on (60, 2)), at (24, off (60, 2)), at (40, on (60, 3)), at (40, on (62, 2)) }));

    // A note-on 10 samples into a sub-block starting at 5 places the early
    // note-offs at 5.
    MidiEventBuffer buffer;
    buffer.addEvent (on (64), 15);
    // Sixteen samples before 15 would be -1, ahead of the sub-block, so the position is held at
    // its start.
    module.process (buffer, 50, 1000, 5, false);
    EXPECT_EQ (buffer[0].samplePosition, 5);
    EXPECT_TRUE (buffer[0].getMessage().isNoteOff());

    // Never ahead of what was already sent for the note it ends: here its
    // note-on 10 samples earlier and its pressure 2 samples earlier.
    ChannelsMidiModule close (info, {});
    close.distributionMode = ChannelsMidiModule::shiftRegister;
    close.outputChannels = { 1, 2, 0, 0, 0 };
    // Each note has its own earliest end. For the note-on at 20 the target is 4, but 60 began at
    // 10 and so ends at 10. For the one at 30 the target is 14, but 60 restarted at 20 and 62 had
    // pressure at 28, so they end at 20 and 28. At a shared position the note-off must come after
    // the event that limits it.
    output = runModule (close, 64, 64, { at (10, on (60)), at (20, on (62)), at (28, MidiMessage::aftertouchChange (1, 62, 9)), at (30, on (64)) });
    EXPECT_EQ (describe (output), describe ({ at (10, on (60, 1)), at (10, off (60, 1)), at (20, on (60, 2)), at (20, on (62, 1)),
                                              at (20, off (60, 2)), at (28, MidiMessage::aftertouchChange (1, 62, 9)),
                                              at (28, off (62, 1)), at (30, on (62, 2)), at (30, on (64, 1)) }));
}

TEST_F (ChannelsTest, OnlyNotesInTheSubBlockAreRouted)
{
    MidiEventBuffer buffer;
    buffer.addEvent (MidiMessage::controllerEvent (1, 7, 1), 2);
    buffer.addEvent (MidiMessage::controllerEvent (1, 7, 2), 10);
    buffer.addEvent (MidiMessage::pitchWheel (1, 100), 12);
    buffer.addEvent (MidiMessage::controllerEvent (1, 7, 3), 20);
    // The sub-block covers 5 to 14. The controller at 10 and the pitch wheel at 12 are removed,
    // since they are not notes, while the controllers at 2 and 20 lie outside it and must stay
    // untouched.
    module.process (buffer, 10, 0, 5, false);

    ASSERT_EQ (buffer.getNumEvents(), 2);
    EXPECT_EQ (buffer[0].samplePosition, 2);
    EXPECT_EQ (buffer[1].samplePosition, 20);
}

TEST_F (ChannelsTest, ChangingTheModeEndsTheNotesOfTheModeLeftBehind)
{
    struct Case
    {
        int from, to;
    };

    // Every switch ends what the old mode holds, at the start of the next block
    // and ahead of a note-on there; outside the shift register, the held note's
    // own note-off then sends nothing more.
    for (const auto [from, to] : { Case { 2, 3 }, Case { 1, 4 }, Case { 3, 2 }, Case { 4, 1 }, Case { 4, 3 } })
    {
        DeclarationLog log;
        ChannelsMidiModule switched (info, log.callback());
        // Set as a field so that the starting mode is not declared; the log then holds only the
        // switch made below.
        switched.distributionMode = from;
        switched.outputChannels = { 1, 0, 0, 0, 0 };
        runModule (switched, 10, 10, { at (1, on (60, 1)) });

        switched.setDistributionMode (to);
        // The new output channel tells old from new: 60 must end on channel 1, where it was sent,
        // and 62 must start on channel 2.
        switched.outputChannels = { 2, 0, 0, 0, 0 };
        const auto output = runModule (switched, 10, 10, { at (0, on (62, 1)) });
        EXPECT_EQ (describe (output), describe ({ at (0, off (60, 1)), at (0, on (62, 2)) })) << from << " to " << to;

        // Left out for the shift register because one note-off there releases everything it holds,
        // so this one could end 62 and send an event.
        if (to != ChannelsMidiModule::shiftRegister)
        {
            EXPECT_TRUE (runModule (switched, 10, 10, { at (5, off (60, 1)) }).empty()) << from << " to " << to;
        }
        EXPECT_EQ (log.names, (std::vector<juce::String> { "Channels mode" }));

        // Choosing the current mode again, or a value that is no mode, must declare nothing, so
        // the count stays at 1.
        switched.setDistributionMode (to);
        switched.setDistributionMode (0);
        EXPECT_EQ (log.names.size(), 1u);
    }
}

TEST_F (ChannelsTest, SwitchingAwayAndBackBeforeABlockEndsOnlyTheOldNotes)
{
    runModule (module, 10, 10, { at (1, on (60)) });
    module.setDistributionMode (ChannelsMidiModule::duplicate);
    module.setDistributionMode (ChannelsMidiModule::rotate);

    // The mode has passed through duplicate before any block ran, and the held 60 still has to end
    // at the start of the next one. That clearing must not reach 62, which starts later in the
    // same block and lasts until its own note-off at 15.
    const auto output = runModule (module, 20, 20, { at (3, on (62)), at (15, off (62)) });
    EXPECT_EQ (describe (output), describe ({ at (0, off (60, 1)), at (3, on (62, 1)), at (15, off (62, 1)) }));
}

TEST_F (ChannelsTest, StoredRecords)
{
    configure (ChannelsMidiModule::duplicate, { 1, 2, 3, 4, 16 });
    const auto block = module.serializeData();
    // Six 4-byte integers: the mode at 0, then the five channels at 4, 8, 12, 16 and 20.
    ASSERT_EQ (block.getSize(), 24u);
    EXPECT_EQ (DataRecord::readInt (block, 0), 3);
    EXPECT_EQ (DataRecord::readInt (block, 20), 16);

    // A mode of 7 must not replace the stored 3, and a record of 3 bytes, too short for even one
    // integer, must change nothing at all.
    auto bad = block;
    DataRecord::writeInt (bad, 0, 7);
    module.deserializeAndUpdateSettings (bad);
    module.deserializeAndUpdateSettings (juce::MemoryBlock (3, true));
    EXPECT_EQ (module.serializeData(), block);

    // Eight bytes hold the mode and the first channel only. The four missing channels read as 0,
    // which turns those outputs off.
    juce::MemoryBlock shortRecord (8, true);
    DataRecord::writeInt (shortRecord, 0, 4);
    DataRecord::writeInt (shortRecord, 4, 6);
    module.deserializeAndUpdateSettings (shortRecord);
    EXPECT_EQ (module.distributionMode, 4);
    EXPECT_EQ (module.outputChannels, (std::array<int, 5> { 6, 0, 0, 0, 0 }));

    // A stored channel outside 1..16 still counts as on and is sent as 16.
    DataRecord::writeInt (shortRecord, 4, 99);
    module.deserializeAndUpdateSettings (shortRecord);
    EXPECT_EQ (run ({ at (0, on (60)) })[0].message.getChannel(), 16);
}

TEST_F (ChannelsTest, EveryNoteThatLeavesIsEndedOverLongRandomInput)
{
    juce::Random random (33);
    const auto input = makeRandomNoteInput (random, 960000, 1500, 1000);
    // Many notes must overlap, or the run would hardly test which note-off belongs to which note.
    ASSERT_GT (maxHeldNotes (input), 25);

    for (const auto mode : { 1, 2, 3, 4 })
    {
        ChannelsMidiModule routed (info, {});
        routed.random.setSeed (5);
        routed.distributionMode = mode;
        routed.outputChannels = { 1, 0, 3, 0, 5 };

        // Blocks of 97 samples are short against the whole input, so notes often start in one
        // block and end in a later one, and the record of where each was sent has to last between
        // them.
        const auto flow = checkNoteFlow (runModule (routed, 960000, 97, input));
        // A module that sent nothing would pass the three zero checks below; this bound rules that
        // out.
        EXPECT_GT (flow.noteOns, 1400) << "mode " << mode;
        EXPECT_EQ (flow.unendedNoteOns, 0) << "mode " << mode;
        EXPECT_EQ (flow.strayNoteOffs, 0) << "mode " << mode;
        EXPECT_EQ (flow.aftertouchWithoutNote, 0) << "mode " << mode;
    }
}
