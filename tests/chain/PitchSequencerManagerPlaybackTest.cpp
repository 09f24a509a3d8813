/*
 * Drives a chain of pitch sequencers block by block and checks which MIDI events come out and at
 * which sample. The usual path is to set stages and loop through the helpers, start the chain by
 * call, note or controller, and pass host events through run, whose arguments are the length in
 * samples, the block size and optional input. The manager carries on from one run to the next,
 * while event times count from the start of the run that returned them. The expected numbers rest
 * on 24000 samples to a quarter, one step to a quarter and 96000 samples to a bar, with stage
 * pitch 0 sounding as note 72.
 */
#include "engine/TuringMachineMidiModule.h"
#include "support/ChainFixture.h"

namespace
{
using juce::MidiMessage;

struct ChainPlaybackTest : ChainFixture
{
    // Writes the pitches into module 0 from stage 0 upwards. The index is not checked here, so the
    // list must fit the stage array.
    void setStages (std::initializer_list<int> pitches)
    {
        auto& step = stepAt (0);
        int stage = 0;
        for (auto pitch : pitches)
            step.data.stages[(size_t) stage++].pitch = pitch;
        // The sequence wraps after the last given pitch: with four pitches, the step at 96000
        // plays stage 0 again.
        step.data.setLength ((int) pitches.size());
    }

    // Times are relative to the run that produced the events, so a note 100 samples into a second
    // run reads as 100 whatever was played before.
    static std::vector<juce::int64> noteOnTimes (const std::vector<TimedEvent>& events)
    {
        std::vector<juce::int64> times;
        for (const auto& e : events)
            if (e.isNoteOn())
                times.push_back (e.time);
        return times;
    }

    // As the tests below use it, type 1 runs free with a reported loop length of 0, type 2
    // restarts the modules at the loop's end, and type 3 stops and rewinds the chain there.
    void useLoop (int bars, int type)
    {
        manager.setSequenceLengthBars (bars);
        manager.settingsTree.setProperty (PitchSequencerManager::sequenceLengthTypeProperty, type, nullptr);
    }
};
} // namespace

TEST_F (ChainPlaybackTest, NothingHappensUntilMidiOutputIsActive)
{
    // A manager of its own, given only a module and a play call. Even so, its block must come back
    // with the one event still at sample 10, and its running position must stay at 0.
    PitchSequencerManager idle;
    idle.addSequencer (PitchSequencerManager::stepType, true);
    idle.playSequence (false);

    juce::MidiBuffer block;
    block.addEvent (MidiMessage::noteOn (1, 60, (juce::uint8) 90), 10);
    idle.processBlock (block, 512, true);
    ASSERT_EQ (block.getNumEvents(), 1);
    EXPECT_EQ ((*block.begin()).samplePosition, 10);
    EXPECT_EQ (idle.getRunningPosition(), 0u);
}

TEST_F (ChainPlaybackTest, StepChainPlaysInStepAndPassesOtherEventsAfterTheNotes)
{
    setStages ({ 0, 2, 4, 5 });
    manager.playSequence (false);

    // The controller is placed exactly on the second step, which lies inside a block and not on
    // its edge: 46 blocks of 512 make 23552, so sample 24000 is at offset 448.
    const std::vector<TimedEvent> input { { 24000, MidiMessage::controllerEvent (1, 7, 90) } };
    const auto output = run (4 * 24000, 512, input);

    EXPECT_EQ (noteOns (output), (std::vector<int> { 72, 74, 76, 77 }));
    EXPECT_EQ (noteOnTimes (output), (std::vector<juce::int64> { 0, 24000, 48000, 72000 }));

    const auto cc = std::find_if (output.begin(), output.end(), [] (const TimedEvent& e) { return e.message.isController(); });
    // Asserted, not just expected, because the lines below dereference the iterator.
    ASSERT_NE (cc, output.end());
    EXPECT_EQ (cc->time, 24000);
    EXPECT_TRUE (std::prev (cc)->isNoteOn()); // the note output of the same sample comes first
    EXPECT_EQ (manager.getChainPosition(), 4 * 24000);
    EXPECT_EQ (manager.getRunningPosition(), 4u * 24000u);
}

TEST_F (ChainPlaybackTest, StartNoteSplitsTheBlockAndNeverReachesTheOutput)
{
    PitchSequencerManager::PlaybackNoteControl control;
    control.active = true;
    control.startNote = 60;
    control.stopNote = 62;
    // With latching off, the release at 300 does not stop the chain; only the stop note at 1000
    // does. In the next test latching keeps its default, and there the release ends playback.
    control.latching = false;
    manager.applyPlaybackNoteControlDefaults (control);

    // The start note comes on channel 3 and the stop note on channel 1, and both are obeyed. The
    // stop lies in the second block, at offset 488.
    const std::vector<TimedEvent> input { { 100, MidiMessage::noteOn (3, 60, (juce::uint8) 90) },
                                          { 300, MidiMessage::noteOff (3, 60) },
                                          { 1000, MidiMessage::noteOn (1, 62, (juce::uint8) 90) } };
    const auto output = run (1024, 512, input);

    ASSERT_FALSE (output.empty());
    // The chain begins at the start note's own sample and not at the block's edge, so stage 0
    // sounds as 72 at 100 with nothing before it.
    EXPECT_EQ (output[0].time, 100);
    EXPECT_TRUE (output[0].isNoteOn());
    EXPECT_EQ (output[0].message.getNoteNumber(), 72);

    // Covers the release as well as the press: neither half of the start note may leak through.
    for (const auto& e : output)
        EXPECT_NE (e.message.getNoteNumber(), 60);

    // The stop note at 1000 stops and rewinds the chain; its generated note ends.
    EXPECT_FALSE (manager.isPlaying());
    EXPECT_EQ (manager.getChainPosition(), 0);
    EXPECT_TRUE (output.back().isNoteOff());
    EXPECT_EQ (output.back().time, 1000);
}

TEST_F (ChainPlaybackTest, LatchedStartNoteAndItsReleaseAtOneSampleDoNothing)
{
    PitchSequencerManager::PlaybackNoteControl control;
    control.startNote = 60;
    manager.applyPlaybackNoteControlDefaults (control);

    // Press and release cancel out within one sample, so no generated note may appear, yet both
    // are still taken out of the stream.
    const std::vector<TimedEvent> sameSample { { 50, MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                               { 50, MidiMessage::noteOff (1, 60) },
                                               { 400, MidiMessage::noteOn (1, 64, (juce::uint8) 90) } };
    const auto output = run (512, 512, sameSample);
    EXPECT_FALSE (manager.isPlaying());
    ASSERT_EQ (output.size(), 1u); // only the unrelated note passes
    EXPECT_EQ (output[0].message.getNoteNumber(), 64);

    // Held, it plays; released, it stops.
    const std::vector<TimedEvent> held { { 10, MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                         { 200, MidiMessage::noteOff (1, 60) } };
    const auto played = run (512, 512, held);
    // The chain plays for 190 samples, far less than a step of 24000, so a single strike is
    // expected.
    EXPECT_EQ (noteOnTimes (played), (std::vector<juce::int64> { 10 }));
    EXPECT_FALSE (manager.isPlaying());
}

TEST_F (ChainPlaybackTest, ControllerStartsAtHalfAndAboveAndStopsBelow)
{
    PitchSequencerManager::PlaybackNoteControl control;
    control.controlCc = 64;
    manager.applyPlaybackNoteControlDefaults (control);

    // Values 62 and 63 lie on either side of the threshold. The 0 and the 127 ask for the state
    // the chain is already in and must change nothing.
    const std::vector<TimedEvent> input { { 10, MidiMessage::controllerEvent (1, 64, 0) },  // stopped: nothing
                                          { 20, MidiMessage::controllerEvent (1, 64, 63) }, // start
                                          { 30, MidiMessage::controllerEvent (1, 64, 127) }, // playing: nothing
                                          { 40, MidiMessage::controllerEvent (1, 1, 5) },
                                          { 300, MidiMessage::controllerEvent (1, 64, 62) } }; // stop
    const auto output = run (512, 512, input);

    // A single strike at 20 also shows that the 127 at sample 30 did not restart the chain, which
    // would have struck stage 0 again.
    EXPECT_EQ (noteOnTimes (output), (std::vector<juce::int64> { 20 }));
    EXPECT_FALSE (manager.isPlaying());

    for (const auto& e : output)
    {
        if (e.message.isController())
        {
            EXPECT_EQ (e.message.getControllerNumber(), 1);
        }
    }
}

TEST_F (ChainPlaybackTest, RestartLoopEndsInsideTheBlock)
{
    useLoop (1, 2); // 96000 samples
    setStages ({ 0, 2, 4, 5 });
    manager.playSequence (false);
    // Stops 100 samples short of the loop's end, so that the end falls at offset 100 of the next
    // block. The last step was taken at 72000, which leaves the module on stage 3.
    run (96000 - 100, 512);
    ASSERT_EQ (manager.getChainPosition(), 96000 - 100);
    EXPECT_EQ (stepAt (0).data.position[0], 3);

    const auto output = run (512, 512);
    // The chain position counts on through a restart instead of wrapping: 95900 + 512 = 96412.
    // Only the modules go back to their start.
    EXPECT_EQ (manager.getChainPosition(), 96000 + 412);
    // The modules restart at the loop's end: stage 0 sounds again at once.
    ASSERT_EQ (noteOnTimes (output), (std::vector<juce::int64> { 100 }));
    EXPECT_EQ (noteOns (output), (std::vector<int> { 72 }));
    // The note of stage 3 has to end no later than the new strike, so two notes never overlap at
    // the restart.
    EXPECT_TRUE (output[0].isNoteOff());
    EXPECT_LE (output[0].time, 100);
}

TEST_F (ChainPlaybackTest, StopLoopEndsPlaybackAndRewinds)
{
    useLoop (1, 3);
    manager.playSequence (false);
    run (96000 - 100, 512);
    // The loop ends at offset 100 of this block. The 412 samples after it must bring no new
    // strike, although stage 0 would be due there in a restarting loop.
    const auto output = run (512, 512);

    EXPECT_FALSE (manager.isPlaying());
    EXPECT_EQ (manager.getChainPosition(), 0);
    EXPECT_TRUE (noteOnTimes (output).empty());
}

TEST_F (ChainPlaybackTest, FreeLengthNeverEndsALoop)
{
    useLoop (1, 1);
    manager.playSequence (false);
    run (3 * 96000, 4096);
    EXPECT_EQ (manager.getChainPosition(), 3 * 96000);
    // A free chain reports no loop length even though one bar is set.
    EXPECT_EQ (manager.getLoopLengthSamples(), 0);
}

TEST_F (ChainPlaybackTest, TransportJumpsRepositionRegularModules)
{
    useLoop (1, 2);
    auto& step = stepAt (0);

    // Backwards to quarter 3: restart, then 72000 samples, three steps.
    manager.transportPositionMoved (10.0, 3.0);
    // The arguments are the old and the new position in quarters. A backward move sets the chain
    // position outright: 3 * 24000 = 72000.
    EXPECT_EQ (manager.getChainPosition(), 72000);
    EXPECT_EQ (step.data.position[0], 3);

    // Backwards to quarter 9: 216000 mod 96000 = 24000, one step.
    manager.transportPositionMoved (10.0, 9.0);
    EXPECT_EQ (step.data.position[0], 1);

    // Forwards from quarter 3 to 5 crosses the loop: restart and 24000 samples.
    manager.transportPositionMoved (3.0, 3.0); // unchanged: nothing moves
    // Puts the module where it would be at quarter 3, since the earlier jump left it on stage 1.
    // Without this the check below would pass even if the move did nothing.
    step.data.position[0] = 3;
    manager.transportPositionMoved (3.0, 5.0);
    // Quarter 5 is sample 120000, and 120000 mod 96000 leaves 24000, one step after the restart.
    EXPECT_EQ (step.data.position[0], 1);
    // A forward move adds the distance to the present chain position, which still stood at 216000
    // from the jump to quarter 9, so two quarters more give 264000.
    EXPECT_EQ (manager.getChainPosition(), 216000 + 48000);

    // Forwards from quarter 1 to 2: one more step, no restart.
    manager.transportPositionMoved (1.0, 2.0);
    EXPECT_EQ (step.data.position[0], 2);
}

TEST_F (ChainPlaybackTest, CountInDelaysTheFirstStepAndTheFirstLoopEnd)
{
    useLoop (1, 2);
    setStages ({ 0, 2, 4, 5 });
    manager.transportPositionMoved (0.0, -1.0);
    EXPECT_EQ (manager.getChainPosition(), -24000);
    // The negative accumulator is what holds the first step back: it needs 24000 samples to reach
    // zero, as the chain position does.
    EXPECT_DOUBLE_EQ (stepAt (0).stepAccumulator, -24000.0);

    manager.playSequence (false);
    const auto output = run (24000 + 96000 + 1000, 500);

    // The first note falls on the musical start, and the loop restarts one loop
    // length after it, not earlier.
    const auto times = noteOnTimes (output);
    ASSERT_GE (times.size(), 5u);
    // Run time 24000 is chain position 0. The loop is measured from there, so its end comes at run
    // time 120000.
    EXPECT_EQ (times[0], 24000);
    EXPECT_EQ (times[4], 24000 + 96000);
    EXPECT_EQ (noteOns (output)[4], 72);
}

TEST_F (ChainPlaybackTest, RecordedNotesPlayBackAsPlayed)
{
    setStages ({ 0, 0, 0, 0 });
    // Recording starts at the module's present stage, not at stage 0. The four notes therefore go
    // to stages 2, 3, 0 and 1.
    stepAt (0).data.position[0] = 2;
    manager.armRecording (0);
    // Arming is followed by a block before the flag is read, and the notes to record are sent only
    // after that.
    run (512, 512);
    ASSERT_TRUE (manager.recording.load());

    const std::vector<TimedEvent> played { { 10, MidiMessage::noteOn (2, 60, (juce::uint8) 90) },
                                           { 20, MidiMessage::noteOn (2, 62, (juce::uint8) 90) },
                                           { 30, MidiMessage::noteOn (2, 64, (juce::uint8) 90) },
                                           { 40, MidiMessage::noteOn (2, 65, (juce::uint8) 90) } };
    const auto passed = run (512, 512, played);
    EXPECT_EQ (passed.size(), 4u); // the host's MIDI passes unchanged, no module runs
    // Recording ends by itself once the four stages are filled.
    EXPECT_FALSE (manager.recording.load());

    const auto& stages = stepAt (0).data.stages;
    // Pitches are stored relative to note 72: 60 - 72 = -12 and 62 - 72 = -10.
    EXPECT_EQ (stages[2].pitch, -12);
    EXPECT_EQ (stages[3].pitch, -10);

    // Playback has to begin on the stage that took the first note, or the phrase would come out
    // rotated.
    stepAt (0).data.position[0] = 2;
    manager.playSequence (false);
    const auto output = run (4 * 24000, 512);
    EXPECT_EQ (noteOns (output), (std::vector<int> { 60, 62, 64, 65 }));
}

TEST_F (ChainPlaybackTest, ZeroTempoOrZeroBarsNeverDivides)
{
    useLoop (4, 2);
    // At tempo 0 the loop length is 0. Both playing on and the jump to quarter 4 must cope with
    // that, as a remainder by a loop length of 0 would be undefined.
    manager.followHostTiming (0.0, std::nullopt);
    EXPECT_EQ (manager.getLoopLengthSamples(), 0);
    manager.playSequence (false);
    run (2048, 512);
    manager.transportPositionMoved (0.0, 4.0);

    // A stored bar count of 0 never gets in: it reads as one bar.
    manager.followHostTiming (120.0, std::nullopt);
    // The tempo is back at 120 first, so the loop length now depends on the bar count alone. The 0
    // is written straight into the settings tree, over the four bars set earlier.
    manager.settingsTree.setProperty (PitchSequencerManager::sequenceLengthProperty, 0, nullptr);
    EXPECT_EQ (manager.getLoopLengthSamples(), 96000);
    run (2048, 512);
}

TEST_F (ChainPlaybackTest, OfflineRenderMatchesLivePlaybackAndKeepsModuleState)
{
    // Five stages against eight quarters make the sequence wrap in mid-render, so the comparison
    // also covers a second pass that is cut short.
    setStages ({ 0, 2, 4, 5, 7 });
    manager.addSequencer (PitchSequencerManager::stepType, true);
    stepAt (1).data.stages[0].pitch = 1;
    stepAt (1).setModuleType (MidiModule::generate, false, true);
    // The render starts from the beginning of the sequence but must hand this stage back
    // afterwards; any stage other than 0 would show the difference.
    stepAt (0).data.position[0] = 3;
    const auto positionBefore = stepAt (0).data.position[0];

    const auto rendered = manager.renderOffline (2);
    EXPECT_EQ (stepAt (0).data.position[0], positionBefore);
    EXPECT_EQ (manager.getChainPosition(), 2 * 96000);
    EXPECT_FALSE (manager.isPlaying());
    EXPECT_FALSE (manager.isRenderingOffline());

    // The render leaves the chain at 192000 and module 0 on stage 3. Both have to go back to the
    // start before the live run, or the two outputs would not line up.
    manager.stopChain();
    for (int i = 0; i < manager.getNumModules(); ++i)
        manager.getModule (i)->restartSequence();
    manager.playSequence (false);
    const auto live = run (2 * 96000, 256);

    std::vector<TimedEvent> offline;
    for (const auto metadata : rendered)
        offline.push_back ({ metadata.samplePosition, metadata.getMessage() });

    // The render also ends what still sounds at its last sample.
    ASSERT_GE (offline.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i)
    {
        // The size assertion above keeps this index in range, as the render may hold more events
        // than the live run but not fewer.
        EXPECT_EQ (offline[i].time, live[i].time) << i;
        // MidiMessage has no equality operator, so the text descriptions are compared instead.
        EXPECT_EQ (offline[i].message.getDescription(), live[i].message.getDescription()) << i;
    }

    for (size_t i = live.size(); i < offline.size(); ++i)
    {
        EXPECT_TRUE (offline[i].isNoteOff());
        // The last sample of two bars is 191999; an end at 192000 would lie outside the render.
        EXPECT_EQ (offline[i].time, 2 * 96000 - 1);
    }
}

TEST_F (ChainPlaybackTest, RepositioningNeverReRandomisesMorphStages)
{
    manager.setSequencerType (0, PitchSequencerManager::morphType, false, true);
    run (512, 512);
    ASSERT_EQ (manager.getModuleType (0), PitchSequencerManager::morphType);
    // The reference is taken only after the block and the type check, so it refers to the new
    // module. A cast of a reference throws if the type is wrong.
    auto& morph = dynamic_cast<TuringMachineMidiModule&> (*manager.getModule (0));
    morph.data.changesPerLoop = 3;
    useLoop (1, 2);

    // Copies of the pitches, because the jumps act on the same stage objects.
    std::vector<double> before;
    for (const auto& stage : morph.data.stages)
        before.push_back (stage.pitch);

    // The way out passes nine loop ends (37 / 4 = 9.25), and the way back takes the backward path
    // with its restart. Neither may alter a pitch.
    manager.transportPositionMoved (0.0, 37.0);
    manager.transportPositionMoved (37.0, 2.0);

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (morph.data.stages[i].pitch, before[i]) << i;

    // The jumps must also leave the setting itself at 3, so that later playback still makes its
    // changes.
    EXPECT_EQ (morph.data.changesPerLoop, 3);
}

// A move or an insert pauses a playing chain until the block that applies it; a
// stop in between is the last word, and the chain does not start again there.
TEST_F (ChainPlaybackTest, AStopBeforeAQueuedMoveOrInsertIsAppliedKeepsTheChainStopped)
{
    // A second module gives the move from slot 0 to slot 1 somewhere to go.
    manager.addSequencer (PitchSequencerManager::stepType, true);

    for (const auto insert : { false, true })
    {
        manager.playSequence (false);
        run (512, 512);

        if (insert)
            manager.insertSequencer (1, PitchSequencerManager::chordType, std::nullopt, std::nullopt, false);
        else
            manager.rearrangeSequencers (0, 1, false);

        // The stop has to come between the queued edit and the next block, since that block
        // applies the edit and is where a paused chain would resume.
        manager.stopChain();
        run (512, 512);
        EXPECT_FALSE (manager.isPlaying()) << (insert ? "insert" : "move");
    }
}

// A host telling of its loop's wrap a block late: the chain played on past the
// loop's end and struck the step there, and goes back to the loop's start, where
// the step due is taken at once. Where that strikes the key the chain struck in
// the block before, the note sounds on, struck once and on time (struck again, a
// block apart, it sounded twice); another key, or the same one struck longer ago,
// ends and is struck afresh.
TEST_F (ChainPlaybackTest, AMoveStrikingAgainTheKeyStruckInTheBlockBeforeLetsItSoundOn)
{
    // The count is how far the chain plays beyond quarter 3, where the fourth pitch is struck. At
    // 64 samples to a block, 72000 is exactly 1125 blocks, so 64 more puts the strike in the last
    // block played, and 1024 more puts it 16 blocks back.
    const struct
    {
        const char* name;
        std::initializer_list<int> pitches;
        int playedPastEnd;
        bool soundsOn;
    } cases[] {
        { "the loop's first pitch again", { 0, 2, 4, 0 }, 64, true },
        { "another pitch", { 0, 2, 4, 5 }, 64, false },
        { "struck longer ago", { 0, 2, 4, 0 }, 1024, false },
    };

    // (Each case on a chain of its own.)
    struct Fresh : ChainPlaybackTest
    {
        void TestBody() override {}
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fresh fixture;
        fixture.setStages (c.pitches);
        fixture.manager.playSequence (false);
        const auto before = fixture.run (3 * 24000 + c.playedPastEnd, 64);
        ASSERT_EQ (noteOnTimes (before).back(), 3 * 24000);

        // Moves back by exactly three quarters while keeping the distance past the loop's start,
        // as a late wrap would: 72064 becomes 64.
        fixture.manager.transportPositionMoved (3.0 + c.playedPastEnd / 24000.0, c.playedPastEnd / 24000.0,
                                                PitchSequencerManager::Sounding::endsUnlessStruckAgain);
        // The step at the loop's start lies 64 or 1024 samples behind the new position. The extra
        // sample makes the window reach it.
        fixture.manager.takeStepsPassedWithin (c.playedPastEnd + 1.0);
        const auto after = fixture.run (24000, 64);

        const auto atMove = [&] (bool on)
        {
            return std::count_if (after.begin(), after.end(), [on] (const TimedEvent& e) { return e.time == 0 && (on ? e.isNoteOn() : e.isNoteOff()); });
        };

        EXPECT_EQ (atMove (true), c.soundsOn ? 0 : 1) << "note-ons where the chain moved";
        EXPECT_EQ (atMove (false), c.soundsOn ? 0 : 1) << "note-offs there";
        // The note 74 follows in all three cases, a step after the loop's start: at 24000 - 64 =
        // 23936, or at 22976 for the longer overrun. A 72 that sounds on is not listed, because
        // its strike belongs to the earlier run.
        EXPECT_EQ (noteOns (after), (c.soundsOn ? std::vector<int> { 74 } : std::vector<int> { 72, 74 }));

        // Every note struck ends once.
        auto ons = noteOns (before).size() + noteOns (after).size();
        auto offs = (size_t) std::count_if (before.begin(), before.end(), [] (const TimedEvent& e) { return e.isNoteOff(); })
                    + (size_t) std::count_if (after.begin(), after.end(), [] (const TimedEvent& e) { return e.isNoteOff(); });
        // In the first case five strikes meet four ends: the 72 held across the move counts once
        // on either side.
        EXPECT_EQ (ons, offs + 1) << "the last note, 74, still sounds";
    }
}
