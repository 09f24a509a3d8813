#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginIds.h"
#include "plugin/PropertyRecordUnits.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"
#include "support/RollingPlayHead.h"

#include <cmath>
#include <functional>

namespace
{
struct AudioBlockTest : ProcessorFixture
{
    AudioBlockTest() { processor.activateMidiOutput (false); }

    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Parameter values reach the tree, and with it the undo history, when the tree's
    // timer fires (a host save only copies them): the loop runs until the tree holds
    // every parameter's value, however late the timer.
    void flushParameters()
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        auto& parameters = processor.parameters;
        ASSERT_TRUE (pumpMessagesUntil ([&parameters] { return parameters.copyCurrentState().isEquivalentTo (parameters.state); }));
    }

    // The settings menu's undo and redo.
    void undo (bool back)
    {
        if (back)
            processor.undo();
        else
            processor.redo();
    }
};

struct PlayedEvent
{
    juce::int64 runSample = 0;  // samples the host has played before it
    juce::int64 hostSample = 0; // the host's position, at a constant tempo
    juce::MidiMessage message;
};

// A change the host makes at the first block that starts at or after a number
// of samples played.
using HostChange = std::pair<juce::int64, std::function<void (FakePlayHead&)>>;

// A host playing a fresh processor from quarter 0 in blocks of one size. The
// default Step chain plays three stages (notes 72, 74, 76) a quarter note apart
// and restarts every bar.
std::vector<PlayedEvent> playThroughHost (int blockSize, bool reportsOnlyChanges, juce::int64 totalSamples, const std::vector<HostChange>& changes)
{
    constexpr double rate = 48000.0;
    FakePlayHead playHead;
    playHead.reportsOnlyChanges = reportsOnlyChanges;
    LumivaneAudioProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    processor.activateMidiOutput (false);

    auto& chain = processor.sequencerManager;
    chain.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    chain.setSequenceLengthBars (1);
    auto& step = dynamic_cast<StepSequencerMidiModule&> (*chain.getModule (0));
    for (int stage = 0; stage < 3; ++stage)
        step.data.stages[(size_t) stage].pitch = 2 * stage;
    step.data.setLength (3);

    playHead.playing = true;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<PlayedEvent> played;
    size_t nextChange = 0;

    for (juce::int64 run = 0; run < totalSamples; run += blockSize)
    {
        while (nextChange < changes.size() && changes[nextChange].first <= run)
            changes[nextChange++].second (playHead);

        const auto hostStart = (juce::int64) std::llround (playHead.ppq * 60.0 / playHead.bpm * rate);
        audio.clear();
        midi.clear();
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
            played.push_back ({ run + metadata.samplePosition, hostStart + metadata.samplePosition, metadata.getMessage() });

        playHead.advance (blockSize, rate);
    }

    return played;
}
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

// Note control plays the chain (restored with a state) while the host starts and
// plays; a restore without note control, the play switch turned on and the host
// stopping, moving its playhead or not, all come before the next block. The stop
// is the host's last word: the chain stays quiet while the host stands, with the
// host giving its position in samples only or in quarter notes.
TEST (AudioBlockTransportTest, AHostStopOutlastsTheSwitchTurnedOnBeforeItWhateverWasRestored)
{
    const auto stateWithNoteControl = []
    {
        HostedProcessor source;
        source.processor.activateMidiOutput (false);
        PlaybackNoteControl control;
        control.active = true;
        control.startNote = 60;
        source.processor.sequencerManager.updatePlaybackNoteControl (control, false);
        juce::MemoryBlock state;
        source.processor.getStateInformation (state);
        return state;
    }();

    for (const auto samplesOnly : { true, false })
        for (const auto initAsPreset : { true, false })
            for (const auto moved : { true, false })
            {
                const auto name = juce::String (samplesOnly ? "samples" : "quarter notes") + (initAsPreset ? ", Init loaded" : ", Init restored")
                                  + (moved ? ", moved" : "");
                HostedProcessor h;
                h.playHead.givesQuarterNotes = ! samplesOnly;
                h.processor.setStateInformation (stateWithNoteControl.getData(), (int) stateWithNoteControl.getSize());
                h.block();
                h.playHead.playing = true;

                for (int i = 0; i < 16; ++i)
                    h.block();

                if (initAsPreset)
                {
                    for (const auto& preset : h.processor.presets.getStockPresets())
                        if (preset.name == "Init")
                            h.processor.loadPreset (preset.name, preset.chainXml, preset.siblingXml);
                }
                else
                {
                    HostedProcessor init;
                    init.processor.activateMidiOutput (false);
                    juce::MemoryBlock state;
                    init.processor.getStateInformation (state);
                    h.processor.setStateInformation (state.getData(), (int) state.getSize());
                }

                h.setParameter (externalPlayParameterId, 1.0f);
                h.playHead.playing = false;

                if (moved)
                    h.playHead.ppq += 6.0;

                auto noteOns = 0;

                for (int i = 0; i < 200; ++i)
                    for (const auto metadata : h.block())
                        noteOns += metadata.getMessage().isNoteOn() ? 1 : 0;

                EXPECT_EQ (noteOns, 0) << name;
                EXPECT_FALSE (h.processor.sequencerManager.isPlaying()) << name;
                EXPECT_NE (h.processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying) << name;
            }
}

// The start note (60) and, without latching, the stop note (62) are control: no
// note-on, note-off or pressure of theirs reaches the output, however the chain
// was started (the play switch, the host, the start note), whether or not the
// chain saw the note's key go down, and while steps are recorded, which records
// none of them.
TEST (AudioBlockTransportTest, ControlNotesNeverReachTheOutputHoweverTheChainStarted)
{
    enum class Start
    {
        playSwitch,
        host,
        startNote,
        playSwitchWhileRecording
    };

    const auto event = [] (const juce::MidiMessage& message, int at)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, at);
        return midi;
    };

    for (const auto latching : { true, false })
    {
        for (const auto start : { Start::playSwitch, Start::host, Start::startNote, Start::playSwitchWhileRecording })
        {
            const char* ways[] { "the switch", "the host", "the start note", "the switch, recording" };
            const auto name = juce::String (latching ? "latching" : "stop note") + ", started by " + ways[(int) start];
            HostedProcessor h;
            h.processor.activateMidiOutput (false);
            auto& chain = h.processor.sequencerManager;
            chain.updatePlaybackSyncing (PitchSequencerManager::pause, true);
            PlaybackNoteControl control;
            control.startNote = 60;
            control.stopNote = 62;
            control.latching = latching;
            chain.updatePlaybackNoteControl (control, false);
            h.block();

            std::vector<juce::MidiBuffer> inputs;

            switch (start)
            {
                case Start::playSwitch: h.setParameter (externalPlayParameterId, 1.0f); break;
                case Start::host: h.playHead.playing = true; break;
                case Start::startNote: inputs.push_back (event (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100)); break;
                case Start::playSwitchWhileRecording:
                    h.setParameter (externalPlayParameterId, 1.0f);
                    h.block();
                    chain.armRecording (0);
                    break;
            }

            inputs.push_back ({});
            inputs.push_back (event (juce::MidiMessage::aftertouchChange (1, 60, 50), 10));

            if (start == Start::playSwitchWhileRecording)
                inputs.push_back (event (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10));

            const auto steps = chain.withModule (0, [] (MidiModule& m) { return m.serializeData(); });

            // A release the chain saw the key of only when the note started it.
            if (latching)
            {
                inputs.push_back (event (juce::MidiMessage::noteOff (1, 60), 100));
            }
            else
            {
                inputs.push_back (event (juce::MidiMessage::noteOff (1, 60), 50));
                inputs.push_back (event (juce::MidiMessage::noteOff (1, 62), 50));
                inputs.push_back (event (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 100));
                inputs.push_back (event (juce::MidiMessage::aftertouchChange (1, 62, 50), 10));
                inputs.push_back (event (juce::MidiMessage::noteOff (1, 62), 100));
            }

            auto controlEvents = 0;
            auto played = false;

            for (const auto& input : inputs)
            {
                for (const auto metadata : h.block (input))
                {
                    const auto message = metadata.getMessage();

                    if ((message.isNoteOnOrOff() || message.isAftertouch()) && (message.getNoteNumber() == 60 || message.getNoteNumber() == 62))
                        ++controlEvents;
                }

                played = played || chain.isPlaying();
            }

            EXPECT_TRUE (played) << name;
            EXPECT_FALSE (chain.isPlaying()) << name;
            EXPECT_EQ (controlEvents, 0) << name;
            EXPECT_EQ (chain.withModule (0, [] (MidiModule& m) { return m.serializeData(); }), steps) << name;
        }
    }
}

// The default Step plays 72, which is also the start note; steps are being
// recorded when the controller stops the chain at a block's first sample. The
// note the chain sounds on that pitch ends there: it is the chain's, not a key.
TEST_F (AudioBlockTest, ANoteOnTheStartNotesPitchEndsWhenTheChainStopsWhileRecording)
{
    PlaybackNoteControl control;
    control.startNote = 72;
    control.controlCc = 64;
    chain().updatePlaybackNoteControl (control, false);
    setParameter (externalPlayParameterId, 1.0f);

    auto sounding = 0;

    for (int i = 0; i < 4; ++i)
        for (const auto metadata : block())
            sounding += metadata.getMessage().isNoteOn() ? 1 : (metadata.getMessage().isNoteOff() ? -1 : 0);

    ASSERT_EQ (sounding, 1);
    chain().armRecording (0);
    block();

    juce::MidiBuffer pedal;
    pedal.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);

    for (const auto metadata : block (pedal))
        sounding -= metadata.getMessage().isNoteOff() && metadata.getMessage().getNoteNumber() == 72 ? 1 : 0;

    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (sounding, 0);
}

TEST_F (AudioBlockTest, JumpsOfMoreThanTwoBlocksRepositionTheChain)
{
    chain().updatePlaybackSyncing (PitchSequencerManager::pause, true);
    playHead.playing = true;
    block();
    block();
    const auto before = chain().getChainPosition();

    // The host moved exactly two blocks since the last block: no jump, yet the host
    // is a block on from where the chain played to, and the chain catches up with it.
    playHead.advance (blockSamples, rate);
    block();
    EXPECT_EQ (chain().getChainPosition(), before + 2 * blockSamples);

    // One sample more: re-positioned by the distance the host moved beyond the
    // block the chain has played since.
    playHead.advance (blockSamples + 1, rate);
    block();
    EXPECT_EQ (chain().getChainPosition(), before + 2 * blockSamples + (blockSamples + 1) + blockSamples);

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
    EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::start);
    block();
    EXPECT_TRUE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);

    // Switching it on again while playing raises nothing.
    setParameter (externalPlayParameterId, 1.0f);
    EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);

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

    // Without a host position the requests are served all the same.
    playHead.hasPosition = false;
    processor.pauseSequence();
    setParameter (externalPlayParameterId, 1.0f);
    block();
    EXPECT_TRUE (chain().isPlaying());
    playHead.hasPosition = true;
    block();
    EXPECT_TRUE (chain().isPlaying());

    // A request waiting when the host stops, in the same block, is older than the
    // stop: the chain does not start right after it.
    chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    playHead.playing = true;
    block();
    processor.pauseSequence();
    setParameter (externalPlayParameterId, 1.0f);
    playHead.playing = false;
    block();
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
}

// A host that gives its position only when it changes, so that the blocks after a
// switch change bring none: the switch's changes between two blocks are served in
// the order given, by the next block, and a later block with a position changes
// nothing more. Turned on and off again, the chain stays stopped and the switch
// reads off; turned off and on again while playing, the chain plays from its start
// (the stop rewinds it).
TEST_F (AudioBlockTest, PlaySwitchChangesAreServedInTheirOrderWithOrWithoutAPosition)
{
    const struct
    {
        const char* name;
        bool playingBefore;
        std::vector<bool> switched;
        bool playingAfter;
    } cases[] = {
        { "on", false, { true }, true },
        { "on, off", false, { true, false }, false },
        { "on, off, on", false, { true, false, true }, true },
        { "on, off, on, off", false, { true, false, true, false }, false },
        { "off while playing", true, { false }, false },
        { "off, on while playing", true, { false, true }, true },
        { "off, on, off while playing", true, { false, true, false }, false },
    };

    chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    playHead.reportsOnlyChanges = true;

    for (const auto& c : cases)
    {
        processor.stopSequence();

        if (c.playingBefore)
            processor.playSequence();

        for (int i = 0; i < 4; ++i)
            block();

        for (const auto on : c.switched)
            setParameter (externalPlayParameterId, on ? 1.0f : 0.0f);

        ASSERT_FALSE (playHead.getPosition().hasValue()) << c.name;
        block();

        for (const auto withPosition : { false, true })
        {
            const auto name = juce::String (c.name) + (withPosition ? ", then a position" : "");
            EXPECT_EQ (chain().isPlaying(), c.playingAfter) << name;
            EXPECT_EQ (processor.playbackStatus.load() == LumivaneAudioProcessor::statusPlaying, c.playingAfter) << name;
            EXPECT_EQ (processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f, c.playingAfter) << name;

            // Rewound, then one block played.
            if (c.playingBefore && c.playingAfter && ! withPosition)
            {
                EXPECT_EQ (chain().getChainPosition(), blockSamples) << name;
            }

            playHead.ppq += 1.0;
            block();
        }
    }
}

// The chain started by the sustain pedal (note control's controller) with the host
// stopped: the transport says it plays and the play switch reads on, and the
// switch, the host's start and stop (or pause), and the pedal each stop it again,
// the transport and the switch following, and it stays stopped. Likewise the end
// of a loop that stops the chain. The pedal's stop, and with control active the
// switch's, pause (pause on stop); without, the switch stops by the syncing mode.
TEST_F (AudioBlockTest, TheTransportFollowsTheChainHoweverItStartsAndStops)
{
    using Chain = PitchSequencerManager;
    const auto pedal = [] (int value)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, value), 100);
        return midi;
    };

    const struct
    {
        const char* name;
        bool active;
        std::function<void (AudioBlockTest&)> stop;
        int statusAfter;
    } cases[] = {
        { "the switch", false, [] (AudioBlockTest& t) { t.setParameter (externalPlayParameterId, 0.0f); }, LumivaneAudioProcessor::statusStopped },
        { "the switch, control active", true, [] (AudioBlockTest& t) { t.setParameter (externalPlayParameterId, 0.0f); },
          LumivaneAudioProcessor::statusPaused },
        { "the host's start and stop", false,
          [] (AudioBlockTest& t)
          {
              t.playHead.playing = true;
              t.block();
              t.playHead.playing = false;
          },
          LumivaneAudioProcessor::statusStopped },
        { "the host's start and pause", false,
          [] (AudioBlockTest& t)
          {
              t.chain().updatePlaybackSyncing (Chain::pause, true);
              t.playHead.playing = true;
              t.block();
              t.playHead.playing = false;
          },
          LumivaneAudioProcessor::statusPaused },
        { "the pedal", false, [&] (AudioBlockTest& t) { t.block (pedal (0)); }, LumivaneAudioProcessor::statusPaused },
        { "the end of a loop that stops", false,
          [] (AudioBlockTest& t)
          {
              t.chain().setSequenceLengthBars (1);
              t.chain().settingsTree.setProperty (PitchSequencerManager::sequenceLengthTypeProperty, 3, nullptr);

              for (int played = 0; played <= 96000; played += blockSamples)
                  t.block();
          },
          LumivaneAudioProcessor::statusStopped },
    };

    for (const auto& c : cases)
    {
        processor.stopSequence();
        chain().updatePlaybackSyncing (Chain::stopAndReset, true);
        PlaybackNoteControl control;
        control.active = c.active;
        control.controlCc = 64;
        control.pauseOnStop = true;
        chain().updatePlaybackNoteControl (control, false);
        block();

        block (pedal (127));
        EXPECT_TRUE (chain().isPlaying()) << c.name;
        EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying) << c.name;
        EXPECT_GE (processor.parameters.getRawParameterValue (externalPlayParameterId)->load(), 0.5f) << c.name;

        c.stop (*this);
        block();
        EXPECT_FALSE (chain().isPlaying()) << c.name;
        EXPECT_EQ (processor.playbackStatus.load(), c.statusAfter) << c.name;
        EXPECT_LT (processor.parameters.getRawParameterValue (externalPlayParameterId)->load(), 0.5f) << c.name;

        for (int i = 0; i < 4; ++i)
            block();

        EXPECT_FALSE (chain().isPlaying()) << c.name;
        EXPECT_EQ (processor.playbackStatus.load(), c.statusAfter) << c.name;
    }
}

// Note control plays the chain while a host that gives its position only when it
// changes starts and plays on. Once control is switched off the host gives no
// position for a long while: the processor still counts where it is, from the
// start it was told of, so that its next move is measured from there.
TEST_F (AudioBlockTest, WhereTheHostIsIsKeptWhileNoteControlPlaysTheChain)
{
    playHead.reportsOnlyChanges = true;
    PlaybackNoteControl control;
    control.active = true;
    control.startNote = 60;
    chain().updatePlaybackNoteControl (control, false);
    block();

    playHead.ppq = 2.0;
    block();
    playHead.playing = true;

    for (int i = 0; i < 8; ++i)
        block();

    chain().updatePlaybackNoteControl ({}, false);

    for (int i = 0; i < 32; ++i)
        block();

    // Where the last block started.
    EXPECT_NEAR (processor.getLastHostPosition(), playHead.ppq - blockSamples / 24000.0, 1.0e-9);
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

// Edits wait for the next block to reach the chain; blocks in which the chain plays
// no part take them too, so that undo and redo meanwhile find the chain as its
// tree holds it, and the chain never plays a module the editor does not show.
TEST_F (AudioBlockTest, BlocksInWhichTheChainPlaysNoPartStillTakeItsEdits)
{
    const auto moduleIds = [this]
    {
        std::vector<int> ids;
        for (int i = 0; i < chain().getNumModules(); ++i)
            ids.push_back (chain().getModuleId (i));
        return ids;
    };

    const auto treeIds = [this]
    {
        std::vector<int> ids;
        for (const auto& child : chain().modulesTree)
            ids.push_back ((int) child[PitchSequencerManager::moduleIdProperty]);
        return ids;
    };

    for (const auto bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "no destination");
        processor.activateMidiOutput (false);
        chain().addSequencer (PitchSequencerManager::chordType, false);
        block();

        if (! bypassed)
            processor.disconnectFromClient();

        const auto idle = [&]
        {
            juce::AudioBuffer<float> audio (2, blockSamples);
            juce::MidiBuffer midi;
            audio.clear();

            if (bypassed)
                processor.processBlockBypassed (audio, midi);
            else
                processor.processBlock (audio, midi);
        };

        const auto before = chain().getNumModules();
        chain().insertSequencer (1, PitchSequencerManager::probabilityType, std::nullopt, std::nullopt, false);
        idle();
        EXPECT_EQ (chain().getNumModules(), before + 1);

        // A module taken out and put back, then out again and back, a block between.
        chain().deleteSequencer (1);
        processor.undo();
        idle();
        processor.redo();
        idle();
        processor.undo();
        idle();
        EXPECT_EQ (chain().getNumModules(), before + 1);
        EXPECT_EQ (moduleIds(), treeIds());
    }
}

// The switch starts the chain on its own clock while the host stands; once the
// host plays (and after every stop and start where it stood), each note falls on
// the host's quarter notes, whether the host gives them or samples only.
TEST (AudioBlockTransportTest, AChainTheSwitchStartedWhileTheHostStoodPlaysOnTheHostsBeatsOnceTheHostPlays)
{
    for (const auto samplesOnly : { false, true })
    {
        HostedProcessor h;
        h.playHead.givesQuarterNotes = ! samplesOnly;
        h.processor.activateMidiOutput (false);
        h.playHead.ppq = 4.3;
        h.block();
        h.setParameter (externalPlayParameterId, 1.0f);

        for (int i = 0; i < 37; ++i)
            h.block();

        const auto quarter = 60.0 / h.playHead.bpm * HostedProcessor::rate;
        auto noteOns = 0;

        for (int take = 0; take < 3; ++take)
        {
            h.playHead.playing = true;

            for (int i = 0; i < 200; ++i)
            {
                const auto blockStart = h.playHead.ppq * quarter;

                for (const auto metadata : h.block())
                {
                    if (! metadata.getMessage().isNoteOn())
                        continue;

                    const auto at = blockStart + metadata.samplePosition;
                    EXPECT_NEAR (at, std::round (at / quarter) * quarter, 1.0) << (samplesOnly ? "samples" : "quarter notes") << ", take " << take;
                    ++noteOns;
                }
            }

            h.playHead.playing = false;

            for (int i = 0; i < 10; ++i)
                h.block();
        }

        EXPECT_GE (noteOns, 3 * 4) << (samplesOnly ? "samples" : "quarter notes");
    }
}

TEST (AudioBlockTransportTest, ForwardJumpsLandOnTheHostsGridAtAnyBlockSize)
{
    // After about 30000 samples the host jumps forward to quarter 6, the third
    // stage's step: from there every note falls on the host's grid, and the bar
    // restarts the stages at quarter 8.
    const std::vector<std::pair<juce::int64, int>> expected { { 144000, 76 }, { 168000, 72 }, { 192000, 72 }, { 216000, 74 }, { 240000, 76 } };

    for (const auto blockSize : { 1, 64, 113, 512, 4096 })
    {
        const auto played = playThroughHost (blockSize, false, 30000 + 4096 + 106000, { { 30000, [] (FakePlayHead& head) { head.ppq = 6.0; } } });

        std::vector<std::pair<juce::int64, int>> noteOns;
        for (const auto& event : played)
            if (event.message.isNoteOn() && event.hostSample >= 144000 && event.hostSample < 250000)
                noteOns.emplace_back (event.hostSample, event.message.getNoteNumber());

        EXPECT_EQ (noteOns, expected) << "blocks of " << blockSize;
    }
}

TEST (AudioBlockTransportTest, HostsSendingTheirPositionOnlyWhenItChangesPlayAsThoseSendingItEveryBlock)
{
    // Blocks in between carry no position: each moves the chain by its own
    // length, so a tempo change (which sends the position again) is no jump, and
    // real jumps land where they do for a host that sends every block.
    const std::vector<HostChange> changes { { 40000, [] (FakePlayHead& head) { head.bpm = 100.0; } },
                                            { 100000, [] (FakePlayHead& head) { head.ppq = 1.0; } },
                                            { 150000, [] (FakePlayHead& head) { head.ppq = 9.0; } } };
    const auto describe = [] (const std::vector<PlayedEvent>& played)
    {
        std::vector<std::pair<juce::int64, juce::String>> result;
        for (const auto& event : played)
            result.emplace_back (event.runSample, event.message.getDescription());
        return result;
    };

    for (const auto blockSize : { 1, 64, 113, 512, 4096 })
    {
        const auto everyBlock = describe (playThroughHost (blockSize, false, 250000, changes));
        const auto onlyChanges = describe (playThroughHost (blockSize, true, 250000, changes));

        EXPECT_GE (everyBlock.size(), 15u) << "blocks of " << blockSize;
        EXPECT_EQ (onlyChanges, everyBlock) << "blocks of " << blockSize;
    }
}

namespace
{
// How a host gives its position: in quarter notes or in samples only, in every
// block or only when it changes other than by playing on.
struct HostStyle
{
    const char* name;
    bool givesQuarterNotes;
    bool reportsOnlyChanges;
    int ticksPerQuarter = 0;
};

const HostStyle hostStyles[] { { "quarter notes", true, false },
                               { "quarter notes on change", true, true },
                               { "samples", false, false },
                               { "samples on change", false, true },
                               { "quarter notes in ticks on change", true, true, 1920 } };

// A host with a tempo map plays stretches of its time line one after the other
// under a Step playing C D E F G A B C in quarter notes (its stages counted from
// quarter 0): it starts stopped at the first stretch's start, and moves to each
// later stretch that does not begin where the one before ended, as a jump or a
// loop does, splitting the block at the stretch's end. Gives each note-on as
// (quarter, note), the quarter -1 for a note-on off the host's beats.
std::vector<std::pair<int, int>> playTempoMap (const HostStyle& style, const std::vector<FakePlayHead::TempoChange>& tempoMap,
                                                 const std::vector<std::pair<double, double>>& stretches, bool restartsEveryBar)
{
    constexpr auto rate = HostedProcessor::rate;
    HostedProcessor host;
    auto& playHead = host.playHead;
    playHead.tempoMap = tempoMap;
    playHead.givesQuarterNotes = style.givesQuarterNotes;
    playHead.reportsOnlyChanges = style.reportsOnlyChanges;
    playHead.ticksPerQuarter = style.ticksPerQuarter;
    host.processor.activateMidiOutput (false);

    auto& chain = host.processor.sequencerManager;
    chain.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);

    if (restartsEveryBar)
        chain.setSequenceLengthBars (1);

    chain.withModule (0, [] (MidiModule& module)
    {
        auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
        const int degrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };
        for (size_t stage = 0; stage < 8; ++stage)
            step.data.stages[stage].pitch = degrees[stage];
        step.data.setLength (8);
    });

    const auto hostSampleOf = [&] (double quarter) { return (juce::int64) std::llround (playHead.secondsBetween (0.0, quarter) * rate); };
    std::vector<std::pair<int, int>> noteOns;
    auto position = hostSampleOf (stretches.front().first);

    // A sample, or a tick for a host that rounds its position to ticks: where a
    // tempo changes inside a block, only that rounded position tells the chain
    // where the change was.
    const auto tolerance = [&] (int quarter)
    {
        return style.ticksPerQuarter > 0 ? (juce::int64) std::ceil (rate * 60.0 / playHead.tempoAt (quarter) / style.ticksPerQuarter) : 1;
    };

    const auto play = [&] (int samples)
    {
        for (const auto metadata : host.block ({}, samples))
        {
            if (! metadata.getMessage().isNoteOn())
                continue;

            const auto at = position + metadata.samplePosition;
            const auto quarter = (int) std::lround (playHead.quarterAfter (0.0, (double) at / rate));
            noteOns.emplace_back (std::abs (hostSampleOf (quarter) - at) <= tolerance (quarter) ? quarter : -1, metadata.getMessage().getNoteNumber());
        }

        if (playHead.playing)
            position += samples;
    };

    playHead.ppq = stretches.front().first;
    play (HostedProcessor::blockSamples);
    playHead.playing = true;

    for (const auto& [from, to] : stretches)
    {
        if (hostSampleOf (from) != position)
        {
            playHead.ppq = from;
            position = hostSampleOf (from);
        }

        for (const auto end = hostSampleOf (to); position < end;)
            play ((int) std::min ((juce::int64) HostedProcessor::blockSamples, end - position));
    }

    return noteOns;
}
} // namespace

// The host's tempo changes between 90, 100 and 120 quarter notes a minute:
// wherever the host plays from, across a change, after one or over a loop that
// holds one, every note falls on the host's beat and plays the stage of that
// beat. A host gives the tempo where a block starts: where a change lies inside
// a block, only its position in quarter notes tells where the change was, in the
// next block (a beat after the change in the same block sounds at the old tempo,
// and the notes after it fall on the beat again). A host
// that gives its position in samples only knows nothing of a change it never
// played across, nor of one inside a block: those cases are left out for it.
TEST (AudioBlockTransportTest, NotesFallOnTheHostsBeatsWhateverTempoChangesCameBefore)
{
    using Map = std::vector<FakePlayHead::TempoChange>;
    const Map changeAtBar9 { { 0.0, 100.0 }, { 32.0, 120.0 } };

    const struct
    {
        const char* name;
        Map tempoMap;
        std::vector<std::pair<double, double>> stretches;
        bool restartsEveryBar = false;
        bool needsQuarterNotes = false;
        int soundsBeforeTheChangeIsTold = -1; // a beat inside the block of a change, played at the old tempo
    } cases[] = {
        { "from bar 21 after a change at bar 9", changeAtBar9, { { 80.0, 88.0 } }, false, true },
        { "from bar 7 across a change at bar 9", changeAtBar9, { { 24.0, 40.0 } } },
        { "across a change between two beats", { { 0.0, 100.0 }, { 31.2, 120.0 } }, { { 24.0, 36.0 } } },
        { "across a change inside a block", { { 0.0, 100.0 }, { 30.5, 120.0 } }, { { 24.0, 36.0 } }, false, true },
        { "across a change to a slower tempo inside a block", { { 0.0, 120.0 }, { 30.3, 90.0 } }, { { 24.0, 36.0 } }, false, true },
        { "across a change to a slower tempo inside the block of the next beat", { { 0.0, 120.0 }, { 30.99, 90.0 } }, { { 24.58, 36.0 } }, false, true, 31 },
        { "across a change at bar 9, then a jump to bar 21", changeAtBar9, { { 24.0, 36.0 }, { 80.0, 86.0 } } },
        { "a loop from bar 3 to bar 7 over a change at bar 5", { { 0.0, 100.0 }, { 16.0, 120.0 } }, { { 8.0, 24.0 }, { 8.0, 24.0 }, { 8.0, 24.0 } } },
        { "a loop back over a change to a slower tempo", { { 0.0, 120.0 }, { 16.0, 100.0 } }, { { 8.0, 24.0 }, { 8.0, 24.0 } } },
        { "a chain restarting every bar across a change between two beats", { { 0.0, 100.0 }, { 31.2, 120.0 } }, { { 24.0, 40.0 } }, true },
    };

    for (const auto& style : hostStyles)
    {
        for (const auto& c : cases)
        {
            if (c.needsQuarterNotes && ! style.givesQuarterNotes)
                continue;

            std::vector<std::pair<int, int>> expected;

            for (const auto& [from, to] : c.stretches)
                for (auto quarter = (int) std::ceil (from); quarter < to; ++quarter)
                    expected.emplace_back (quarter == c.soundsBeforeTheChangeIsTold ? -1 : quarter,
                                           72 + std::vector<int> { 0, 2, 4, 5, 7, 9, 11, 12 }[(size_t) (quarter % (c.restartsEveryBar ? 4 : 8))]);

            EXPECT_EQ (playTempoMap (style, c.tempoMap, c.stretches, c.restartsEveryBar), expected) << c.name << ", " << style.name;
        }
    }
}

// A host jumps back, and the quarter notes it gives there (counted, as a host
// giving bar and beat is, past meter changes the plug-in never heard) lie a little
// ahead of where the chain has played to, closer than two blocks: its sample
// count, which jumped, says it moved, and the chain goes to the position given,
// its notes on that grid.
TEST (AudioBlockTransportTest, AHostWhoseSampleCountJumpsHasMovedWhateverItsQuarterNotesSay)
{
    RollingPlayHead host;

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    LumivaneAudioProcessor processor;
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, block);
    processor.activateMidiOutput (false);

    juce::AudioBuffer<float> audio (2, block);
    std::vector<double> noteOns; // the host's quarter notes

    for (int i = 0; i < 400; ++i)
    {
        // After about 4.3 quarter notes the host goes back 3 seconds, where it
        // says it is 0.01 quarter notes on from where it played to.
        if (i == 200)
        {
            host.ppq += 0.01;
            host.samples -= 144000;
        }

        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                noteOns.push_back (host.ppq + metadata.samplePosition / rate * 2.0);

        host.ppq += block / rate * 2.0;
        host.samples += block;
    }

    ASSERT_GE (noteOns.size(), 6u);

    for (const auto quarter : noteOns)
        EXPECT_NEAR (quarter, std::round (quarter), 1.0 / rate * 2.0) << quarter;
}

// Bar 21 of the host's tempo map falls half a sample before a sample, and the
// host starts there from a stop (counting in whole samples, it rounds up): the
// downbeat lies less than a sample before the first block's first sample, and is
// played there, at any sample rate and block size. The map: 100 quarter notes a
// minute (nearly) for 8 bars, then 120 (nearly), where 80 quarter notes last a
// whole, odd number of samples, the chain's own count of the downbeat.
TEST (AudioBlockTransportTest, ABeatLessThanASampleBeforeTheFirstBlockIsPlayedAtItsStart)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        // 80 quarter notes at the second tempo: an odd number of samples, whose
        // last 48 end with a fraction that the first 32 complete to a half.
        auto samplesOf80 = std::round (80.0 * 60.0 / 120.0 * rate) + 1.0;

        while (std::fmod (samplesOf80, 2.0) == 0.0 || std::fmod (samplesOf80 * 0.6, 1.0) == 0.0)
            samplesOf80 += 1.0;

        const auto last48 = samplesOf80 * 0.6;
        const auto first32 = std::round (32.0 * 60.0 / 100.0 * rate) + std::fmod (1.5 - std::fmod (last48, 1.0), 1.0);
        const std::vector<FakePlayHead::TempoChange> tempoMap { { 0.0, 32.0 * 60.0 * rate / first32 }, { 32.0, 80.0 * 60.0 * rate / samplesOf80 } };

        for (const auto blockSize : { 1, 64, 113, 512 })
        {
            FakePlayHead playHead;
            playHead.tempoMap = tempoMap;
            playHead.sampleRate = rate;
            LumivaneAudioProcessor processor;
            processor.setPlayHead (&playHead);
            processor.prepareToPlay (rate, blockSize);
            processor.activateMidiOutput (false);
            processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);

            const auto bar21 = playHead.secondsBetween (0.0, 80.0) * rate;
            const auto start = std::ceil (bar21);
            ASSERT_NEAR (start - bar21, 0.5, 1.0e-6) << rate;
            playHead.ppq = playHead.quarterAfter (0.0, start / rate);

            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (audio, midi);
            EXPECT_TRUE (midi.isEmpty());

            playHead.playing = true;
            std::optional<std::pair<int, int>> first; // samples after the start, note

            for (int played = 0; played < rate && ! first.has_value(); played += blockSize)
            {
                midi.clear();
                processor.processBlock (audio, midi);

                for (const auto metadata : midi)
                    if (metadata.getMessage().isNoteOn() && ! first.has_value())
                        first = std::make_pair (played + metadata.samplePosition, metadata.getMessage().getNoteNumber());

                playHead.advance (blockSize, rate);
            }

            EXPECT_EQ (first, std::make_optional (std::make_pair (0, 72))) << rate << " Hz, blocks of " << blockSize;
        }
    }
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
        EXPECT_EQ ((processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f), hostPlays);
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
        EXPECT_EQ (chain().getNumModules(), back ? 1 : 2);
        EXPECT_TRUE ((processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f));
        EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);
        block();
        EXPECT_TRUE (chain().isPlaying());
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
        EXPECT_EQ (chain().getNumModules(), back ? 2 : 3);
        EXPECT_FALSE ((processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f));
        EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);
        block();
        EXPECT_FALSE (chain().isPlaying());
        EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    }

    // Other parameter values still join the history.
    undoManager.beginNewTransaction ("channel");
    setParameter (midiOutputChannel2ParameterId, 1.0f);
    flushParameters();
    EXPECT_EQ (undoManager.getUndoDescription(), "channel");
    undo (true);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterInt&> (*processor.parameters.getParameter (midiOutputChannel2ParameterId)).get(), 0);
}

TEST_F (AudioBlockTest, TheParameterTreeRecordsOnlyValuesThatChanged)
{
    auto& undoManager = processor.undoManager;
    auto& tree = processor.parameters.state;
    // The channel parameters: the assignable ones, host automation, stay out of the history.
    const auto& channel = midiOutputChannel2ParameterId;
    const auto& otherChannel = midiOutputChannel3ParameterId;
    const auto valueInTree = [&tree, &channel] { return (float) tree.getChildWithProperty ("id", channel)["value"]; };
    flushParameters();
    undoManager.clearUndoHistory();

    // Nothing changed: the timer writes nothing and records nothing.
    pumpMessages (250);
    EXPECT_FALSE (undoManager.canUndo());

    // A change reaches the tree as a step, which undo takes back.
    setParameter (channel, 0.75f);
    flushParameters();
    EXPECT_FLOAT_EQ (valueInTree(), 12.0f);
    ASSERT_TRUE (undoManager.canUndo());

    processor.undo();
    EXPECT_NE (valueInTree(), 12.0f);
    EXPECT_NE (processor.parameters.getRawParameterValue (channel)->load(), 12.0f);

    // Values changed together reach the tree in one write, which one undo takes
    // back whole; one kept out of the history is written but not recorded.
    const auto valueOf = [&tree] (const juce::String& id) { return (float) tree.getChildWithProperty ("id", id)["value"]; };
    const auto before = std::make_pair (valueOf (channel), valueOf (otherChannel));
    undoManager.clearUndoHistory();
    undoManager.beginNewTransaction ("values");
    setParameter (channel, 0.25f);
    setParameter (otherChannel, 0.5f);
    playHead.playing = true;
    block();
    flushParameters();
    EXPECT_FLOAT_EQ (valueOf (channel), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (otherChannel), 8.0f);
    EXPECT_GE (valueOf (externalPlayParameterId), 0.5f);

    processor.undo();
    EXPECT_EQ (std::make_pair (valueOf (channel), valueOf (otherChannel)), before);
    EXPECT_GE (valueOf (externalPlayParameterId), 0.5f);
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (AudioBlockTest, ATurnedKnobIsOneRecordWhoseUndoAndRedoMoveItsParameter)
{
    auto& undoManager = processor.undoManager;
    auto& tree = processor.parameters.state;
    const auto valueOf = [&tree] (const juce::String& id) { return (float) tree.getChildWithProperty ("id", id)["value"]; };
    const auto current = [this] (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); };
    const auto& knob = midiOutputChannel2ParameterId;
    const auto& other = midiOutputChannel3ParameterId;
    flushParameters();
    undoManager.clearUndoHistory();
    const auto before = std::make_pair (current (knob), current (other));

    // Written at several runs of the timer, one value after the other joins the
    // record before it, as the framework's records of one entry join.
    undoManager.beginNewTransaction ("knob");

    for (const auto value : { 0.2f, 0.4f, 0.6f })
    {
        setParameter (knob, value);
        flushParameters();
    }

    EXPECT_EQ (undoManager.getNumberOfUnitsTakenUpByStoredCommands(), unitsOfPropertyRecord());

    setParameter (knob, 0.8f);
    setParameter (other, 0.3f);
    flushParameters();
    EXPECT_EQ (undoManager.getNumberOfUnitsTakenUpByStoredCommands(), 2 * unitsOfPropertyRecord());
    const auto after = std::make_pair (current (knob), current (other));

    for (const auto back : { true, false, true })
    {
        undo (back);
        const auto expected = back ? before : after;
        EXPECT_EQ (std::make_pair (current (knob), current (other)), expected) << (back ? "undo" : "redo");
        EXPECT_EQ (std::make_pair (valueOf (knob), valueOf (other)), expected) << (back ? "undo" : "redo");
    }

    // Nothing changed since: the timer records nothing.
    flushParameters();
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_TRUE (undoManager.canRedo());
}

// The editor's play, pause and stop: each sets the chain, the status and the play
// parameter together, and the parameter's own listener then asks for nothing.
TEST_F (AudioBlockTest, TheTransportActionsRaiseNoPlayRequest)
{
    struct Case
    {
        std::function<void (LumivaneAudioProcessor&)> action;
        bool playing;
        int status;
        float parameter;
    };

    const Case cases[] = { { [] (auto& p) { p.playSequence(); }, true, LumivaneAudioProcessor::statusPlaying, 1.0f },
                           { [] (auto& p) { p.pauseSequence(); }, false, LumivaneAudioProcessor::statusPaused, 0.0f },
                           { [] (auto& p) { p.playSequence(); }, true, LumivaneAudioProcessor::statusPlaying, 1.0f },
                           { [] (auto& p) { p.stopSequence(); }, false, LumivaneAudioProcessor::statusStopped, 0.0f } };

    for (const auto& c : cases)
    {
        c.action (processor);
        EXPECT_EQ (chain().isPlaying(), c.playing);
        EXPECT_EQ (processor.playbackStatus.load(), c.status);
        EXPECT_EQ (processor.parameters.getRawParameterValue (externalPlayParameterId)->load(), c.parameter);
        EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);
    }
}

TEST_F (AudioBlockTest, LeavingMidiOutputForgetsTheSavedLinkAndTheEditorsPlace)
{
    chain().setLinkedClient ({ true, 4, 2 });
    processor.currentModuleIndex = 2;
    processor.modulePageOpen = true;
    processor.playSequence();
    block();

    processor.disconnectFromClient();
    const auto linked = chain().getLinkedClient();
    EXPECT_FALSE (linked.linked);
    EXPECT_EQ (linked.id, -1);
    EXPECT_EQ (linked.type, 0);
    EXPECT_EQ (processor.currentModuleIndex, -1);
    EXPECT_FALSE (processor.modulePageOpen);
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (chain().getChainPosition(), 0);
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    EXPECT_EQ (processor.previousDestination.load(), destinationMidiOutput);
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
}
