#include "plugin/PluginIds.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"

namespace
{
struct AudioBlockTest : ProcessorFixture
{
    AudioBlockTest() { processor.activateMidiOutput (false); }

    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Parameter values reach the tree, and with it the undo history, when the host
    // saves and when the tree's timer fires.
    void flushParameters()
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        pumpMessages (150);
    }

    // The settings menu's undo and redo, with the chain's main lock held.
    void undo (bool back)
    {
        const juce::ScopedLock main (chain().getMainLock());

        if (back)
            processor.undoManager.undo();
        else
            processor.undoManager.redo();
    }
};
} // namespace

TEST_F (AudioBlockTest, ActivatingMidiOutputBuildsTheDefaultChain)
{
    const auto& info = chain().playbackInfo;
    ASSERT_EQ (chain().chain.size(), 1);
    EXPECT_EQ (chain().chain[0]->type, PitchSequencerManager::stepType);
    EXPECT_EQ (info.octave, 4);
    EXPECT_EQ (info.rootNote, 0);
    EXPECT_EQ (info.quantizerPitches, (juce::Array<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (info.scaleOption, ScaleOption::scaleMajor);
    EXPECT_EQ (info.sequenceLengthBars, 4);
    EXPECT_EQ (info.sequenceLengthType, 1);
    EXPECT_EQ (info.activeOutputCount, 1);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput);

    for (const auto& slot : processor.parameterAssignments)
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
        EXPECT_EQ (chain().playing.load(), c.playsAfterStart) << c.syncing;
        EXPECT_EQ (processor.playParameter->get(), c.playsAfterStart);

        playHead.playing = false;
        block();
        EXPECT_FALSE (chain().playing.load() && c.syncing != 0);
        EXPECT_EQ (processor.playbackStatus.load(), c.statusAfterStop) << c.syncing;
        EXPECT_EQ (chain().chainPosition == 0, c.rewound || ! c.playsAfterStart) << c.syncing;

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
    const auto before = chain().chainPosition;

    // The host moved exactly two blocks since the last block: the chain keeps its
    // own count.
    playHead.advance (blockSamples, rate);
    block();
    EXPECT_EQ (chain().chainPosition, before + blockSamples);

    // One sample more: re-positioned by the distance the host moved.
    playHead.advance (blockSamples + 1, rate);
    block();
    EXPECT_EQ (chain().chainPosition, before + blockSamples + (2 * blockSamples + 1) + blockSamples);

    // Backwards by one quarter note.
    const auto position = playHead.ppq;
    playHead.ppq = position - 1.0;
    block();
    EXPECT_NEAR (processor.lastPpqPosition, position - 1.0, 1e-9);
    EXPECT_EQ (chain().chainPosition, juce::roundToInt ((position - 1.0) * 24000.0) + blockSamples);
}

TEST_F (AudioBlockTest, StoppedHostMovesRepositionOnAnyChange)
{
    block();
    playHead.ppq = 2.0;
    block();
    EXPECT_EQ (chain().chainPosition, 48000);
    EXPECT_DOUBLE_EQ (processor.lastPpqPosition, 2.0);
}

TEST_F (AudioBlockTest, PlayParameterRequestsAreServedByTheNextBlock)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    setParameter (externalPlayParameterId, 1.0f);
    EXPECT_TRUE (processor.startRequested.load());
    block();
    EXPECT_TRUE (chain().playing.load());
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
    EXPECT_TRUE (chain().playing.load());

    // Without a host position the requests wait.
    playHead.hasPosition = false;
    processor.pauseSequence();
    setParameter (externalPlayParameterId, 1.0f);
    block();
    EXPECT_FALSE (chain().playing.load());
    playHead.hasPosition = true;
    block();
    EXPECT_TRUE (chain().playing.load());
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
    EXPECT_EQ (chain().lastNoteOn.getNoteNumber(), 52);
    EXPECT_EQ (chain().lastNoteOn.getTimeStamp(), 40.0);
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

    EXPECT_EQ (chain().chain[0]->module->generatedNotes.size(), 1);
    EXPECT_EQ (noteOns, 0); // the first note went out in the first playing block

    // Zero tempo from the host is ignored.
    playHead.bpm = 0.0;
    block();
    EXPECT_EQ (chain().playbackInfo.bpm, 120.0);
}

TEST_F (AudioBlockTest, UndoAndRedoLeaveTheTransportAlone)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    auto& undoManager = processor.undoManager;

    // The host starting and stopping is no step of its own.
    for (const auto hostPlays : { true, false })
    {
        playHead.playing = hostPlays;
        block();
        flushParameters();
        EXPECT_EQ (processor.playParameter->get(), hostPlays);
        EXPECT_FALSE (undoManager.canUndo());
    }

    // An edit made before the host started: undoing and redoing it keeps the
    // chain playing with the host.
    chain().addSequencer (PitchSequencerManager::stepType, false);
    playHead.playing = true;
    block();
    flushParameters();

    for (const auto back : { true, false })
    {
        undo (back);
        EXPECT_EQ (chain().chain.size(), back ? 1 : 2);
        EXPECT_TRUE (processor.playParameter->get());
        EXPECT_FALSE (processor.stopRequested.load());
        block();
        EXPECT_TRUE (chain().playing.load());
        EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);
    }

    // One made while it played, undone and redone after it stopped: the chain stays
    // stopped.
    chain().addSequencer (PitchSequencerManager::chordType, false);
    playHead.playing = false;
    block();
    flushParameters();

    for (const auto back : { true, false })
    {
        undo (back);
        EXPECT_EQ (chain().chain.size(), back ? 2 : 3);
        EXPECT_FALSE (processor.playParameter->get());
        EXPECT_FALSE (processor.startRequested.load());
        block();
        EXPECT_FALSE (chain().playing.load());
        EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    }

    // Other parameter values still join the history.
    undoManager.beginNewTransaction ("channel");
    setParameter (midiOutputChannel2ParameterId, 1.0f);
    flushParameters();
    EXPECT_EQ (undoManager.getUndoDescription(), "channel");
    undo (true);
    EXPECT_EQ (processor.outputChannelParameters[1]->get(), 0);
}
