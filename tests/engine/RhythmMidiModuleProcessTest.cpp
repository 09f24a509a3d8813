/*
 * Runs the rhythm module on blocks of MIDI and compares the events it leaves with exact sample
 * times. A helper sets up a playing module that steps every 480 samples, in a role that either
 * generates notes or filters incoming ones. Most tests then send timed input through the fixture's
 * runner and flatten the output into tuples. Others call process themselves, to split a block,
 * chain two modules over one buffer or change settings between blocks. The last one uses seeded
 * random settings to check that note-ons and note-offs balance and that processing does not
 * allocate.
 */
#include "common/ThreadRandom.h"
#include "engine/RhythmMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using juce::MidiMessage;

constexpr int stepLength = 480; // 0.01 s at 48 kHz

// JUCE counts channels from 1 while the status byte counts from 0, so channel 2 appears as 0x91 in
// the expected tuples.
MidiMessage on (int channel, int note, int velocity = 100) { return MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
MidiMessage off (int channel, int note) { return MidiMessage::noteOff (channel, note); }

// (time, status, data 1, data 2) of every event.
using Described = std::vector<std::tuple<juce::int64, int, int, int>>;

Described describe (const std::vector<TimedEvent>& events)
{
    Described result;
    // Messages shorter than three bytes get 0 for the missing data, so the raw bytes are not read
    // past their end.
    for (const auto& e : events)
        result.emplace_back (e.time, e.message.getRawData()[0], e.message.getRawDataSize() > 1 ? e.message.getRawData()[1] : 0,
                             e.message.getRawDataSize() > 2 ? e.message.getRawData()[2] : 0);
    return result;
}

std::vector<juce::int64> noteOnTimes (const std::vector<TimedEvent>& events, int note)
{
    std::vector<juce::int64> times;
    for (const auto& e : events)
        if (e.isNoteOn() && e.message.getNoteNumber() == note)
            times.push_back (e.time);
    return times;
}

struct BeatProcessTest : EngineFixture, ::testing::Test
{
    BeatProcessTest()
    {
        // With this octave the module's own note comes out as 72, the pitch expected throughout
        // the generating tests.
        info.octave = 4;
        ThreadRandom::get().setSeed (11);
    }

    // A playing Beat module stepping every 480 samples.
    std::unique_ptr<RhythmMidiModule> beat (MidiModule::MidiModuleType role = MidiModule::generate)
    {
        auto module = std::make_unique<RhythmMidiModule> (info, MidiModule::StateCallback());
        module->setModuleType (role, false, true);
        // Unsynced, the step follows the seconds value: 0.01 s * 48000 = 480 samples, whatever the
        // tempo.
        module->progression.synced = false;
        module->progression.seconds = 0.01;
        module->playState = MidiModule::playing;
        return module;
    }

    // A rhythm of `length` stages with only the first one on.
    static void firstStageOnly (RhythmMidiModule& module, int length)
    {
        // At length 4 the active stage returns every 4 * 480 = 1920 samples, which leaves three
        // silent steps for keys to arrive in.
        module.controller.setEuclideanRhythm (length, 1, 0);
    }
};
} // namespace

TEST_F (BeatProcessTest, DefaultRhythmSoundsStagesZeroThreeAndSixAndRestartsOnANote)
{
    // Stages 0, 3 and 6 fall at 0, 1440 and 2880, and the loop repeats after 3840. With the reset,
    // the note at 2000 becomes stage 0, so the following hits are 3440 and 4880, then 2000 + 3840
    // = 5840, and the old hit at 2880 disappears.
    const struct
    {
        bool resetOnMidi;
        std::vector<juce::int64> expected;
    } cases[] {
        { false, { 0, 1440, 2880, 3840, 5280, 6720 } },
        { true, { 0, 1440, 2000, 3440, 4880, 5840, 7280 } },
    };

    for (const auto& c : cases)
    {
        auto module = beat();
        module->generateMode.resetOnMidi = c.resetOnMidi;
        const auto output = runModule (*module, 16 * stepLength, 256, { { 2000, on (2, 50) }, { 2100, off (2, 50) } });

        EXPECT_EQ (noteOnTimes (output, 72), c.expected) << (c.resetOnMidi ? "reset on note" : "plain");
        EXPECT_EQ (noteOnTimes (output, 50), std::vector<juce::int64> { 2000 }); // incoming notes pass
    }
}

TEST_F (BeatProcessTest, FollowPitchTakesTheLastIncomingNoteUnscaledAndUnquantised)
{
    // Quantising to this single pitch class would move note 61, so its survival shows that
    // followed notes skip the quantizer.
    info.quantizerPitches = { 0 };
    auto module = beat();
    module->setFollowPitch (true);
    // Stage 3 would halve the velocity of the note at 1440; the expected 90 shows that a followed
    // note keeps the velocity it came with.
    module->controller.stages[3].velocity = 0.5;
    module->controller.stages[3].gateLength = 0.25;

    const auto output = runModule (*module, 3000, 256, { { 1000, on (2, 61, 90) } });

    Described noteOns;
    for (const auto& e : describe (output))
        if ((std::get<1> (e) & 0xf0) == 0x90)
            noteOns.push_back (e);

    // At time 0 no key has arrived yet, so the module's own note sounds. The later steps take
    // pitch, velocity and channel from the key, and the key's own note-on at 1000 is not passed
    // on.
    EXPECT_EQ (noteOns, (Described { { 0, 0x90, 72, 101 }, { 1440, 0x91, 61, 90 }, { 2880, 0x91, 61, 90 } }));
}

TEST_F (BeatProcessTest, IncomingNotesStepTheRhythmWithMirrorAndHoldGates)
{
    auto module = beat();
    module->progression.style = ModulatorProgressionStyle::everyNote;
    // Drops the incoming keys, so the output holds the module's notes alone.
    module->generateMode.keepOriginalNotes = false;
    module->generateMode.gateLengthType = MidiModule::mirror;

    // Eight keys: the first plays stage 0, and only the active stages sound, each
    // ended by its key.
    std::vector<TimedEvent> keys;
    // Key k lands on stage k and lasts 50 samples. Stages 0, 3 and 6 are active, so the keys at
    // 100, 400 and 700 sound.
    for (int k = 0; k < 8; ++k)
    {
        keys.push_back ({ 100 * (k + 1), on (1, 40) });
        keys.push_back ({ 100 * (k + 1) + 50, off (1, 40) });
    }

    EXPECT_EQ (describe (runModule (*module, 1024, 256, keys)),
               (Described { { 100, 0x90, 72, 101 }, { 150, 0x80, 72, 0 }, { 400, 0x90, 72, 101 }, { 450, 0x80, 72, 0 },
                            { 700, 0x90, 72, 101 }, { 750, 0x80, 72, 0 } }));

    // Holding: each note ends 16 samples ahead of the next, never ahead of its own
    // start, and a note at a block's first sample moves one sample later.
    module->controller.setEuclideanRhythm (8, 8, 0);
    module->generateMode.gateLengthType = MidiModule::hold;
    // Returns to the start of the sequence after the eight keys above.
    module->restartSequence();
    // The run uses blocks of 1024. The note at 100 would end at 110 - 16 = 94, before its own
    // start, so it ends at 100, and the one at 110 ends at 600 - 16 = 584. The key at 1024 opens a
    // new block: sample 1008 has already gone out, so the old note ends at 1024 and the new one
    // waits until 1025.
    const auto held = runModule (*module, 2048, 1024, { { 100, on (1, 40) }, { 110, on (1, 40) }, { 600, on (1, 40) }, { 1024, on (1, 40) } });

    EXPECT_EQ (describe (held), (Described { { 100, 0x90, 72, 101 }, { 100, 0x80, 72, 0 }, { 110, 0x90, 72, 101 }, { 584, 0x80, 72, 0 },
                                             { 600, 0x90, 72, 101 }, { 1024, 0x80, 72, 0 }, { 1025, 0x90, 72, 101 } }));
}

TEST_F (BeatProcessTest, MaskModeLetsNotesThroughOnActiveStagesOnly)
{
    setOutputChannel (3);
    info.quantizerPitches = { 0, 4, 7 };
    auto module = beat (MidiModule::modify);
    firstStageOnly (*module, 4);

    // Stage 0 lasts until sample 480, so the key at 100 passes, quantised from 61 to 60 and moved
    // to channel 3. The key at 600 meets a silent stage, and its note-off must vanish with it.
    // Controllers and pitch bend ignore the mask and keep channel 5.
    const auto output = runModule (*module, 1024, 256,
                                   { { 100, on (5, 61, 80) }, { 300, off (5, 61) }, { 600, on (5, 62) },
                                     { 650, MidiMessage::controllerEvent (5, 7, 20) }, { 660, MidiMessage::pitchWheel (5, 9000) },
                                     { 700, off (5, 62) } });

    EXPECT_EQ (describe (output), (Described { { 100, 0x92, 60, 80 }, { 300, 0x82, 60, 0 }, { 650, 0xB4, 7, 20 },
                                               { 660, 0xE4, 9000 & 0x7f, 9000 >> 7 } }));
}

TEST_F (BeatProcessTest, HoldModesPlayHeldNotesAtTheNextActiveStepAndCutThemBeforeTheFollowingOne)
{
    // The keys arrive after the active stage at 0, so they wait for 1920. One mode plays the
    // latest key, the other every held key. The next step is at 2400, and the notes are cut 16
    // samples ahead of it, at 2384, although the keys are still down.
    const struct
    {
        int mode;
        std::vector<int> expectedNotes;
    } cases[] {
        { RhythmMidiModule::holdOneNote, { 64 } },
        { RhythmMidiModule::holdAllNotes, { 60, 62, 64 } },
    };

    for (const auto& c : cases)
    {
        auto module = beat (MidiModule::modify);
        module->setRearrangeMode (c.mode);
        firstStageOnly (*module, 4);

        // A repeated key while held is ignored; the keys come up long after.
        const auto output = runModule (*module, 3000, 256,
                                       { { 500, on (1, 60) }, { 600, on (1, 62) }, { 650, on (1, 62) }, { 700, on (1, 64) },
                                         { 2500, off (1, 60) }, { 2600, off (1, 62) }, { 2700, off (1, 64) } });

        Described expected;
        // The note-ons come together in one group and the note-offs in another, since the notes
        // share both their start and their cut.
        for (auto note : c.expectedNotes)
            expected.emplace_back (1920, 0x90, note, 100);
        for (auto note : c.expectedNotes)
            expected.emplace_back (2384, 0x80, note, 0);

        EXPECT_EQ (describe (output), expected) << "mode " << c.mode;
    }
}

TEST_F (BeatProcessTest, AHeldNoteLastsAsLongAsItsKeyFromItsOwnStart)
{
    // The end is the step time plus the key's length, limited to 16 samples before the next step.
    // A key from 500 to 600 gives 1920 + 100 = 2020, while one from 500 to 1500 would give 2920
    // and is cut at 2384.
    const struct
    {
        juce::int64 keyDown, keyUp, expectedOff;
    } cases[] {
        { 1920, 2000, 2000 }, // on the step itself: played at once, ends with its key
        { 500, 600, 2020 },   // released before the step: its 100 samples from the step
        { 500, 1500, 2384 },  // longer than the step: cut ahead of the next one
        { 1000, 3000, 2384 }, // still down at the step: cut ahead of the next one
    };

    for (const auto& c : cases)
    {
        auto module = beat (MidiModule::modify);
        module->setRearrangeMode (RhythmMidiModule::holdOneNote);
        firstStageOnly (*module, 4);

        const auto output = runModule (*module, 4000, 512, { { c.keyDown, on (1, 60) }, { c.keyUp, off (1, 60) } });
        EXPECT_EQ (describe (output), (Described { { 1920, 0x90, 60, 100 }, { c.expectedOff, 0x80, 60, 0 } }))
            << "key " << c.keyDown << " to " << c.keyUp;
    }
}

TEST_F (BeatProcessTest, EachEventOfASplitBlockIsHandledOnce)
{
    auto module = beat (MidiModule::modify);
    // With every stage on, nothing is masked, so a missing or doubled event can only come from the
    // split.
    module->controller.setEuclideanRhythm (8, 8, 0);

    MidiEventBuffer buffer;
    buffer.addEvent (on (1, 60), 100);
    buffer.addEvent (off (1, 60), 300);
    // The two calls cover samples 0 to 199 and 200 to 511 of one buffer. The second must leave
    // alone the note-on that the first has already written back.
    module->process (buffer, 200, 0, 0, false);
    module->process (buffer, 312, 0, 200, false);

    ASSERT_EQ (buffer.getNumEvents(), 2);
    EXPECT_EQ (buffer[0].samplePosition, 100);
    EXPECT_TRUE (buffer[0].getMessage().isNoteOn());
    EXPECT_EQ (buffer[1].samplePosition, 300);
    EXPECT_TRUE (buffer[1].getMessage().isNoteOff());
}

TEST_F (BeatProcessTest, BeatNotesClockALaterStepModule)
{
    auto rhythm = beat();

    StepSequencerMidiModule step (info, {});
    // Pitches 1, 3, 5 and 7 give notes 73, 75 and 77 for the first three steps, none equal to the
    // rhythm's 72, so the two modules' events can be told apart.
    for (int s = 0; s < 4; ++s)
        step.data.stages[(size_t) s].pitch = 1 + 2 * s;
    step.data.setLength (4);
    step.progression.style = ModulatorProgressionStyle::everyNote;
    step.generateMode.gateLengthType = MidiModule::mirror;
    step.playState = MidiModule::playing;

    // The two modules edit one buffer in chain order, block by block.
    std::vector<TimedEvent> output;
    MidiEventBuffer buffer;
    for (int blockStart = 0; blockStart < 8 * stepLength; blockStart += 256)
    {
        buffer.clear();
        // The order matters: the step module is clocked by the notes that the rhythm has just
        // added to the same buffer.
        rhythm->process (buffer, 256, (juce::uint64) blockStart, 0, false);
        step.process (buffer, 256, (juce::uint64) blockStart, 0, false);
        for (const auto& e : buffer)
            output.push_back ({ blockStart + e.samplePosition, e.getMessage() });
    }

    // Each Beat note passes on and moves the Step one stage, whose note lasts as
    // long as the Beat note.
    EXPECT_EQ (describe (output), (Described { { 0, 0x90, 72, 101 }, { 0, 0x90, 73, 101 }, { 464, 0x80, 72, 0 }, { 464, 0x80, 73, 0 },
                                               { 1440, 0x90, 72, 101 }, { 1440, 0x90, 75, 101 }, { 1904, 0x80, 72, 0 }, { 1904, 0x80, 75, 0 },
                                               { 2880, 0x90, 72, 101 }, { 2880, 0x90, 77, 101 }, { 3344, 0x80, 72, 0 }, { 3344, 0x80, 77, 0 } }));
}

TEST_F (BeatProcessTest, NoteOnsAndNoteOffsBalanceOverLongRandomRunsWithoutAllocating)
{
    constexpr int runLength = 200000;

    // Even runs start by generating and odd runs by filtering. The run number is also the seed, so
    // a failure named by its run can be repeated.
    for (int run = 0; run < 24; ++run)
    {
        auto& random = ThreadRandom::get();
        random.setSeed (run);
        random.nextInt(); // the first draws after a small seed are small too
        random.nextInt();
        const auto chance = [&random] (double p) { return random.nextDouble() < p; };

        auto module = beat (run % 2 == 0 ? MidiModule::generate : MidiModule::modify);
        module->progression.style = chance (0.5) ? ModulatorProgressionStyle::regular : ModulatorProgressionStyle::everyNote;
        module->progression.seconds = 0.002 + random.nextDouble() * 0.02;
        module->generateMode.keepOriginalNotes = false;
        module->generateMode.resetOnMidi = chance (0.3);
        // Regular stepping draws from types 1 to 3; types 4 and 5 are added when incoming notes
        // step the rhythm.
        module->generateMode.gateLengthType = 1 + random.nextInt (module->progression.style == ModulatorProgressionStyle::everyNote ? 5 : 3);
        module->generateMode.secondsLength = random.nextDouble() * 0.05;
        module->generateMode.syncedLength = random.nextInt (23);
        module->followPitch = chance (0.3);
        module->rearrangeMode = 1 + random.nextInt (3);
        module->morphing = chance (0.5);
        module->changesPerLoop = random.nextInt (6);
        // Switched off so that the random length and stages below stand as they are, outside any
        // computed pattern.
        module->controller.euclidean = false;
        module->controller.length = 1 + random.nextInt (32);
        // Gates reach up to 2.5 and overlap later steps, so notes of the same pitch can meet.
        for (auto& stage : module->controller.stages)
            stage = { chance (0.5), random.nextDouble() * 2.5, random.nextDouble() * 2.0 };

        // Key presses on a few channels and notes, so that pitches collide; a key
        // goes down again only after it came up.
        std::vector<TimedEvent> input;
        std::map<std::pair<int, int>, juce::int64> keyFreeAt;
        // Presses stop 4000 samples before the end and last at most 3000, so each key comes up
        // within the run. The time may advance by 0, which puts several keys on one sample.
        for (juce::int64 time = 0; time < runLength - 4000; time += random.nextInt (400))
        {
            const auto key = std::pair { 1 + random.nextInt (3), 58 + random.nextInt (5) };
            // A key not seen before reads as 0 from the map and is therefore free from the start.
            if (keyFreeAt[key] > time)
                continue;
            const auto up = time + 1 + random.nextInt (3000);
            input.push_back ({ time, on (key.first, key.second, 1 + random.nextInt (127)) });
            input.push_back ({ up, off (key.first, key.second) });
            keyFreeAt[key] = up + 1;
        }
        // Releases were added next to their presses, so the list is not yet in time order, which
        // the block loop relies on. The stable sort keeps events of equal time in the order they
        // were added.
        std::stable_sort (input.begin(), input.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });

        // Counts sounding notes for each channel and pitch, because the same pitch may be started
        // more than once before it ends.
        std::map<std::pair<int, int>, int> sounding;
        std::size_t allocations = 0;
        MidiEventBuffer buffer;
        auto next = input.begin();

        const auto check = [&] (juce::int64 blockStart)
        {
            for (const auto& e : buffer)
            {
                const auto message = e.getMessage();
                if (! message.isNoteOnOrOff())
                    continue;
                // The reference adds a missing key with count 0, so a note-off that comes first
                // fails the check instead of passing unseen.
                auto& count = sounding[{ message.getChannel(), message.getNoteNumber() }];
                if (message.isNoteOn())
                    ++count;
                else
                    ASSERT_GT (count--, 0) << "run " << run << ": note-off without a sounding note at " << blockStart + e.samplePosition;
            }
        };

        for (juce::int64 blockStart = 0; blockStart < runLength;)
        {
            // Now and then the settings, the role or the transport change between blocks.
            if (chance (0.01))
                module->setRearrangeMode (1 + random.nextInt (3));
            if (chance (0.005))
                module->setModuleType (chance (0.5) ? MidiModule::generate : MidiModule::modify, false, true);
            if (chance (0.005))
                chance (0.5) ? module->pause() : module->stop();
            if (chance (0.01))
                module->playState = MidiModule::playing;

            // Random block lengths from 1 to 600 put steps, gates and keys at varying places
            // around block borders.
            const auto length = 1 + random.nextInt (600);
            buffer.clear();
            // The iterator carries on from block to block, so each input event is sent once, with
            // its time made relative to the block start.
            for (; next != input.end() && next->time < blockStart + length; ++next)
                buffer.addEvent (next->message, (int) (next->time - blockStart));

            {
                // The counter lives only around the call to process, so filling the buffer and the
                // bookkeeping of the checks do not count.
                AllocationCounter counter;
                module->process (buffer, length, (juce::uint64) blockStart, 0, false);
                allocations += counter.count();
            }

            check (blockStart);
            blockStart += length;
        }

        // Stopping alone puts nothing in a buffer. One more block must be processed, so that the
        // note-offs for whatever still sounds come out and are counted.
        module->stop();
        buffer.clear();
        module->process (buffer, 64, runLength, 0, false);
        check (runLength);

        // A count left above 0 is a hanging note. Too many note-offs have already failed inside
        // the check above.
        for (const auto& [key, count] : sounding)
            EXPECT_EQ (count, 0) << "run " << run << ": channel " << key.first << " note " << key.second << " left sounding";

        EXPECT_EQ (allocations, 0u) << "run " << run << ": blocks allocated";
    }
}
