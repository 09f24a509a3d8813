/*
 * Feeds timed MIDI events through a module that holds notes back by swing, random or per-step
 * delays, and checks what leaves it and when. runModule carries the input through in blocks; the
 * output is compared as text made by describe or, where exact positions may vary, counted by
 * checkNoteFlow. Note-offs are the recurring concern: one that arrives while its note-on waits
 * gets the same delay, one that arrives later passes unchanged. Where a test continues a timeline
 * over two runs, the second run is given the position at which the first ended.
 */
#include "engine/DataRecord.h"
#include "engine/TimingMidiModule.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"

#include <gtest/gtest.h>

namespace
{
using juce::MidiMessage;

// 120 bpm at 48 kHz: a sixteenth is 6000 samples, 100 ms is 4800.
struct TimingTest : EngineFixture, ::testing::Test
{
    // Default settings and an empty callback. EngineFixture is a base class, so info exists before
    // this member is built from it.
    TimingMidiModule module { info, {} };

    static TimedEvent at (juce::int64 time, const MidiMessage& message) { return { time, message }; }
    static MidiMessage on (int note, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
    static MidiMessage off (int note, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) 0); }

    // Hex text of the full message copes with any message length and reads well in a failure: a
    // note-on for key 60 at 4800 becomes "4800:90 3c 64".
    static std::vector<juce::String> describe (const std::vector<TimedEvent>& events)
    {
        std::vector<juce::String> result;
        for (const auto& e : events)
            result.push_back (juce::String (e.time) + ":" + juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()));
        return result;
    }

    // Custom mode on every incoming note; the first note after a reset plays step 2.
    void useCustomDelays (std::initializer_list<int> delaysMs)
    {
        // Entering custom mode also selects the everyNote style, which makes the steps advance per
        // note. The step advances before a note is delayed, hence step 2 first; with a single
        // delay the sequence wraps and each note gets that delay.
        module.setTimingMode (TimingMidiModule::custom);
        module.sequenceLength = (int) delaysMs.size();
        int step = 0;
        for (auto delay : delaysMs)
            module.stepDelaysMs[(size_t) step++] = delay;
    }
};
} // namespace

// Knob 70 means a swing amount of 0.4, so notes in an odd sixteenth wait 0.4 * 6000 = 2400
// samples: 6000 becomes 8400 and 11999 becomes 14399. The notes at 5999 and 12000 lie in even
// sixteenths on either side and do not move.
TEST_F (TimingTest, SwingDelaysNotesOnOddGridSteps)
{
    struct Case
    {
        double knob;
        std::vector<juce::int64> noteOnTimes;
    };

    // Notes arriving at 0, 5999, 6000, 11999, 12000 and 17999 samples after the
    // reset; with no swing the odd-step notes pass at once, in order.
    const Case cases[] { { 70.0, { 0, 5999, 8400, 14399, 12000, 17999 } },
                         { 50.0, { 0, 5999, 6000, 11999, 12000, 17999 } } };
    const juce::int64 arrivals[] { 0, 5999, 6000, 11999, 12000, 17999 };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 64, 512, 4096 })
        {
            TimingMidiModule swung (info, {});
            swung.setSwingKnob (c.knob);
            swung.playState = MidiModule::playing;

            std::vector<TimedEvent> input;
            for (int i = 0; i < 6; ++i)
            {
                input.push_back (at (arrivals[i], on (60 + i)));
                input.push_back (at (arrivals[i] + 100, off (60 + i)));
            }
            // The pairs overlap, as the note-off at 6099 was added before the note-on at 6000, so
            // the input has to be put in time order.
            std::stable_sort (input.begin(), input.end(), [] (auto& a, auto& b) { return a.time < b.time; });

            const auto output = runModule (swung, 24000, blockSize, input);
            // Indexed by key, 60 to 65, because swing lets a later note overtake: the one from
            // 12000 leaves before the one from 11999.
            std::vector<juce::int64> noteOns (6), noteOffs (6);
            for (const auto& e : output)
                (e.isNoteOn() ? noteOns : noteOffs)[(size_t) e.message.getNoteNumber() - 60] = e.time;

            EXPECT_EQ (noteOns, c.noteOnTimes) << "knob " << c.knob << " blocks of " << blockSize;
            for (size_t i = 0; i < 6; ++i)
                EXPECT_EQ (noteOffs[i], noteOns[i] + 100) << "note " << i;
        }
    }
}

TEST_F (TimingTest, CustomStepsAdvanceOnEveryNote)
{
    useCustomDelays ({ 0, 100 });
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::everyNote);

    // The first note takes step 2, 100 ms or 4800 samples, and its note-off moves from 10 to 4810
    // with it. The second wraps to step 1 and passes undelayed.
    const auto output = runModule (module, 20000, 512, { at (0, on (60)), at (10, off (60)), at (6000, on (62)), at (6010, off (62)) });
    EXPECT_EQ (describe (output), describe ({ at (4800, on (60)), at (4810, off (60)), at (6000, on (62)), at (6010, off (62)) }));
    // Still the first note's delay, although the second note passed with none.
    EXPECT_EQ (module.lastDelayMs, 100);
    EXPECT_TRUE (module.noteFired);
}

TEST_F (TimingTest, NoteOffsKeepTheirDistanceFromDelayedNoteOns)
{
    useCustomDelays ({ 100 });

    // A note-off arriving while its note-on waits is delayed with it; one
    // arriving after the delayed note-on passes at its own position.
    auto output = runModule (module, 20000, 300, { at (0, on (60)), at (1000, off (60)) });
    EXPECT_EQ (describe (output), describe ({ at (4800, on (60)), at (5800, off (60)) }));

    // The last argument is where the run starts on the timeline; event times stay relative to it,
    // in the input and in the output.
    output = runModule (module, 20000, 300, { at (0, on (60)), at (6000, off (60)) }, 100000);
    EXPECT_EQ (describe (output), describe ({ at (4800, on (60)), at (6000, off (60)) }));
}

TEST_F (TimingTest, HeldBackNoteOffsKeepTheNoteLengthAtEveryBlockSize)
{
    // Delayed by 100 ms: two notes whose note-offs arrive while their note-ons
    // wait, and one whose note-off comes after its delayed note-on went out.
    const std::vector<TimedEvent> input { at (100, on (60)), at (1100, off (60)), at (3000, on (62)), at (3010, off (62)),
                                          at (7000, on (64)), at (13000, off (64)) };
    const std::vector<TimedEvent> expected { at (4900, on (60)), at (5900, off (60)), at (7800, on (62)), at (7810, off (62)),
                                             at (11800, on (64)), at (13000, off (64)) };

    // The larger blocks contain both the arrival at 100 and the due time 4900, while the smaller
    // ones make a note wait across many blocks.
    for (const auto blockSize : { 1, 64, 113, 512, 4096, 8192 })
    {
        TimingMidiModule timed (info, {});
        timed.setTimingMode (TimingMidiModule::custom);
        timed.sequenceLength = 1;
        timed.stepDelaysMs = { 100 };

        EXPECT_EQ (describe (runModule (timed, 24576, blockSize, input)), describe (expected)) << "blocks of " << blockSize;
    }
}

// The first note takes step 2 and sounds from 4800, with its note-off due at 5800; the second
// takes step 1 and is due at 5000. Normally the early note-off goes 16 samples ahead, to 4984.
// With blocks of 1000, sample 5000 opens a block and nothing earlier can be written, so the
// note-off takes 5000 and the note-on moves 8 samples on. Blocks of 5 end at 5004, which caps that
// move.
TEST_F (TimingTest, ANewNoteOnEndsTheSameKeyStillSoundingFirst)
{
    // The first note is delayed by 100 ms and released early, so it sounds with
    // its note-off pending when the second, undelayed, arrives at 5000.
    const std::pair<int, std::vector<TimedEvent>> cases[] {
        { 512, { at (4800, on (60)), at (4984, off (60)), at (5000, on (60)), at (5100, off (60)) } },
        { 1000, { at (4800, on (60)), at (5000, off (60)), at (5008, on (60)), at (5100, off (60)) } }, // first sample of a block
        { 5, { at (4800, on (60)), at (5000, off (60)), at (5004, on (60)), at (5100, off (60)) } }, // the sub-block ends first
    };

    for (const auto& [blockSize, expected] : cases)
    {
        TimingMidiModule timed (info, {});
        timed.setTimingMode (TimingMidiModule::custom);
        timed.sequenceLength = 2;
        timed.stepDelaysMs = { 0, 100 };

        const auto output = runModule (timed, 20000, blockSize, { at (0, on (60)), at (1000, off (60)), at (5000, on (60)), at (5100, off (60)) });
        EXPECT_EQ (describe (output), describe (expected)) << "blocks of " << blockSize;
    }
}

// Three notes of one key held back to one sample (a module before this one sent
// the key three times): each new note-on ends the one before, which the second
// moved on by a few samples; the third ends it there, not ahead of its note-on,
// so that every note-on has its own note-off, at every block size.
TEST_F (TimingTest, ThreeNotesOfOneKeyDueAtOneSampleEachEndOnce)
{
    for (const auto blockSize : { 512, 64, 5 })
    {
        TimingMidiModule timed (info, {});
        timed.setTimingMode (TimingMidiModule::custom);
        timed.sequenceLength = 1;
        timed.stepDelaysMs = { 100 };

        const auto output = runModule (timed, 20000, blockSize,
                                       { at (0, on (60)), at (0, on (60)), at (0, on (60)), at (1000, off (60)), at (1000, off (60)), at (1000, off (60)) });
        // Counts are checked in place of times, since the few samples by which the notes move
        // apart depend on the block size.
        const auto flow = checkNoteFlow (output);
        EXPECT_EQ (flow.noteOns, 3) << "blocks of " << blockSize;
        EXPECT_EQ (flow.strayNoteOffs, 0) << "blocks of " << blockSize;
        EXPECT_EQ (flow.unendedNoteOns, 0) << "blocks of " << blockSize;
    }
}

TEST_F (TimingTest, PauseKeepsWaitingNotesAndStopDropsThem)
{
    useCustomDelays ({ 100 });

    // A pause in the second block: the waiting note and the note-off that
    // arrives in that very block still come out in order.
    runModule (module, 512, 512, { at (0, on (60)) });
    module.pause();
    // Continues the timeline at 512, so the note due at 4800 appears at 4288. The note-off arrives
    // at 512 + 88 = 600, is due at 5400 and appears at 4888.
    auto output = runModule (module, 19488, 512, { at (88, off (60)) }, 512);
    EXPECT_EQ (describe (output), describe ({ at (4288, on (60)), at (4888, off (60)) }));
    EXPECT_EQ (module.playState, MidiModule::halted);

    // A sounding note with its note-off pending is ended at a stop; a waiting
    // one is dropped.
    runModule (module, 5000, 500, { at (0, on (61)), at (300, off (61)), at (4900, on (62)) }, 100000);
    // At this point key 61 has sounded since 4800 with its note-off due at 5100, just after the
    // 5000 samples run, and key 62 waits until 9700. The stop brings the note-off forward to the
    // first sample of the next run.
    module.stop();
    output = runModule (module, 20000, 500, {}, 105000);
    EXPECT_EQ (describe (output), describe ({ at (0, off (61)) }));
}

TEST_F (TimingTest, OtherEventsPassAndPressureWaitsForItsNote)
{
    module.maxRandomDelayMs = 0;
    module.setTimingMode (TimingMidiModule::humanize);

    // Humanize with no range: notes go out at once, in order.
    const std::vector<TimedEvent> input { at (0, on (60)), at (1, MidiMessage::controllerEvent (1, 7, 3)), at (2, MidiMessage::pitchWheel (1, 77)),
                                          at (3, MidiMessage::aftertouchChange (1, 60, 20)), at (4, on (61)), at (5, off (60)), at (6, off (61)) };
    EXPECT_EQ (describe (runModule (module, 64, 64, input)), describe (input));

    // Pressure on a note still held back is dropped; once it sounds it passes.
    useCustomDelays ({ 100 });
    // The pressure at 100 would reach the receiver before its note does. The one at 4900 is not
    // delayed, and so falls between the note-on at 4800 and the note-off at 5000.
    const auto output = runModule (module, 10000, 512, { at (0, on (60)), at (100, MidiMessage::aftertouchChange (1, 60, 20)), at (200, off (60)),
                                                         at (4900, MidiMessage::aftertouchChange (1, 60, 30)) },
                                   100000);
    EXPECT_EQ (describe (output), describe ({ at (4800, on (60)), at (4900, MidiMessage::aftertouchChange (1, 60, 30)), at (5000, off (60)) }));
}

TEST_F (TimingTest, HeldNotesKeepTheirDelayWhenSettingsChange)
{
    useCustomDelays ({ 100 });
    runModule (module, 512, 512, { at (0, on (60)) });

    // The delay belongs to the waiting note and is not read again from the settings: the note-off
    // that arrives after this change still gets the old 4800 samples. Otherwise it would leave
    // before its note-on.
    module.stepDelaysMs[0] = 0;
    module.setTimingMode (TimingMidiModule::swing);
    const auto output = runModule (module, 10000, 512, { at (88, off (60)) }, 512);
    EXPECT_EQ (describe (output), describe ({ at (4288, on (60)), at (4888, off (60)) }));
}

TEST_F (TimingTest, ModeChangesParkTheCustomProgression)
{
    DeclarationLog log;
    TimingMidiModule edited (info, log.callback());
    EXPECT_FALSE (edited.isProgressionStylePermitted (ModulatorProgressionStyle::regular));

    edited.setTimingMode (TimingMidiModule::custom);
    EXPECT_EQ (edited.progression.style, ModulatorProgressionStyle::everyNote);
    edited.progression.style = ModulatorProgressionStyle::regular;
    EXPECT_TRUE (edited.isProgressionStylePermitted (ModulatorProgressionStyle::regular));

    edited.setTimingMode (TimingMidiModule::humanize);
    EXPECT_EQ (edited.progression.style, ModulatorProgressionStyle::none);
    // Choosing the current mode again must do nothing. Were it to park the style a second time,
    // none would replace the parked regular, and the return to custom mode would lose it. It
    // leaves no log entry either.
    edited.setTimingMode (TimingMidiModule::humanize);
    edited.setTimingMode (TimingMidiModule::custom);
    EXPECT_EQ (edited.progression.style, ModulatorProgressionStyle::regular);
    edited.setSwingDivision (TimingMidiModule::eighth);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Timing mode", "Timing mode", "Timing mode", "Timing swing duration" }));

    // Custom steps at a regular period: one step per quarter note.
    edited.stepDelaysMs = { 0, 100 };
    // The step now follows the clock, not the notes: the note at 100 falls in the first quarter,
    // step 1 with no delay, and the one at 24100 in the second, step 2, giving 24100 + 4800 =
    // 28900.
    edited.sequenceLength = 2;
    edited.playState = MidiModule::playing;
    const auto output = runModule (edited, 60000, 512, { at (100, on (60)), at (200, off (60)), at (24100, on (61)), at (24200, off (61)) });
    EXPECT_EQ (describe (output), describe ({ at (100, on (60)), at (200, off (60)), at (28900, on (61)), at (29000, off (61)) }));
}

TEST_F (TimingTest, ParameterAndKnobValues)
{
    // The amount is (knob - 50) / 50 and stops at 0 below the middle, so 90 gives 0.8 and 30 gives
    // 0.
    const std::pair<double, double> knobs[] { { 90.0, 0.8 }, { 70.0, 0.4 }, { 50.0, 0.0 }, { 30.0, 0.0 }, { 100.0, 1.0 } };
    for (const auto& [knob, amount] : knobs)
    {
        module.setSwingKnob (knob);
        EXPECT_DOUBLE_EQ (module.swingAmount, amount) << knob;
    }

    // A host parameter at full scale equals knob 90, not 100.
    module.applyParameterChange (0, 1.0f, MidiModule::midiOutput);
    EXPECT_DOUBLE_EQ (module.swingAmount, 0.8);
    module.applyParameterChange (1, 0.5f, MidiModule::midiOutput);
    EXPECT_EQ (module.maxRandomDelayMs, 250);
    // Step delays have ids from 2 on, so id 4 is index 2; half of the 250 ms maximum is 125.
    module.applyParameterChange (4, 0.5f, MidiModule::midiOutput);
    EXPECT_EQ (module.stepDelaysMs[2], 125);
    module.applyParameterChange (18, 0.5f, MidiModule::midiOutput);
    EXPECT_TRUE (module.refreshRequested);

    const auto destinations = module.getParameterDestinations (false);
    ASSERT_EQ (destinations.size(), 18);
    EXPECT_EQ (destinations[1].name, "Humanize");
    EXPECT_EQ (destinations[17].name, "Step 16 delay");

    module.setMaxRandomDelay (-4.0);
    EXPECT_EQ (module.maxRandomDelayMs, 0);
    module.changeSequenceLength (20);
    EXPECT_EQ (module.sequenceLength, 16);
    module.changeSequenceLength (-40);
    EXPECT_EQ (module.sequenceLength, 1);
}

TEST_F (TimingTest, StoredRecords)
{
    const auto fresh = module.serializeData();
    // A 24-byte head of mode, division, swing amount, random range and length, then 16 step delays
    // of 4 bytes: 24 + 64 = 88.
    ASSERT_EQ (fresh.getSize(), 88u);
    EXPECT_EQ (DataRecord::readInt (fresh, 0), 1);
    EXPECT_EQ (DataRecord::readInt (fresh, 4), 2);
    EXPECT_EQ (DataRecord::readDouble (fresh, 8), 0.0);
    EXPECT_EQ (DataRecord::readInt (fresh, 16), 25);
    EXPECT_EQ (DataRecord::readInt (fresh, 20), 8);

    // Out-of-range fields are kept to what the module's own controls produce.
    auto hostile = fresh;
    // The unknown mode 7 ends as 1, not as the highest mode 3, while division 3 is accepted. NaN
    // compares false with everything, so a plain range clamp cannot be relied on to catch it. The
    // two step delays end at the limits 0 and 250.
    DataRecord::writeInt (hostile, 0, 7);
    DataRecord::writeInt (hostile, 4, 3);
    DataRecord::writeDouble (hostile, 8, std::numeric_limits<double>::quiet_NaN());
    DataRecord::writeInt (hostile, 16, -40);
    DataRecord::writeInt (hostile, 20, 0);
    DataRecord::writeInt (hostile, 24, -5);
    DataRecord::writeInt (hostile, 28, 1000000);
    module.deserializeAndUpdateSettings (hostile);
    EXPECT_EQ (module.timingMode, 1);
    EXPECT_EQ (module.swingDivision, 3);
    EXPECT_EQ (module.swingAmount, 0.0);
    EXPECT_EQ (module.maxRandomDelayMs, 0);
    EXPECT_EQ (module.sequenceLength, 1);
    EXPECT_EQ (module.stepDelaysMs[0], 0);
    EXPECT_EQ (module.stepDelaysMs[1], 250);

    DataRecord::writeDouble (hostile, 8, 5.0);
    DataRecord::writeInt (hostile, 16, 9000);
    DataRecord::writeInt (hostile, 20, 99);
    module.deserializeAndUpdateSettings (hostile);
    EXPECT_EQ (module.swingAmount, 1.0);
    EXPECT_EQ (module.maxRandomDelayMs, 500);
    EXPECT_EQ (module.sequenceLength, 16);

    // An 8-byte record sets mode and division; the rest reads as nothing.
    juce::MemoryBlock shortRecord (8, true);
    // Missing fields count as zero and then pass the same limits, so the length becomes 1. Earlier
    // values are not kept: the second step delay falls from 250 to 0.
    DataRecord::writeInt (shortRecord, 0, 3);
    DataRecord::writeInt (shortRecord, 4, 1);
    module.deserializeAndUpdateSettings (shortRecord);
    EXPECT_EQ (std::make_pair (module.timingMode, module.swingDivision), std::make_pair (3, 1));
    EXPECT_EQ (module.maxRandomDelayMs, 0);
    EXPECT_EQ (module.sequenceLength, 1);
    EXPECT_EQ (module.stepDelaysMs[1], 0);
}

TEST_F (TimingTest, EveryNoteThatLeavesIsEndedOverLongRandomInput)
{
    juce::Random random (55);
    const auto input = makeRandomNoteInput (random, 960000, 1500, 48000);
    // Guards the input itself: without many keys held at once, the run would hardly strain the
    // tracking of waiting and sounding notes.
    ASSERT_GT (maxHeldNotes (input), 25);

    struct Setting
    {
        int mode, maxDelayMs, division;
        double swingAmount;
    };

    for (const auto& s : { Setting { 1, 0, 2, 0.5 }, Setting { 1, 0, 1, 1.0 }, Setting { 2, 25, 2, 0.0 }, Setting { 2, 500, 2, 0.0 }, Setting { 3, 0, 2, 0.0 } })
    {
        TimingMidiModule timed (info, {});
        timed.random.setSeed (9);
        timed.setTimingMode (s.mode);
        timed.maxRandomDelayMs = s.maxDelayMs;
        timed.swingDivision = s.division;
        timed.swingAmount = s.swingAmount;
        timed.stepDelaysMs = { 0, 250, 10, 0, 120, 3, 250, 60 };
        // Set after setTimingMode, which picks a style of its own and would overwrite this one.
        timed.progression.style = s.mode == 3 ? ModulatorProgressionStyle::regular : ModulatorProgressionStyle::none;
        timed.progression.noteValue = 3;
        timed.playState = MidiModule::playing;

        const auto flow = checkNoteFlow (runModule (timed, 960000, 97, input));
        // An exact count shows that no note-on was dropped or still waiting when the run ended.
        EXPECT_EQ (flow.noteOns, 1500) << "mode " << s.mode;
        EXPECT_EQ (flow.unendedNoteOns, 0) << "mode " << s.mode << " range " << s.maxDelayMs;
        EXPECT_EQ (flow.strayNoteOffs, 0) << "mode " << s.mode << " range " << s.maxDelayMs;
        EXPECT_EQ (flow.aftertouchWithoutNote, 0) << "mode " << s.mode << " range " << s.maxDelayMs;
    }
}

TEST_F (TimingTest, StateRoundTripKeepsTheCustomProgression)
{
    TimingMidiModule source (info, {});
    source.setTimingMode (TimingMidiModule::custom);
    source.progression.style = ModulatorProgressionStyle::regular;
    source.stepDelaysMs[5] = 42;
    // The fields above were written directly, so the state text is brought up to date before it is
    // read.
    source.updateXmlState();

    // The record is read before the style is checked, so custom mode's style holds.
    module.loadState (source.getState());
    EXPECT_EQ (module.timingMode, TimingMidiModule::custom);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    EXPECT_EQ (module.stepDelaysMs[5], 42);
    EXPECT_EQ (module.serializeData(), source.serializeData());
}
