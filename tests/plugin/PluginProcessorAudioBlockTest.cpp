#include "plugin/PluginIds.h"
#include "support/ProcessorFixture.h"

namespace
{
struct AudioBlockTest : ProcessorFixture
{
    AudioBlockTest() { processor.activateMidiOutput (false); }

    PitchSequencerManager& chain() { return processor.sequencerManager; }
};
} // namespace

TEST_F (AudioBlockTest, ActivatingMidiOutputBuildsTheDefaultChain)
{
    const auto info = chain().getPlaybackInfo();
    ASSERT_EQ (chain().getNumModules(), 1);
    EXPECT_EQ (chain().getModuleType (0), PitchSequencerManager::stepType);
    EXPECT_EQ (info.octave, 4);
    EXPECT_EQ (info.rootNote, 0);
    EXPECT_EQ (info.quantizerPitches, (juce::Array<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (info.scaleOption, ScaleOption::scaleMajor);
    EXPECT_EQ (info.sequenceLengthBars, 4);
    EXPECT_EQ (info.sequenceLengthType, 1);
    EXPECT_EQ (info.activeOutputCount, 1);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput);

    for (const auto& slot : processor.parameterBindings.getAssignments())
        EXPECT_FALSE (slot.active);
}

TEST_F (AudioBlockTest, HostStartAndStopFollowTheSyncingMode)
{
    const struct
    {
        int syncing;
        bool playsAfterStart;
        int statusAfterStop;
        bool rewound;
    } cases[] { { 0, false, LumivaneAudioProcessor::statusStopped, false },
                { 1, true, LumivaneAudioProcessor::statusPaused, false },
                { 2, true, LumivaneAudioProcessor::statusStopped, true } };

    for (const auto& c : cases)
    {
        chain().updatePlaybackSyncing ((PitchSequencerManager::PlaybackSyncing) c.syncing, true);
        playHead.playing = true;
        block();
        block();
        EXPECT_EQ (chain().isPlaying(), c.playsAfterStart) << c.syncing;
        EXPECT_EQ (processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f, c.playsAfterStart);

        playHead.playing = false;
        block();
        EXPECT_FALSE (chain().isPlaying() && c.syncing != 0);
        EXPECT_EQ (processor.playbackStatus.load(), c.statusAfterStop) << c.syncing;
        EXPECT_EQ (chain().getChainPosition() == 0, c.rewound || ! c.playsAfterStart) << c.syncing;

        processor.stopSequence();
        playHead.ppq = 0.0;
        block();
    }
}

TEST_F (AudioBlockTest, JumpsOfMoreThanTwoBlocksRepositionTheChain)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::pause, true);
    playHead.playing = true;
    block();
    block();
    const auto before = chain().getChainPosition();

    // The host moved exactly two blocks since the last block: the chain keeps its
    // own count.
    playHead.advance (blockSamples, rate);
    block();
    EXPECT_EQ (chain().getChainPosition(), before + blockSamples);

    // One sample more: re-positioned by the distance the host moved.
    playHead.advance (blockSamples + 1, rate);
    block();
    EXPECT_EQ (chain().getChainPosition(), before + blockSamples + (2 * blockSamples + 1) + blockSamples);

    // Backwards by one quarter note.
    const auto position = playHead.ppq;
    playHead.ppq = position - 1.0;
    block();
    EXPECT_NEAR (processor.getLastHostPosition(), position - 1.0, 1e-9);
    EXPECT_EQ (chain().getChainPosition(), juce::roundToInt ((position - 1.0) * 24000.0) + blockSamples);
}

TEST_F (AudioBlockTest, StoppedHostMovesRepositionOnAnyChange)
{
    block();
    playHead.ppq = 2.0;
    block();
    EXPECT_EQ (chain().getChainPosition(), 48000);
    EXPECT_DOUBLE_EQ (processor.getLastHostPosition(), 2.0);
}

TEST_F (AudioBlockTest, PlayParameterRequestsAreServedByTheNextBlock)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    setParameter (externalPlayParameterId, 1.0f);
    EXPECT_TRUE (processor.startRequested.load());
    block();
    EXPECT_TRUE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);

    // Switching it on again while playing raises nothing.
    setParameter (externalPlayParameterId, 1.0f);
    EXPECT_FALSE (processor.startRequested.load());

    setParameter (externalPlayParameterId, 0.0f);
    block();
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);

    // With syncing "none" a stop request leaves the chain playing.
    chain().updatePlaybackSyncing (PitchSequencerManager::none, true);
    setParameter (externalPlayParameterId, 1.0f);
    block();
    setParameter (externalPlayParameterId, 0.0f);
    block();
    EXPECT_TRUE (chain().isPlaying());

    // Without a host position the requests wait.
    playHead.hasPosition = false;
    processor.pauseSequence();
    setParameter (externalPlayParameterId, 1.0f);
    block();
    EXPECT_FALSE (chain().isPlaying());
    playHead.hasPosition = true;
    block();
    EXPECT_TRUE (chain().isPlaying());
}

TEST_F (AudioBlockTest, TheLatestNoteOnOfTheBlockIsRemembered)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 10);
    midi.addEvent (juce::MidiMessage::noteOn (2, 51, (juce::uint8) 90), 40);
    midi.addEvent (juce::MidiMessage::noteOn (3, 52, (juce::uint8) 90), 40);
    midi.addEvent (juce::MidiMessage::noteOn (3, 53, (juce::uint8) 0), 60);
    block (midi);

    EXPECT_TRUE (chain().lastNoteOnNotice.load());
    const auto last = chain().takeLastNoteOn();
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->getNoteNumber(), 52);
    EXPECT_EQ (last->getChannel(), 3);
    EXPECT_EQ (last->getTimeStamp(), 40.0);

    // Taken once: the notice is consumed.
    EXPECT_FALSE (chain().lastNoteOnNotice.load());
    EXPECT_FALSE (chain().takeLastNoteOn().has_value());
}

TEST_F (AudioBlockTest, ChainOutputReachesTheHost)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::pause, true);
    playHead.playing = true;
    block();
    const auto out = block();
    auto noteOns = 0;

    for (const auto metadata : out)
        noteOns += metadata.getMessage().isNoteOn() ? 1 : 0;

    EXPECT_EQ (chain().getModule (0)->generatedNotes.size(), 1);
    EXPECT_EQ (noteOns, 0); // the first note went out in the first playing block

    // Zero tempo from the host is ignored.
    playHead.bpm = 0.0;
    block();
    EXPECT_EQ (chain().getPlaybackInfo().bpm, 120.0);
}

TEST_F (AudioBlockTest, UndoAndRedoGoThroughTheProcessor)
{
    EXPECT_FALSE (processor.undo());
    chain().addSequencer (PitchSequencerManager::chordType, false);
    ASSERT_EQ (chain().getNumModules(), 2);

    const auto before = processor.getUndoState();
    EXPECT_TRUE (before.canUndo);
    EXPECT_FALSE (before.canRedo);
    EXPECT_EQ (before.undoName, "add module");

    EXPECT_TRUE (processor.undo());
    EXPECT_EQ (chain().getNumModules(), 1);
    const auto after = processor.getUndoState();
    EXPECT_TRUE (after.canRedo);
    EXPECT_EQ (after.redoName, "add module");
    EXPECT_TRUE (processor.redo());
    ASSERT_EQ (chain().getNumModules(), 2);
    EXPECT_EQ (chain().getModuleType (1), PitchSequencerManager::chordType);
    EXPECT_FALSE (processor.redo());
}
