#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "support/EngineFixture.h"
#include "support/NoteFlow.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using juce::MidiMessage;

struct ProcessTest : EngineFixture, ::testing::Test
{
    ProcessTest() { info.octave = 4; }

    // A playing module whose lane 0 stands for the given pitch offset.
    std::unique_ptr<TestModule> playingModule (ModulatorProgressionStyle style = ModulatorProgressionStyle::regular)
    {
        auto module = std::make_unique<TestModule> (info);
        module->progression.style = style;
        module->playState = MidiModule::playing;
        return module;
    }

    static MidiEventBuffer bufferOf (std::initializer_list<std::pair<MidiMessage, int>> events)
    {
        MidiEventBuffer buffer;
        for (const auto& [message, position] : events)
            buffer.addEvent (message, position);
        return buffer;
    }

    static std::vector<std::pair<int, juce::String>> contents (const MidiEventBuffer& buffer)
    {
        std::vector<std::pair<int, juce::String>> result;
        for (const auto& e : buffer)
            result.emplace_back (e.samplePosition, juce::String::toHexString (e.bytes, e.size));
        return result;
    }

    static juce::String hex (const MidiMessage& m) { return juce::String::toHexString (m.getRawData(), m.getRawDataSize()); }
};
} // namespace

TEST_F (ProcessTest, PitchOfALaneFollowsRootOctaveAndScale)
{
    TestModule module (info);
    const std::pair<int, int> octaves[] { { 4, 72 }, { 0, 24 }, { -1, 0 }, { -2, -12 }, { 1, 36 } };

    for (const auto& [octave, expected] : octaves)
    {
        info.octave = octave;
        EXPECT_EQ (module.getPitch (0), expected) << "octave " << octave;
    }

    info.octave = 4;
    info.rootNote = 2;
    info.quantizerPitches = { 0, 7 };
    module.lanes[0] = 3; // 72 + 2 + 3 = 77: position 5 in its octave, nearest 7
    EXPECT_EQ (module.getPitch (0), 79);
}

TEST_F (ProcessTest, ScaleToneTranspositionUsesHalfSemitoneSteps)
{
    TestModule module (info);
    module.setModuleType (MidiModule::modify, false, true);

    module.lanes[0] = -1; // x = 12 * -1 + 10.5 = -1.5
    info.quantizerPitches = { 0, 2, 4, 5, 7, 9, 11 };
    EXPECT_EQ (module.transposePitch (60), 59); // 58.5 -> position 10.5 -> 11 is nearer than 9
    module.lanes[0] = 2;                        // x = 3.5
    EXPECT_EQ (module.transposePitch (60), 64);

    module.setModifyMode (MidiModule::semitones, false, true);
    EXPECT_EQ (module.transposePitch (60), 62);
}

TEST_F (ProcessTest, VelocityGateFactorAndNoteAreLimited)
{
    struct Scaled : TestModule
    {
        using TestModule::TestModule;
        double getRelativeVelocity() override { return velocityFactor; }
        double getRelativeGateLength() override { return gateFactor; }
        double velocityFactor = 1.0, gateFactor = 1.0;
    };

    Scaled module (info);
    MidiEventBuffer buffer;

    const struct
    {
        double velocitySetting, velocityFactor, gateFactor;
        int expectedVelocity;
        double expectedGate;
    } cases[] {
        { 0.8, 0.001, 0.0, 1, 0.01 },
        { 1.0, 2.0, 3.5, 127, 2.0 },
        { 0.5, 1.0, 0.5, 63, 0.5 },
    };

    for (const auto& c : cases)
    {
        module.generatedNotes.clear();
        buffer.clear();
        module.generateMode.velocity = c.velocitySetting;
        module.velocityFactor = c.velocityFactor;
        module.gateFactor = c.gateFactor;
        module.createNoteOn (buffer, 0, 0);
        ASSERT_EQ (buffer.getNumEvents(), 1);
        EXPECT_EQ (buffer[0].getMessage().getVelocity(), c.expectedVelocity);
        EXPECT_DOUBLE_EQ (module.generatedNotes.getFirst().gateFactor, c.expectedGate);
    }

    module.lanes[0] = 58; // 72 + 58 = 130
    buffer.clear();
    module.generatedNotes.clear();
    module.createNoteOn (buffer, 0, 0);
    EXPECT_EQ (buffer[0].getMessage().getNoteNumber(), 127);
    module.createNoteOff (buffer, 5, module.generatedNotes.first());
    EXPECT_EQ (buffer[1].getMessage().getNoteNumber(), 127);
}

TEST_F (ProcessTest, OutputChannelZeroSilencesNewNotes)
{
    // Output 1 reads as channel 0 while no parameter is attached.
    info.outputChannelParameters[0] = nullptr;
    auto module = playingModule();
    EXPECT_TRUE (runModule (*module, 48000, 512).empty());
}

TEST_F (ProcessTest, StopRequestEndsNotesResetsAndLetsIncomingMidiThrough)
{
    auto module = playingModule();
    runModule (*module, 24000 + 100, 512); // two steps taken, the second note sounding
    ASSERT_EQ (module->generatedNotes.size(), 1);
    const auto sounding = module->generatedNotes.getFirst().noteOut;

    module->stop();
    auto buffer = bufferOf ({ { MidiMessage::controllerEvent (1, 7, 100), 3 } });
    module->process (buffer, 256, 24100, 0, false);

    EXPECT_EQ (contents (buffer), (std::vector<std::pair<int, juce::String>> {
                                      { 0, hex (MidiMessage::noteOff (1, sounding, (juce::uint8) 0)) },
                                      { 3, hex (MidiMessage::controllerEvent (1, 7, 100)) } }));
    EXPECT_EQ (module->playState, MidiModule::halted);
    EXPECT_TRUE (module->generatedNotes.isEmpty());
    EXPECT_EQ (module->lanes[0], 0);
    EXPECT_EQ (module->stepAccumulator, 0.0);
}

// A key played in the sub-block that carries out a stop or a pause, and let go
// after: the module treats both as its role does while it stands still. A
// generating module that keeps no incoming notes passes neither (its note-on let
// through once had a note-off it then dropped); one that keeps them passes both;
// a transposing module moves both.
TEST_F (ProcessTest, AKeyPlayedAsAStopIsCarriedOutTakesTheWayOfTheModulesRole)
{
    const struct
    {
        const char* name;
        MidiModule::MidiModuleType role;
        bool keepsIncoming;
        std::optional<int> noteOut; // none: the key makes no note; 0: a note of the module's pitch
    } cases[] = {
        { "generating, keeping none", MidiModule::generate, false, std::nullopt },
        { "generating, keeping them", MidiModule::generate, true, 60 },
        { "transposing", MidiModule::modify, true, 0 },
    };

    for (const auto& c : cases)
    {
        for (const auto stops : { true, false })
        {
            const auto name = juce::String (c.name) + (stops ? ", stop" : ", pause");
            auto module = playingModule();
            module->moduleType = c.role;
            module->generateMode.keepOriginalNotes = c.keepsIncoming;
            runModule (*module, 24000 + 100, 512);

            if (stops)
                module->stop();
            else
                module->pause();

            const auto played = runModule (*module, 2048, 512,
                                           { { 100, MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, { 1500, MidiMessage::noteOff (1, 60) } },
                                           24100);

            std::vector<TimedEvent> keyNotes;
            std::copy_if (played.begin(), played.end(), std::back_inserter (keyNotes), [] (const TimedEvent& e) { return e.time == 100 || e.time == 1500; });
            const auto flow = checkNoteFlow (keyNotes);
            EXPECT_EQ (module->playState, MidiModule::halted) << name;
            EXPECT_EQ (flow.noteOns, c.noteOut.has_value() ? 1 : 0) << name;
            EXPECT_EQ (flow.unendedNoteOns + flow.strayNoteOffs, 0) << name;

            if (c.noteOut.has_value() && ! keyNotes.empty())
            {
                EXPECT_EQ (keyNotes.front().message.getNoteNumber(), *c.noteOut != 0 ? *c.noteOut : 60 + module->getPitch (0) - 72) << name;
            }
        }
    }
}

// An adding module lets more keys through than it can hold (a stack of Chord
// modules before it): the oldest it lets go of ends where the next key starts, so
// that every note it let through ends once and no note-off comes without its note.
TEST_F (ProcessTest, AnAddingModuleEndsTheOldestKeyItCanNoLongerHold)
{
    auto module = playingModule();
    module->moduleType = MidiModule::add;
    module->addingMode.keepOriginalNote = true;
    module->addingMode.probability = 0.0; // no branches: only the keys pass

    constexpr int keys = HeldInputNotes::capacity + 12;
    std::vector<TimedEvent> input;

    for (int i = 0; i < keys; ++i)
    {
        const auto channel = 1 + i / 70;
        const auto note = 20 + i % 70;
        input.push_back ({ i * 10, MidiMessage::noteOn (channel, note, (juce::uint8) 100) });
        input.push_back ({ 4000 + i * 10, MidiMessage::noteOff (channel, note) });
    }

    std::sort (input.begin(), input.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });
    const auto flow = checkNoteFlow (runModule (*module, 8192, 512, input));
    EXPECT_EQ (flow.noteOns, keys);
    EXPECT_EQ (flow.strayNoteOffs, 0);
    EXPECT_EQ (flow.unendedNoteOns, 0);
}

TEST_F (ProcessTest, PauseKeepsTheClockAndPlaybackContinuesFromIt)
{
    auto module = playingModule();
    runModule (*module, 10000, 500);
    module->pause();
    MidiEventBuffer buffer;
    module->process (buffer, 500, 10000, 0, false);
    EXPECT_EQ (module->playState, MidiModule::halted);
    EXPECT_EQ (module->stepAccumulator, 10000.0);

    module->playState = MidiModule::playing;
    const auto events = runModule (*module, 20000, 500, {}, 10500);
    const auto firstOn = std::find_if (events.begin(), events.end(), [] (const TimedEvent& e) { return e.isNoteOn(); });
    ASSERT_NE (firstOn, events.end());
    EXPECT_EQ (firstOn->time, 14000); // 24000 - 10000 samples after resuming
}

TEST_F (ProcessTest, StepAtTheEndOfASubBlockSoundsAtTheStartOfTheNext)
{
    auto module = playingModule();
    module->stepPending = false;
    module->stepAccumulator = 24000 - 512;

    MidiEventBuffer buffer;
    module->process (buffer, 512, 0, 0, false);
    EXPECT_TRUE (buffer.isEmpty());
    EXPECT_TRUE (module->stepPending);

    module->process (buffer, 512, 512, 0, false);
    ASSERT_EQ (buffer.getNumEvents(), 1);
    EXPECT_EQ (buffer[0].samplePosition, 0);
    EXPECT_TRUE (buffer[0].getMessage().isNoteOn());
}

TEST_F (ProcessTest, StepAndIncomingNoteAtOnePositionMakeOneEventStepFirst)
{
    auto module = playingModule();
    module->setModuleType (MidiModule::modify, false, true);
    module->setModifyMode (MidiModule::semitones, false, true);
    module->playState = MidiModule::playing;
    module->stepPending = false;
    module->stepAccumulator = 24000 - 100;
    module->lanes[0] = 0;

    auto buffer = bufferOf ({ { MidiMessage::noteOn (1, 60, (juce::uint8) 90), 100 } });
    module->getMixedChangeEvents (buffer, 256, 0);
    ASSERT_EQ (module->changeEvents.size(), 1);
    EXPECT_EQ (module->changeEvents[0].kind, MidiModule::ChangeEvent::incoming);

    module->process (buffer, 256, 0, 0, false);
    // The step advanced lane 0 before the note was transposed.
    ASSERT_EQ (buffer.getNumEvents(), 1);
    EXPECT_EQ (buffer[0].getMessage().getNoteNumber(), 61);
}

TEST_F (ProcessTest, LeadInOfNegativeAccumulatorEndsAtTheTruncatedSample)
{
    auto module = playingModule();
    module->stepAccumulator = -10.7;
    module->stepPending = false;

    MidiEventBuffer buffer;
    module->process (buffer, 64, 0, 0, false);
    ASSERT_GE (buffer.getNumEvents(), 1);
    EXPECT_EQ (buffer[0].samplePosition, 10);
    EXPECT_TRUE (buffer[0].getMessage().isNoteOn());
}

// The chain catching up with the host moves a clock still counting in to its first
// step as it moves one inside a step: never past that step, which is then taken a
// sample on (the rest of the shift is moved a block later), and never not at all.
TEST_F (ProcessTest, ALeadInShiftedOnReachesItsFirstStepThatMuchSooner)
{
    const struct
    {
        double clock, shift;
        int firstNoteOn;
    } cases[] = {
        { -500.0, 238.0, 262 },
        { -238.0, 238.0, 1 },
        { -238.0, 5000.0, 1 },
        { -238.0, -100.0, 338 },
    };

    for (const auto& c : cases)
    {
        auto module = playingModule();
        module->stepAccumulator = c.clock;
        module->stepPending = false;
        module->shiftTempoClocks (c.shift);

        MidiEventBuffer buffer;
        module->process (buffer, 512, 0, 0, false);
        ASSERT_GE (buffer.getNumEvents(), 1) << c.clock << " shifted by " << c.shift;
        EXPECT_EQ (buffer[0].samplePosition, c.firstNoteOn) << c.clock << " shifted by " << c.shift;
        EXPECT_TRUE (buffer[0].getMessage().isNoteOn());
    }
}

// The tempo goes from 120 to 100 quarter notes a minute halfway through a quarter
// note (24000 samples, then 28800), 36000 samples into a run, or through an odd
// sixteenth of a swing grid (6000 samples, then 7200), 33000 samples in: what
// counts in note values carries on from the same place in the music, and a period
// in seconds carries on unchanged. Clocks shifted after the change (the chain
// catching up with the host) move within their step: a step ahead is taken at
// once rather than passed over, one just taken is not taken again, and the rest
// of the shift is moved a block later, once the clock is into the next step.
TEST_F (ProcessTest, ClocksInNoteValuesKeepTheirPlaceInTheMusicWhenTheTempoChanges)
{
    constexpr int changeAt = 36000, swingChangeAt = 33000;

    const auto step = [this] (bool synced, MidiModule::MidiModuleType role)
    {
        auto module = std::make_unique<StepSequencerMidiModule> (info, MidiModule::StateCallback());
        for (int stage = 0; stage < 4; ++stage)
            module->data.stages[(size_t) stage].pitch = 2 * stage;
        module->data.setLength (4);
        module->progression.synced = synced;
        module->progression.seconds = 0.5;
        module->setModuleType (role, false, true);
        module->playState = MidiModule::playing;
        return std::unique_ptr<MidiModule> (std::move (module));
    };

    const struct
    {
        const char* name;
        std::function<std::unique_ptr<MidiModule>()> make;
        int changeAt;
        std::vector<TimedEvent> input;
        std::vector<juce::int64> noteOns;
        double shift = 0.0;
    } cases[] = {
        { "a Step at quarter notes", [&] { return step (true, MidiModule::generate); }, changeAt, {}, { 0, 24000, 50400, 79200 } },
        { "a Step shifted on by 600 samples", [&] { return step (true, MidiModule::generate); }, changeAt, {}, { 0, 24000, 49800, 78600 }, 600.0 },
        { "a Step shifted past its next step", [&] { return step (true, MidiModule::generate); }, changeAt, {}, { 0, 24000, 36001, 59200 }, 20000.0 },
        { "a Step shifted back past the step it just took", [&] { return step (true, MidiModule::generate); }, 24100, {}, { 0, 24000, 53280 }, -500.0 },
        { "a Step every half second", [&] { return step (false, MidiModule::generate); }, changeAt, {}, { 0, 24000, 48000, 72000 } },
        { "a child sequence of a Step branching at quarter notes", [&] { return step (true, MidiModule::add); }, changeAt,
          { { 0, MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }, { 0, 24000, 50400, 79200 } },
        { "a Timing module swinging sixteenths",
          [this]
          {
              auto module = std::make_unique<TimingMidiModule> (info, MidiModule::StateCallback());
              module->setSwingKnob (70.0);
              module->playState = MidiModule::playing;
              return std::unique_ptr<MidiModule> (std::move (module));
          },
          swingChangeAt,
          { { swingChangeAt + 3599, MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, { swingChangeAt + 3600, MidiMessage::noteOn (1, 62, (juce::uint8) 100) } },
          { swingChangeAt + 3600, swingChangeAt + 3599 + 2880 } },
    };

    for (const auto& c : cases)
    {
        info.bpm = 120.0;
        auto module = c.make();
        std::vector<TimedEvent> before, after;

        for (const auto& e : c.input)
            (e.time < c.changeAt ? before : after).push_back ({ e.time < c.changeAt ? e.time : e.time - c.changeAt, e.message });

        auto output = runModule (*module, c.changeAt, 512, before);
        info.bpm = 100.0;
        module->followTempoChange (120.0, (juce::uint64) c.changeAt);
        module->shiftTempoClocks (c.shift);

        // A block later, what the shift could not move yet (as the chain moves it).
        for (auto e : runModule (*module, 512, 512, after, (juce::uint64) c.changeAt))
            output.push_back ({ e.time + c.changeAt, e.message });

        module->shiftTempoClocks (0.0);

        for (auto& e : after)
            e.time -= 512;

        for (auto e : runModule (*module, 81000 - c.changeAt - 512, 512, after, (juce::uint64) c.changeAt + 512))
            output.push_back ({ e.time + c.changeAt + 512, e.message });

        std::vector<juce::int64> noteOns;
        for (const auto& e : output)
            if (e.isNoteOn())
                noteOns.push_back (e.time);

        std::sort (noteOns.begin(), noteOns.end());
        EXPECT_EQ (noteOns, c.noteOns) << c.name;
    }
}

namespace
{
// A Step of five stages, each stage's pitch its number, playing at a note value.
void playStagesAsPitches (StepSequencerMidiModule& module, int noteValue)
{
    module.data.setLength (5);
    for (int stage = 0; stage < 5; ++stage)
        module.data.stages[(size_t) stage].pitch = stage;
    module.progression.noteValue = noteValue;
    module.playState = MidiModule::playing;
}

// The note-ons of such a Step, as (sample, stage): the stage is the pitch above octave 4's C.
std::vector<std::pair<juce::int64, int>> stagesPlayed (const std::vector<TimedEvent>& output)
{
    std::vector<std::pair<juce::int64, int>> noteOns;
    for (const auto& e : output)
        if (e.isNoteOn())
            noteOns.emplace_back (e.time, e.message.getNoteNumber() - 72);
    return noteOns;
}
} // namespace

// A Step in sixteenths at 150 quarter notes a minute plays up to a step's sample
// (step 364, 1747200 samples in), where the tempo becomes 197: its clock, scaled
// to the new tempo, rounds to a hair before that step. The step due there is
// taken once, at the next block's first sample, and the next one a sixteenth of
// the new tempo later (3654.8 samples), each stage after the one before.
TEST_F (ProcessTest, AStepReachedAsTheTempoChangesIsTakenOnce)
{
    StepSequencerMidiModule module (info, MidiModule::StateCallback());
    playStagesAsPitches (module, 3); // a sixteenth

    info.bpm = 150.0;
    runModule (module, 1747200, 512);
    info.bpm = 197.0;
    module.followTempoChange (150.0, 1747200);

    const auto noteOns = stagesPlayed (runModule (module, 4000, 512, {}, 1747200));

    const std::vector<std::pair<juce::int64, int>> expected { { 0, 364 % 5 }, { 3655, 365 % 5 } };
    EXPECT_EQ (noteOns, expected);
}

// A Step in eighths at 44.1 kHz plays 8 samples past step 61 at 210 quarter notes
// a minute; the tempo becomes 172 and the host's position puts the chain 11
// samples back. The clock stops at the start of the step it has taken, owing the
// rest, and a shift by nothing at the same tempo (as the next block starts)
// leaves it there: the step is not taken again, and the next one comes a step on.
TEST_F (ProcessTest, AClockHeldAtItsStepsStartTakesThatStepOnce)
{
    StepSequencerMidiModule module (info, MidiModule::StateCallback());
    playStagesAsPitches (module, 6); // an eighth

    info.sampleRate = 44100.0;
    info.bpm = 210.0;
    runModule (module, 61 * 6300 + 8, 512);
    info.bpm = 172.0;
    module.followTempoChange (210.0, 61 * 6300 + 8);
    module.shiftTempoClocks (-11.0);
    module.shiftTempoClocks (0.0);

    const auto noteOns = stagesPlayed (runModule (module, 9000, 512, {}, 61 * 6300 + 8));

    // Step 62 at 62 x 7691.86 samples of the new tempo, from 61 x 7691.86 where the clock stands.
    const std::vector<std::pair<juce::int64, int>> expected { { 7692, 62 % 5 } };
    EXPECT_EQ (noteOns, expected);
}

// A Step in eighths (12000 samples) learns only 256 samples into a step that it
// is there, and takes the step late: its note sounds its gate from there, unless
// that would carry it into the next step, where it ends as it would have, had the
// step come on time.
TEST_F (ProcessTest, AStepTakenLateSoundsItsGateLateButEndsBeforeTheNextStep)
{
    const struct
    {
        double gate; // of the step
        juce::int64 length;
    } cases[] { { 0.008, 96 }, { 0.5, 6000 }, { 1.0, 12000 - 16 - 256 } };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.gate);
        StepSequencerMidiModule module (info, MidiModule::StateCallback());
        playStagesAsPitches (module, 6);
        module.generateMode.gateLengthType = MidiModule::GateLengthType::relative;
        module.generateMode.relativeLength = test.gate;
        module.progression.synced = true;

        // Step 0 taken; the chain then moves its clock to 256 samples past step 1.
        runModule (module, 1024, 1024);
        module.settleStepAfterMove (12000 + 256 - 1024, 1024.0);

        const auto output = runModule (module, 12000, 1024, {}, 12000 + 256);
        const auto isStep1 = [] (const TimedEvent& e) { return e.message.getNoteNumber() == 73; };
        const auto on = std::find_if (output.begin(), output.end(), [&] (const auto& e) { return e.isNoteOn() && isStep1 (e); });
        ASSERT_NE (on, output.end());
        EXPECT_EQ (on->time, 0);
        const auto off = std::find_if (on, output.end(), [&] (const auto& e) { return e.isNoteOff() && isStep1 (e); });
        ASSERT_NE (off, output.end());
        EXPECT_EQ (off->time - on->time, test.length);
    }
}

TEST_F (ProcessTest, StylesThatDoNotStepGenerateNothing)
{
    for (const auto style : { ModulatorProgressionStyle::none, ModulatorProgressionStyle::everyLoop })
    {
        auto module = playingModule (style);
        const std::vector<TimedEvent> input { { 100, MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                              { 200, MidiMessage::noteOff (1, 60) } };
        const auto output = runModule (*module, 48000, 512, input);
        ASSERT_EQ (output.size(), 2u);
        EXPECT_EQ (output[0].time, 100);
        EXPECT_EQ (output[1].time, 200);
    }
}

TEST_F (ProcessTest, NoStepIsShorterThanOneSample)
{
    for (const auto seconds : { 1.0e-200, 1.0e-9, 1.0e-6 })
    {
        auto module = playingModule();
        module->progression.synced = false;
        module->progression.seconds = seconds;
        EXPECT_EQ (module->getStageDuration(), 1.0) << seconds;

        runModule (*module, 64, 64);
        EXPECT_EQ (module->lanes[0], 64) << seconds;
    }

    // A tempo no host reports.
    auto synced = playingModule();
    info.bpm = 1.0e300;
    EXPECT_EQ (synced->getStageDuration(), 1.0);
    info.bpm = 120.0;
    EXPECT_EQ (synced->getStageDuration(), 24000.0);
}

TEST_F (ProcessTest, ModifyRoleTransposesOnlyOutput1AndDropsOtherMessages)
{
    setOutputChannel (3);
    auto module = playingModule (ModulatorProgressionStyle::none);
    module->setModuleType (MidiModule::modify, false, true);
    module->setModifyMode (MidiModule::semitones, false, true);
    module->lanes[0] = 5;

    auto buffer = bufferOf ({ { MidiMessage::noteOn (5, 60, (juce::uint8) 90), 1 },
                              { MidiMessage::noteOn (3, 62, (juce::uint8) 80), 2 },
                              { MidiMessage::controllerEvent (3, 1, 64), 3 },
                              { MidiMessage::aftertouchChange (3, 62, 50), 4 },
                              { MidiMessage::aftertouchChange (3, 64, 50), 5 },
                              { MidiMessage::noteOff (5, 60), 6 },
                              { MidiMessage::noteOff (3, 62), 7 } });
    module->process (buffer, 64, 0, 0, false);

    EXPECT_EQ (contents (buffer), (std::vector<std::pair<int, juce::String>> {
                                      { 2, hex (MidiMessage::noteOn (3, 67, (juce::uint8) 80)) },
                                      { 4, hex (MidiMessage::aftertouchChange (3, 67, 50)) },
                                      { 6, hex (MidiMessage::noteOff (5, 60)) },
                                      { 7, hex (MidiMessage::noteOff (3, 67, (juce::uint8) 0)) } }));
}

TEST_F (ProcessTest, KeptIncomingNotesComeBeforeGeneratedOnesAtEqualOffsets)
{
    auto module = playingModule();
    auto buffer = bufferOf ({ { MidiMessage::noteOn (2, 40, (juce::uint8) 90), 0 } });
    module->process (buffer, 64, 0, 0, false);

    ASSERT_EQ (buffer.getNumEvents(), 2);
    EXPECT_EQ (buffer[0].getMessage().getNoteNumber(), 40);
    EXPECT_EQ (buffer[1].getMessage().getNoteNumber(), 72);
    EXPECT_EQ (module->heldInputNotes.size(), 1);

    // Dropping the incoming notes ends the one let through, at the next sub-block.
    auto mode = module->generateMode;
    mode.keepOriginalNotes = false;
    module->setGenerateMode (mode, false);
    MidiEventBuffer next;
    module->process (next, 64, 64, 0, false);
    ASSERT_EQ (next.getNumEvents(), 1);
    EXPECT_EQ (hex (next[0].getMessage()), hex (MidiMessage::noteOff (2, 40, (juce::uint8) 0)));
}

TEST_F (ProcessTest, OutputBeyondTheSubBlockIsDropped)
{
    auto module = playingModule();
    MidiEventBuffer buffer;
    module->outputBuffer.clear();
    module->process (buffer, 32, 0, 16, false);
    ASSERT_EQ (buffer.getNumEvents(), 1);
    EXPECT_EQ (buffer[0].samplePosition, 16);

    // A note whose end has already passed is ended at the start of the slice.
    module->generateMode.gateLengthType = MidiModule::seconds;
    module->generateMode.secondsLength = 10.0 / 48000.0;
    MidiEventBuffer next;
    module->process (next, 4, 48, 0, false);
    ASSERT_EQ (next.getNumEvents(), 1);
    EXPECT_EQ (next[0].samplePosition, 0);
    EXPECT_TRUE (next[0].getMessage().isNoteOff());
}

TEST_F (ProcessTest, NoteOnStyleStepsOnIncomingNotesAndMirrorsTheirEnd)
{
    auto module = playingModule (ModulatorProgressionStyle::everyNote);
    module->generateMode.gateLengthType = MidiModule::mirror;
    module->generateMode.keepOriginalNotes = false;

    const std::vector<TimedEvent> input { { 10, MidiMessage::noteOn (1, 50, (juce::uint8) 90) },
                                          { 20, MidiMessage::noteOff (1, 50) },
                                          { 30, MidiMessage::noteOn (1, 50, (juce::uint8) 90) },
                                          { 40, MidiMessage::noteOff (1, 50) } };
    const auto output = runModule (*module, 64, 64, input);

    ASSERT_EQ (output.size(), 4u);
    EXPECT_EQ (output[0].message.getNoteNumber(), 72); // first note after a reset plays the first stage
    EXPECT_EQ (output[1].time, 20);
    EXPECT_TRUE (output[1].isNoteOff());
    EXPECT_EQ (output[2].message.getNoteNumber(), 73);
    EXPECT_EQ (output[3].time, 40);
}

namespace
{
// Runs a module as the chain does when it splits each block in two at a start or
// stop note: the second part carries the block's origin and starts mid-buffer.
std::vector<TimedEvent> runModuleInSplitBlocks (MidiModule& module, int totalSamples, int blockSize, const std::vector<TimedEvent>& input)
{
    std::vector<TimedEvent> output;
    MidiEventBuffer buffer;

    for (int blockStart = 0; blockStart < totalSamples; blockStart += blockSize)
    {
        const auto length = juce::jmin (blockSize, totalSamples - blockStart);
        const auto split = length / 2;
        buffer.clear();

        for (const auto& event : input)
            if (event.time >= blockStart && event.time < blockStart + length)
                buffer.addEvent (event.message, (int) (event.time - blockStart));

        if (split > 0)
            module.process (buffer, split, (juce::uint64) blockStart, 0, false);

        module.process (buffer, length - split, (juce::uint64) blockStart, split, false);

        for (const auto& event : buffer)
            output.push_back ({ blockStart + event.samplePosition, event.getMessage() });
    }

    return output;
}
} // namespace

TEST_F (ProcessTest, HoldGateEndsEveryNoteOnceAndAfterItsStartForChordsAtAnyBlockSize)
{
    // Chords (notes under 16 samples apart), one on a block's first sample at
    // every size below, one that runs over the 4096-sample block edge, and
    // single notes between them.
    std::vector<TimedEvent> input;
    for (const juce::int64 time : { 0, 5, 1000, 1003, 1010, 4090, 4100, 6000, 8192, 8194, 8200, 9000 })
    {
        input.push_back ({ time, MidiMessage::noteOn (1, 60, (juce::uint8) 90) });
        input.push_back ({ time + 2, MidiMessage::noteOff (1, 60) });
    }
    std::stable_sort (input.begin(), input.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });

    for (const auto split : { false, true })
    {
        for (const auto blockSize : { 1, 64, 113, 512, 4096 })
        {
            auto module = playingModule (ModulatorProgressionStyle::everyNote);
            module->generateMode.gateLengthType = MidiModule::hold;
            module->generateMode.keepOriginalNotes = false;

            auto output = split ? runModuleInSplitBlocks (*module, 12288, blockSize, input)
                                : runModule (*module, 12288, blockSize, input);

            // The last note holds until the chain stops.
            module->stop();
            MidiEventBuffer last;
            module->process (last, 64, 12288, 0, false);
            for (const auto& event : last)
                output.push_back ({ 12288 + event.samplePosition, event.getMessage() });

            const auto flow = checkNoteFlow (output);
            const auto context = juce::String (split ? "split " : "whole ") + "blocks of " + juce::String (blockSize);
            EXPECT_EQ (flow.noteOns, 12) << context;
            EXPECT_EQ (flow.strayNoteOffs, 0) << context;
            EXPECT_EQ (flow.unendedNoteOns, 0) << context;
            EXPECT_EQ (module->soundingNoteCount, 0) << context;

            // Every note ends 16 samples ahead of the next, or at the latest where
            // the next starts when it starts sooner.
            std::vector<juce::int64> ons, offs;
            for (const auto& e : output)
                (e.isNoteOn() ? ons : offs).push_back (e.time);
            EXPECT_EQ (ons.size(), offs.size()) << context;
            for (size_t i = 0; i + 1 < juce::jmin (ons.size(), offs.size()); ++i)
            {
                EXPECT_GE (offs[i], ons[i]) << context << " note " << i;
                EXPECT_LE (offs[i], ons[i + 1]) << context << " note " << i;
                EXPECT_GE (offs[i], ons[i + 1] - 16) << context << " note " << i;
            }
        }
    }
}

TEST_F (ProcessTest, ResetOnANoteEndsTheOldNoteWhereTheRestartedOneBeginsAtAnyBlockSize)
{
    // The first note (lane 0 at 0) still sounds when a note-on at 2000 restarts
    // the sequence, which plays the same pitch again for a whole step.
    const std::vector<TimedEvent> input { { 2000, MidiMessage::noteOn (1, 60, (juce::uint8) 90) }, { 2100, MidiMessage::noteOff (1, 60) } };
    const auto on = [] (int note) { return MidiMessage::noteOn (1, note, (juce::uint8) 101); };
    const auto off = [] (int note) { return MidiMessage::noteOff (1, note, (juce::uint8) 0); };
    const std::vector<std::pair<juce::int64, MidiMessage>> expected { { 0, on (72) },      { 2000, off (72) },  { 2000, on (72) },
                                                                      { 25984, off (72) }, { 26000, on (73) }, { 49984, off (73) } };

    for (const auto blockSize : { 1, 64, 113, 512, 4096 })
    {
        auto module = playingModule();
        module->generateMode.resetOnMidi = true;
        module->generateMode.keepOriginalNotes = false;

        const auto output = runModule (*module, 50000, blockSize, input);
        ASSERT_EQ (output.size(), expected.size()) << "blocks of " << blockSize;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (output[i].time, expected[i].first) << "blocks of " << blockSize << ", event " << i;
            EXPECT_EQ (hex (output[i].message), hex (expected[i].second)) << "blocks of " << blockSize << ", event " << i;
        }
    }
}
