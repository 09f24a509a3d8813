#include "plugin/PluginProcessor.h"

#include "common/PoolThreads.h"
#include "common/RaisedFlag.h"
#include "common/VireonCommon.h"
#include "plugin/MidiFileWriter.h"
#include "plugin/PluginIds.h"

#include <cmath>
#include <limits>

namespace
{
// Installed once by the plug-in target, read by every instance.
std::atomic<LumivaneAudioProcessor::EditorFactory> editorFactory { nullptr };

// Equal within the smallest normal double, or within the double epsilon scaled by
// the larger magnitude; values that are not finite are equal only when identical.
bool approximatelyEqualPositions (double a, double b)
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference < std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
// Hosts count their musical position in ticks (Ardour 7: 1920 a quarter note)
// and round it to one: a position this close to the chain's says nothing more.
constexpr double hostPositionRounding = 1.0 / 1920.0;
} // namespace

//==============================================================================
LumivaneAudioProcessor::LumivaneAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      parameters (*this, &undoManager, parameterIdentifier, createParameterLayout()),
      parameterBindings (parameters, undoManager, sequencerManager,
                         { [this] { notifyParameterNamesChanged(); }, [this] { followBoundSettings(); } })
{
    forgetFollowedValues();

    sequencerManager.setUndoManager (&undoManager);

    // Without blocks (no audio device, a host that stopped calling) the message thread
    // makes the chain's edits, and the bindings follow them as after a block's.
    sequencerManager.onEditsAppliedWithoutBlock = [this] { parameterBindings.adjustAfterChainEdits(); };
    undoHistoryListening = std::make_unique<ChangeListenerRegistration> (undoHistory, *this);

    // The link keeps its shared files beside the product's own.
    communicationManager.ipcManager.setApplicationDataFolder (FileManager::getApplicationDataFolder());

    presets.link.isLinked = [this] { return communicationManager.isConnected(); };
    presets.link.requestSiblingSettings = [this] (Presets::SiblingReplyHandler handler)
    { communicationManager.requestClientSettings (std::move (handler)); };
    presets.link.sendPresetLoad = [this] (const juce::String& name, const juce::String& siblingXml)
    { communicationManager.sendPresetLoad (name, siblingXml); };

    const juce::String channelIds[] { midiOutputChannel1ParameterId, midiOutputChannel2ParameterId,
                                      midiOutputChannel3ParameterId, midiOutputChannel4ParameterId };

    for (size_t i = 0; i < 4; ++i)
        outputChannelParameters[i] = dynamic_cast<juce::AudioParameterInt*> (parameters.getParameter (channelIds[i]));

    for (const auto& id : channelIds)
        parameters.addParameterListener (id, this);

    // Host automation stays out of the undo history, as the host keeps its own: an
    // undo step of a host change would only move the setting to wherever the
    // parameter stood before, and steps of the parameters' following the editor
    // would come between the editor's own.
    for (const auto& id : assignableParameterIds)
    {
        parameters.addParameterListener (id, this);
        parameters.keepOutOfUndoHistory (id);
    }

    playParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (externalPlayParameterId));
    parameters.addParameterListener (externalPlayParameterId, this);
    parameters.keepOutOfUndoHistory (externalPlayParameterId);

    applySavedDefaults();
    parameters.setChain (sequencerManager);
}

void LumivaneAudioProcessor::applySavedDefaults()
{
    if (auto config = fileManager.getUserDataConfig())
    {
        const auto defaults = FileManager::readSavedDefaults (*config);
        sequencerManager.applyPlaybackNoteControlDefaults (defaults.noteControl);

        if (defaults.transportSyncing.has_value())
            sequencerManager.updatePlaybackSyncing ((PitchSequencerManager::PlaybackSyncing) *defaults.transportSyncing, true);
    }

    if (auto config = fileManager.getUserDataConfig())
        windowScale = FileManager::readSavedDefaults (*config).windowScale;
}

LumivaneAudioProcessor::~LumivaneAudioProcessor()
{
    // A host may destroy the processor on a thread of its own while the message
    // thread runs, or while the message thread waits for that thread (a host whose
    // UI thread joins the worker that unloads, with an editor open so that the UI
    // thread is the message thread). So nothing here waits for the message thread:
    // first every callback the message thread may make into the processor is taken
    // back (each waits only for a call already under way), the processor's own and
    // those whose members go before what they use (the bindings' passes and notices
    // use the processor, the parameter tree's writes the chain, the folder chooser's
    // answer the worker pool); the chain, the modules, the presets and the file
    // manager's chooser end theirs as they go.
    sendThrottle.end();
    sequencerManager.endEditsWithoutBlock();
    undoHistoryListening.reset();
    parameterBindings.endMessageThreadCallbacks();
    parameters.endValueWrites();
    updateChecker.closeFolderChooser();
    workerPool.removeAllJobs (true, 100);

    // The pool's own destructor kills a thread that has not stopped half a second
    // after it is told to; on a loaded machine an idle one may not have run by then.
    PoolThreads::end (workerPool, workerEndTimeoutMs);
}

juce::AudioProcessor::BusesProperties LumivaneAudioProcessor::makeBusesProperties()
{
    // The Audio Unit adaptor sets the wrapper type before it builds the processor;
    // as an Audio Unit the plug-in has no audio buses at all.
    if (juce::PluginHostType::getPluginLoadedAs() == wrapperType_AudioUnit)
        return {};

    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), false)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), false);
}

ParameterTreeState::Parameters LumivaneAudioProcessor::createParameterLayout()
{
    ParameterTreeState::Parameters layout;

    layout.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { externalPlayParameterId, 1 }, "PLAY", false));

    for (int i = 0; i < numAssignableParameters; ++i)
        layout.push_back (std::make_unique<AssignableParameter> (ParameterBindings::getInactiveName (i),
                                                                 juce::ParameterID { assignableParameterIds[(size_t) i], 1 },
                                                                 "Assignable Parameter " + juce::String (i + 1),
                                                                 0.0f, 1.0f, 0.5f));

    const auto notAutomatable = juce::AudioParameterIntAttributes().withAutomatable (false);
    layout.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel1ParameterId, 1 },
                                                                 "MIDI Channel - Output 1", 1, 16, 1, notAutomatable));
    layout.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel2ParameterId, 1 },
                                                                 "MIDI Channel - Output 2", 0, 16, 0, notAutomatable));
    layout.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel3ParameterId, 1 },
                                                                 "MIDI Channel - Output 3", 0, 16, 0, notAutomatable));
    layout.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel4ParameterId, 1 },
                                                                 "MIDI Channel - Output 4", 0, 16, 0, notAutomatable));
    layout.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { max4LiveToggleTransport, 1 },
                                                                  "M4L TOGGLE TRANSPORT", false,
                                                                  juce::AudioParameterBoolAttributes().withAutomatable (false)));
    return layout;
}

//==============================================================================
const juce::String LumivaneAudioProcessor::getName() const { return "Lumivane"; }

void LumivaneAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // The host's samples are counted at the new rate.
    if (newSampleRate != sampleRate)
        hostTempoTrail.reset();

    sampleRate = newSampleRate;
    blockSize = maximumExpectedSamplesPerBlock;
    sequencerManager.prepare (newSampleRate, maximumExpectedSamplesPerBlock);

    if (prepared)
        return;

    communicationManager.ipcManager.ownProductType = productKelpfold;
    communicationManager.setOnConnectionLost ([this] { connectionLostFlag = true; });
    communicationManager.role = CommunicationManager::connectingRole;
    communicationManager.setStateResponseCallback ([this] (const VireonMessage::StateResponseMessage& reply)
                                                   {
                                                       auto copy = std::make_unique<VireonMessage::StateResponseMessage> (reply);
                                                       const juce::ScopedLock lock (stateResponseLock);
                                                       lastStateResponse = std::move (copy);
                                                   });
    prepared = true;

    updateChecker.queueCheck();
}

void LumivaneAudioProcessor::releaseResources() {}

double LumivaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LumivaneAudioProcessor::acceptsMidi() const { return true; }
bool LumivaneAudioProcessor::producesMidi() const { return true; }
bool LumivaneAudioProcessor::isMidiEffect() const { return false; }

void LumivaneAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory = factory;
}

juce::AudioProcessorEditor* LumivaneAudioProcessor::createEditor()
{
    // The editor built next shows the state as it is now; a restore that comes
    // while it is built stays raised for the editor to take.
    stateRestoredFlag.exchange (false);

    if (const auto factory = editorFactory.load())
        if (auto* editor = factory (*this))
            return editor;

    return new juce::GenericAudioProcessorEditor (*this);
}

bool LumivaneAudioProcessor::hasEditor() const { return true; }

int LumivaneAudioProcessor::getNumPrograms() { return 1; }
int LumivaneAudioProcessor::getCurrentProgram() { return 0; }
void LumivaneAudioProcessor::setCurrentProgram (int) {}
const juce::String LumivaneAudioProcessor::getProgramName (int) { return {}; }
void LumivaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool LumivaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isLayoutSupportedFor (wrapperType, layouts);
}

bool LumivaneAudioProcessor::isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts)
{
    if (wrapper == wrapperType_Standalone)
        return true;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (wrapper == wrapperType_AudioUnit)
        return input.isDisabled() && output.isDisabled();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}

std::optional<VireonMessage::StateResponseMessage> LumivaneAudioProcessor::getLastStateResponse() const
{
    const juce::ScopedLock lock (stateResponseLock);

    if (lastStateResponse == nullptr)
        return std::nullopt;

    return *lastStateResponse;
}

bool LumivaneAudioProcessor::handOverStateResponse()
{
    auto reply = getLastStateResponse();

    if (! reply.has_value())
        return false;

    sequencerManager.setActiveLooperCount (reply->finalValue);

    // Moved in, so that nothing is allocated while module 0 is locked.
    auto block = std::move (reply->pairs[0].block);
    sequencerManager.withModule (0, [&block] (MidiModule& first) { first.deserializeAndUpdateState (std::move (block)); });
    return true;
}

bool LumivaneAudioProcessor::undo()
{
    forgetFollowedValues();
    return sequencerManager.withUndoHistory ([this]
    {
        const juce::ScopedLock tree (parameters.getTreeLock());
        return undoManager.undo();
    });
}

bool LumivaneAudioProcessor::redo()
{
    forgetFollowedValues();
    return sequencerManager.withUndoHistory ([this]
    {
        const juce::ScopedLock tree (parameters.getTreeLock());
        return undoManager.redo();
    });
}

LumivaneAudioProcessor::UndoState LumivaneAudioProcessor::getUndoState()
{
    return sequencerManager.withUndoHistory ([this]
    {
        return UndoState { undoManager.canUndo(), undoManager.canRedo(), undoManager.getUndoDescription(),
                           undoManager.getRedoDescription() };
    });
}

juce::String LumivaneAudioProcessor::exportTrackName (int bars)
{
    return "Lumivane - " + juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

std::optional<juce::File> LumivaneAudioProcessor::exportMidiFile (int bars)
{
    auto& chain = sequencerManager;

    if (bars < 1 || playbackStatus == statusPlaying || chain.isPlaying() || currentDestination != destinationMidiOutput
        || ! chain.isMidiOutputActive())
        return std::nullopt;

    const auto info = chain.getPlaybackInfo();
    const MidiFileWriter::Timing timing { info.bpm, info.sampleRate, info.timeSignatureNumerator, info.timeSignatureDenominator };

    if (! timing.isValid())
        return std::nullopt;

    const auto events = chain.renderOffline (bars, 256, &blockLock);

    // Started by a note just before the render, the chain was not rendered.
    if (events.isEmpty() && chain.isPlaying())
        return std::nullopt;

    // Asked only now: a block during the render leaves the chain alone.
    repositionRequested = true;

    const auto file = MidiFileWriter::writeTemporaryFile (MidiFileWriter::makeTrack (events, timing, exportTrackName (bars)));

    if (file == juce::File())
        return std::nullopt;

    return file;
}

bool LumivaneAudioProcessor::saveSyncingDefaults()
{
    const auto settings = sequencerManager.getPlaybackSettings();
    auto config = fileManager.getUserDataConfig();

    if (config == nullptr)
        return false;

    FileManager::writeSyncingDefaults (*config, (int) settings.syncing, settings.noteControl);
    return fileManager.writeUserDataConfig (config.get());
}

bool LumivaneAudioProcessor::clearSyncingDefaults()
{
    auto config = fileManager.getUserDataConfig();

    if (config == nullptr)
        return false;

    FileManager::removeSyncingDefaults (*config);
    return fileManager.writeUserDataConfig (config.get());
}

//==============================================================================
// The audio block

void LumivaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedLock block (blockLock);
    const auto numSamples = buffer.getNumSamples();
    auto& chain = sequencerManager;
    const auto leavesBypass = std::exchange (bypassed, false);

    // The MIDI file export holds the chain's main lock while it renders: the block
    // lets the host's MIDI pass and leaves the transport, the octave and the chain
    // to the blocks after it, rather than wait for the render to end.
    if (chain.isRenderingOffline())
    {
        chain.passHostMidi (midi, numSamples);
        return;
    }

    // The flags are read before they are taken: an exchange fences, and it is rarely
    // needed in a block.
    if (const auto octave = requestedOctave.load (std::memory_order_relaxed) >= 0 ? requestedOctave.exchange (-1) : -1; octave >= 0)
    {
        chain.setOctave (octave);
        octaveChangedFlag = true;
    }

    serveReconnection (numSamples);

    if (isLinked())
        sendPendingChainSettings();

    const auto heldBefore = hostPlaysBackwards;
    followHostTransport (getPlayHead(), numSamples);

    // The chain stood still while the host played on or moved, bypassed: it goes
    // where the host is now, also when the host gives no position in this block.
    if (leavesBypass && ! approximatelyEqualPositions (bypassedAt, lastPpqPosition.load()) && ! chain.getPlaybackNoteControl().active)
        chain.moveToHostPosition (lastPpqPosition.load());

    // Served whether or not the host gave a position: some hosts give one only
    // when it changes.
    servePlayRequests();

    rememberLastNoteOn (midi);

    if (currentDestination == destinationMidiOutput)
    {
        // While the host plays backwards the chain holds where it is: what it
        // sounds ends as the host turns, and the host's MIDI passes.
        if (hostPlaysBackwards)
        {
            if (! heldBefore)
                chain.endEverySoundingNote();

            chain.passHostMidi (midi, numSamples);
        }
        else
        {
            playChain (midi, numSamples);
        }

        followChainTransport();

        if (! hostPlays && chain.isPlaying())
            chainAwayFromHost = true;
    }
    else
    {
        if (isLinked() && midi.getNumEvents() > 0)
            forwardMidiToSibling (midi);

        chain.passHostMidi (midi, numSamples);
    }

    parameterBindings.adjustAfterChainEdits();
}

void LumivaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedLock block (blockLock);
    auto& chain = sequencerManager;

    // While the host bypasses the plug-in the chain plays no part: what it sounds
    // ends at once, and the host's MIDI passes unchanged, its notes followed, so
    // that a key pressed meanwhile still ends when it is let go. The export holds
    // the chain's main lock while it renders, and ends the notes itself.
    const auto entersBypass = ! std::exchange (bypassed, true);

    if (entersBypass && ! chain.isRenderingOffline())
        chain.endEverySoundingNote();

    // The host's transport and the play switch are followed as ever, so that where
    // the host is, and whether it plays, is known when the bypass ends; the chain
    // itself stands still at the position of the first bypassed block until then.
    if (! chain.isRenderingOffline())
    {
        followHostTransport (getPlayHead(), buffer.getNumSamples());
        servePlayRequests();

        if (entersBypass)
            bypassedAt = lastPpqPosition.load();
    }

    chain.passHostMidi (midi, buffer.getNumSamples());
    parameterBindings.adjustAfterChainEdits();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void LumivaneAudioProcessor::serveReconnection (int numSamples)
{
    if (reconnectPending)
    {
        if (isLinked())
        {
            reconnectPending = false;
            reconnectNoticeFlag = false;

            if (communicationManager.ipcManager.clientId == savedClientId)
            {
                sendInitialStateToClient();
                reinitialiseEditorFlag = true;
            }
        }
        else if ((double) reconnectWaitSamples >= sampleRate * 10.0)
        {
            reconnectNoticeFlag = false;
        }

        // Saturates rather than overflowing while the watch stays armed.
        reconnectWaitSamples = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(),
                                                 (juce::int64) reconnectWaitSamples + numSamples);
    }
}

void LumivaneAudioProcessor::forwardMidiToSibling (const juce::MidiBuffer& midi)
{
    // With a sibling the chain does not run here: while module 0 advances on
    // incoming notes, the host's MIDI goes to the sibling as it came. The editor
    // changes module 0's type at once, on the message thread, and may hold the
    // module list while it builds its editor: the block then goes by what it last
    // found.
    sequencerManager.tryWithModule (0, [this] (const MidiModule* first)
    { siblingModuleFollowsNotes = first != nullptr && first->progression.style == ModulatorProgressionStyle::everyNote; });

    if (siblingModuleFollowsNotes)
        communicationManager.sendMidiBuffer (midi);
}

void LumivaneAudioProcessor::followHostTransport (juce::AudioPlayHead* host, int numSamples)
{
    const auto position = host != nullptr ? host->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // How far the previous block played, at the tempo in effect then.
    const auto playedOn = quarterNotesIn (lastBlockPlayedSamples);
    const auto bpmPlayed = sequencerManager.getTempo();
    const auto speedPlayed = hostSpeed.speed();

    // The chain is where the host led it and it played on since, unless only the
    // host's resolution tells the two apart: the chain's own count is then the
    // finer one.
    chainPlayedTo += playedOn;

    if (const auto hostLedTo = lastPpqPosition.load() + playedOn; ! (std::abs (chainPlayedTo - hostLedTo) <= hostResolution.quarterNotes()))
    {
        chainPlayedTo = hostLedTo;
        rampOwed = 0.0;
    }

    // Where the host's sample count stands, as it led there: a host that gives it
    // and moves it otherwise has moved, whatever its musical position says (which
    // a jump past meter changes never heard may leave near where the chain is).
    // Where the chain wrapped at the end of the host's loop, the host's count is
    // measured from where it stood before: a host that wrapped too moved it back
    // as it confirms the wrap, one that did not played on from there.
    const auto wrappedAtLoopEnd = std::exchange (chainWrappedAtLoopEnd, false);

    if (wrappedAtLoopEnd && ! lastHostSample.has_value())
        lastHostSample = std::exchange (hostSampleBeforeWrap, std::nullopt);

    const auto hostSampleBefore = lastHostSample;

    if (lastHostSample.has_value())
        *lastHostSample += lastBlockPlayedSamples;

    const auto givenSample = position.hasValue() ? position->getTimeInSamples() : decltype (position->getTimeInSamples())();
    const auto sampleMoved = givenSample.hasValue() && lastHostSample.has_value() && std::abs ((juce::int64) *givenSample - *lastHostSample) > 1;

    // A host playing at another speed than its tempo's (varispeed) moves its
    // sample count by that speed times each block, and its position with it: its
    // count grew as far as its position did, within the tick it cuts that to. A
    // count grown by two blocks or more (a period dropped) is still a move.
    const auto grewWithPosition = [&, playedOn] (double now, double previous)
    {
        if (! sampleMoved || ! hostSampleBefore.has_value() || ! (playedOn > 0.0) || ! (bpmPlayed > 0.0))
            return false;

        const auto grew = (double) ((juce::int64) *givenSample - *hostSampleBefore);
        const auto positionGrew = (now - previous) * 60.0 / bpmPlayed * sampleRate * speedPlayed;
        return grew > 0.0 && grew < 2.0 * lastBlockPlayedSamples && std::abs (grew - positionGrew) <= hostPositionRounding * 60.0 / bpmPlayed * sampleRate + 1.0;
    };

    if (givenSample.hasValue())
        lastHostSample = (juce::int64) *givenSample;

    const auto wrappedFromEnd = wrappedAtLoopEnd && hostLoop.isKnown() ? std::optional (hostLoop.start() + hostLoop.length()) : std::nullopt;

    // The chain wrapped where the host's loop was to end, and the host played on
    // past that end instead (it left its loop, or its loop is longer now). The
    // chain struck the loop's first stage on the host's beat there: that note
    // sounds on, whole, and the chain moves on by the loop's length to where it
    // would have been, taking no step it passed again, its count its own (finer
    // than the host's ticks). The step at that end thus plays the loop's first
    // stage once, not its own: cutting it to strike the due one late would be a
    // click and a late beat.
    const auto playsOnPastLoopEnd = [wrappedFromEnd, playedOn] (double hostAt)
    { return wrappedFromEnd.has_value() && hostAt > *wrappedFromEnd && hostAt - *wrappedFromEnd <= playedOn + hostPositionRounding; };

    const auto undoWrap = [this]
    {
        const auto wrappedTo = chainPlayedTo;
        chainPlayedTo += hostLoop.length();
        sequencerManager.transportPositionMoved (wrappedTo, chainPlayedTo, PitchSequencerManager::Sounding::keeps);
        hostLoop.forget();
    };

    previousBlockSamples = std::exchange (blockSamples, numSamples);
    const auto sampleGivenBefore = std::exchange (givenSampleBefore, givenSample.hasValue() ? std::optional ((juce::int64) *givenSample)
                                                                                            : std::nullopt);

    // Some hosts send their position only when it changes (LV2 hosts with
    // time:Position, through JUCE's wrapper): a block without one starts where
    // the previous block led, so the next position given is measured against
    // where the host has played to, not against one many blocks old.
    if (! position.hasValue())
    {
        lastPpqPosition = lastPpqPosition.load() + playedOn;

        // The chain wrapped where the host's loop ends, and the host, which gives
        // its position only where it moves, gave none: it has left its loop and
        // played on past the end, where the chain goes back to.
        if (wrappedFromEnd.has_value())
        {
            lastPpqPosition = lastPpqPosition.load() + hostLoop.length();
            undoWrap();
        }

        lastBlockPlayedSamples = hostPlays && ! hostPlaysBackwards ? numSamples : 0;
        return;
    }

    // A tempo of zero or less is no tempo.
    std::optional<double> bpm;
    std::optional<juce::AudioPlayHead::TimeSignature> signature;

    if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0 && std::isfinite (*hostBpm))
        bpm = *hostBpm;

    // A host playing at another speed than its tempo's that does not say so (a
    // VST3 host's varispeed): the chain plays at its tempo times that speed.
    if (const auto hostQuarters = position->getPpqPosition();
        bpm.has_value() && hostQuarters.hasValue() && givenSample.hasValue() && hostWasPlaying && position->getIsPlaying())
        *bpm *= hostSpeed.heard (*hostQuarters, (int64_t) *givenSample, *bpm, lastBlockPlayedSamples, sampleRate);
    else
        hostSpeed.reset();

    // A speed newly heard from exact positions: the chain played the block before
    // at the old one, and the host's position says to the sample where it is.
    const auto speedHeardExactly = hostSpeed.speed() != speedPlayed && hostSpeed.isExact();

    if (const auto hostSignature = position->getTimeSignature();
        hostSignature.hasValue() && hostSignature->numerator > 0 && hostSignature->denominator > 0)
        signature = *hostSignature;

    const auto timing = sequencerManager.followHostTiming (bpm, signature);
    const auto noteControlActive = timing.noteControlActive;
    const auto hostPlaying = position->getIsPlaying();

    // A loop is heard only while the chain follows the host playing on.
    if (noteControlActive || ! hostPlaying)
        hostLoop.forget();

    auto ppq = position->getPpqPosition();

    if (! ppq.hasValue())
        if (const auto hostSample = position->getTimeInSamples(); hostSample.hasValue() && timing.bpm > 0.0 && sampleRate > 0.0)
            ppq = hostTempoTrail.quarterNotesAt (*hostSample, timing.bpm, sampleRate);

    if (! ppq.hasValue() || noteControlActive)
        hostPlaysBackwards = false;

    if (! ppq.hasValue())
    {
        lastPpqPosition = lastPpqPosition.load() + playedOn;
    }
    else if (! noteControlActive)
    {
        const auto now = *ppq;
        const auto previous = lastPpqPosition.load();
        auto jumped = false;
        auto playsAtOtherSpeed = false;
        hostResolution.heardPosition (now);

        // Back by no more than the host's resolution is no move back: a block
        // shorter than a tick may start at a position rounded down below the one
        // before, rounded up, and a jittering position may fall back a little, from
        // where it jittered to or from where the chain counted.
        const auto wentBack = now < std::min (previous, chainPlayedTo) - hostResolution.quarterNotes();

        // A tempo moving by a little every block (a thousandth of itself at most, as
        // a host's continuous ramp does, not a map's steps) is a ramp: the host
        // played the block before at the mean of the tempos at its ends, which the
        // chain, playing it at the first, fell short of by half their difference.
        // A host whose position is exact shows whether it did (another holds each
        // block's tempo through the block): its position is followed instead.
        const auto tempoStep = timing.bpm - bpmPlayed;
        const auto ramps = timing.tempoChanged && bpmPlayed > 0.0 && std::abs (tempoStep) <= 0.001 * bpmPlayed;
        const auto exactHost = hostResolution.isExact();
        const auto rampShare = ramps && hostWasPlaying ? playedOn * tempoStep / (2.0 * bpmPlayed) : 0.0;
        const auto rampPlayed = exactHost ? 0.0 : rampShare;

        // A host playing backwards (its transport at a negative speed, which a VST3
        // host does not tell) is back by up to two blocks' worth at every block,
        // its sample count too: the chain holds where it is, sounding nothing, and
        // goes where the host is once it plays forward again. A jump back further
        // is a move, a loop's wrap; less than a quarter of a block, a host's jitter;
        // a start a little behind where the host stood, its latency played first.
        const auto aQuarterBlock = 0.25 * juce::jmax (1, previousBlockSamples);
        const auto backSamples = timing.bpm > 0.0 ? (previous - now) * 60.0 / timing.bpm * sampleRate : 0.0;
        const auto sampleCountWentBack = ! givenSample.hasValue() || ! sampleGivenBefore.has_value()
                                         || (double) (*sampleGivenBefore - (juce::int64) *givenSample) >= aQuarterBlock;
        const auto playsBackwards = (! hostPlaying || hostWasPlaying || hostPlaysBackwards) && wentBack && backSamples >= aQuarterBlock
                                    && backSamples <= 2.0 * blockSize + 1.0 && sampleCountWentBack;
        const auto leavesBackwardPlay = std::exchange (hostPlaysBackwards, playsBackwards) && ! playsBackwards;

        if (timing.bpm > 0.0)
        {
            // How far the host moved, in samples at the faster of the tempos it
            // played the block before at (a step inside it is heard only now): a
            // tempo that fell by half or more inside a block is no jump.
            const auto distance = std::nearbyint (std::abs (now - previous) * 60.0 / juce::jmax (timing.bpm, bpmPlayed) * sampleRate);
            // A host confirming the chain's wrap at its loop's end (within the ticks
            // the loop's length was measured to) has not moved.
            // The chain played the samples past its wrap at the tempo at the loop's
            // end; the host played them at its start's, which it gives now: a loop
            // over a tempo change or inside a ramp has the host that much further
            // on, which the chain makes up as the host confirms.
            const auto wrapTempoShift = wrappedFromEnd.has_value() && bpmPlayed > 0.0 && sampleRate > 0.0
                                            ? samplesPastChainWrap / sampleRate * (timing.bpm - bpmPlayed) / 60.0
                                            : 0.0;
            const auto confirmsWrap = wrappedFromEnd.has_value() && std::abs (now - chainPlayedTo - wrapTempoShift) <= 2.0 * hostPositionRounding;

            if (confirmsWrap && wrapTempoShift != 0.0)
                chainPlayedTo += wrapTempoShift - sequencerManager.catchUpWithHost (chainPlayedTo, chainPlayedTo + wrapTempoShift);

            playsAtOtherSpeed = hostWasPlaying && hostPlaying && ! confirmsWrap && grewWithPosition (now, previous);
            jumped = distance > 2.0 * blockSize
                     || (sampleMoved && ! confirmsWrap && ! playsAtOtherSpeed && hostWasPlaying && std::abs (now - chainPlayedTo) > hostPositionRounding);
        }

        // A host whose tempo stepped inside the block before, where it gave no
        // position, played that block partly at each tempo; the chain played it at
        // the old one. A host that places its position finer than any grid of ticks
        // (an LV2 host's bar and beat, narrowed by where it played on to) tells
        // block by block more finely where it is: from the step until it stands or
        // moves, its position is followed to the half sample, and is news, not
        // jitter.
        if (timing.tempoChanged && ! ramps && hostWasPlaying && hostPlaying && hostResolution.isFinerThanAnyTick())
            followsHostAfterStep = true;

        followsHostAfterStep = followsHostAfterStep && hostPlaying && ! wentBack && ! jumped && ! sampleMoved && ! wrappedAtLoopEnd && ! playsAtOtherSpeed;

        // Where the host plays on at a steady tempo, or ramps, how far its position
        // strays from where it led itself tells how finely it places it.
        const auto afterJump = std::exchange (jumpedWhilePlaying, false);

        if (hostWasPlaying && hostPlaying && ! wentBack && ! jumped && ! playsAtOtherSpeed && ! sampleMoved && ! wrappedAtLoopEnd
            && ! afterJump && ! followsHostAfterStep && (ramps || ! timing.tempoChanged))
        {
            // Under a ramp an exact host led itself to one of two places, as it held
            // each block's tempo or ramped inside it: it strayed from the nearer.
            const auto ledTo = previous + playedOn;
            hostResolution.heardPlayingOn (std::abs (now - ledTo - rampShare) < std::abs (now - ledTo) ? ledTo + rampShare : ledTo, now);
        }

        // The chain is moved from where it has played to, so that it lands on the
        // host's grid: a host's position rounded to its ticks would leave it that
        // rounding off the beat.
        auto movedToHost = true;
        auto catchUpShortBy = 0.0;
        const auto playedOnPastLoopEnd = ! wentBack && playsOnPastLoopEnd (now);

        // When the host wins: where it moved (a jump, a locate, a loop's wrap: the
        // branches above) the chain follows at once; where it plays on, the chain
        // keeps its own, finer count while the host's position lies within the
        // host's resolution of it (its ticks, or its jitter), and follows the host
        // beyond (its earlier position was read in the wrong unit, or it drifts).
        // Where the host's tempo stepped somewhere in the previous block, which the
        // chain played at the old tempo throughout, or it plays at another speed,
        // its position is news finer than its resolution, down to one of Ardour's
        // ticks; an exact host's, or one finer than any tick from such a step on, to
        // the half sample (under a ramp too, whatever it played inside its blocks).
        // Following, the chain's notes are kept whole (the last branch but one
        // below).
        const auto halfSample = sampleRate > 0.0 ? 0.5 * timing.bpm / (60.0 * sampleRate) : 0.0;
        const auto followWithin = speedHeardExactly || followsHostAfterStep || (exactHost && (timing.tempoChanged || playsAtOtherSpeed))
                                      ? halfSample
                                  : (timing.tempoChanged && ! ramps) || playsAtOtherSpeed ? hostPositionRounding
                                                                                          : hostResolution.quarterNotes();

        // A chain that played by its own clock while the host stood, or that the
        // host's stop returned to its start, is put where the host starts, so that
        // its steps fall on the host's beats whatever an earlier play left.
        const auto startsAwayFromHost = hostPlaying && ! hostWasPlaying && chainAwayFromHost;

        if (playsBackwards)
        {
            hostLoop.forget();
            movedToHost = false;
        }
        else if (takeRaisedFlag (repositionRequested) || startsAwayFromHost || leavesBackwardPlay)
        {
            sequencerManager.moveToHostPosition (now);
            hostLoop.forget();
            chainAwayFromHost = false;
        }
        else if (playedOnPastLoopEnd)
        {
            undoWrap();
            movedToHost = false;
        }
        else if (wentBack || jumped || (! hostWasPlaying && ! approximatelyEqualPositions (now, previous)))
        {
            sequencerManager.transportPositionMoved (chainPlayedTo, now);
            jumpedWhilePlaying = hostWasPlaying && hostPlaying;

            // A jump back while the host plays on may be its loop's wrap: the loop's
            // start, which the block before passed, is played at once (HostLoop says
            // when).
            if (hostWasPlaying && hostPlaying && wentBack && playedOn > 0.0 && timing.bpm > 0.0)
            {
                const auto tempoRatio = bpmPlayed > 0.0 ? timing.bpm / bpmPlayed : 1.0;

                if (const auto passed = hostLoop.heardWrap (now, chainPlayedTo, playedOn, tempoRatio, sampleMoved); passed > 0.0)
                    sequencerManager.takeStepsPassedWithin (passed * 60.0 / timing.bpm * sampleRate + 1.0);

                // A loop ending on the grid yet inside a step of the chain cuts that
                // step, as one ending off the grid does.
                if (hostLoop.isKnown() && ! sequencerManager.everyStepEndsAt (hostLoop.start() + hostLoop.length()))
                    hostLoop.wrapOnlyWhereHeard();
            }
            else
            {
                hostLoop.forget();
            }
        }
        else if (hostWasPlaying && std::abs (now - chainPlayedTo - rampPlayed) > followWithin)
        {
            catchUpShortBy = sequencerManager.catchUpWithHost (chainPlayedTo, now);
        }
        else
        {
            movedToHost = false;

            // A ramp's share, which the host played and the chain did not, is the
            // host's beat whatever its resolution; the chain moves by whole
            // samples, and owes what falls short of one.
            rampOwed += rampPlayed;

            if (const auto owedSamples = std::abs (rampOwed) * 60.0 / timing.bpm * sampleRate; owedSamples >= 0.5)
            {
                const auto shortBy = sequencerManager.catchUpWithHost (chainPlayedTo, chainPlayedTo + rampOwed);
                chainPlayedTo += rampOwed - shortBy;
                rampOwed = shortBy;
            }
        }

        if (movedToHost)
            rampOwed = 0.0;

        // The chain moves by whole samples: where it fell short of the host by less
        // than one, it stands that much behind, to be caught up with later.
        if (movedToHost)
            chainPlayedTo = now - catchUpShortBy;

        lastPpqPosition.store (now, std::memory_order_release);
    }
    else
    {
        // Note control plays the chain, but where the host is is still kept: a
        // host that gives its position only when it changes may give none for a
        // long time once control is switched off, and its next move is measured
        // from here.
        lastPpqPosition.store (*ppq, std::memory_order_release);
    }

    // A loop the host gives is known before it wraps (a loop is followed only while
    // the host plays on, the chain following it).
    std::optional<std::pair<double, double>> loopGiven;

    if (hostPlaying && ! noteControlActive && position->getIsLooping())
        if (const auto points = position->getLoopPoints(); points.hasValue())
            loopGiven = std::pair (points->ppqStart, points->ppqEnd);

    hostLoop.hostGives (loopGiven);

    // A host that stops is followed even when its start was not (note control
    // played the chain then, and a restored state has switched it off since):
    // the stop is newer than the switch or the note that started the chain.
    const auto hostStopped = hostPlays && ! hostPlaying;
    hostPlays = hostPlaying;

    if ((hostPlaying != hostWasPlaying || hostStopped) && ! noteControlActive)
    {
        const auto syncing = sequencerManager.getPlaybackSyncing();

        if (syncing != PitchSequencerManager::none)
        {
            // A play-switch change still waiting for the block is older than the
            // host's start or stop, which it would otherwise undo.
            playRequests.clear();

            if (hostPlaying)
                startFromHost();
            else if (syncing == PitchSequencerManager::stopAndReset)
            {
                stopSequence();
                chainAwayFromHost = true;
            }
            else
            {
                pauseSequence();
            }
        }

        hostWasPlaying = hostPlaying;
    }

    lastBlockPlayedSamples = hostPlays && ! hostPlaysBackwards ? numSamples : 0;
}

void LumivaneAudioProcessor::playChain (juce::MidiBuffer& midi, int numSamples)
{
    auto& chain = sequencerManager;
    const auto length = quarterNotesIn (numSamples);
    const auto end = hostLoop.isKnown() && hostPlays && ! chain.getPlaybackNoteControl().active ? hostLoop.endWithin (chainPlayedTo, length)
                                                                                                : std::nullopt;

    if (! end.has_value())
    {
        chain.processBlock (midi, numSamples, true);
        return;
    }

    // The host wraps at the loop's end, where the chain wraps too, to the loop's
    // start moved by what lies between the end and the sample the chain wraps at;
    // the host's next position is then measured from the loop's start, as it
    // counts. The chain wraps early rather than late: its own count, in whole
    // samples and rescaled to every tempo the host changed to, may have the step at
    // the end up to two samples before the processor's (a step it started there
    // would be cut at once, and the loop's first struck again).
    // An end within a sample of the block's edge is the host's to wrap at there.
    const auto samplesToEnd = *end / length * numSamples;
    const auto offset = (int) std::ceil (samplesToEnd - 2.0);

    if (offset < 1 || samplesToEnd > numSamples - 1.0)
    {
        chain.processBlock (midi, numSamples, true);
        return;
    }

    const auto loopStart = hostLoop.start() + ((double) offset - samplesToEnd) / numSamples * length;

    if (chain.processBlock (midi, numSamples, PitchSequencerManager::HostWrap { offset, loopStart }))
    {
        chainPlayedTo -= hostLoop.length();
        lastPpqPosition = lastPpqPosition.load() - hostLoop.length();
        chainWrappedAtLoopEnd = true;
        samplesPastChainWrap = numSamples - offset;

        // The host's sample count wraps with it, by what the loop lasts, or plays
        // on where the host left its loop: the next block tells which.
        hostSampleBeforeWrap = std::exchange (lastHostSample, std::nullopt);
    }
}

double LumivaneAudioProcessor::quarterNotesIn (juce::int64 samples) const
{
    const auto bpm = sequencerManager.getTempo();
    return samples != 0 && bpm > 0.0 && sampleRate > 0.0 ? (double) samples / sampleRate * bpm / 60.0 : 0.0;
}

void LumivaneAudioProcessor::startFromHost()
{
    playSequence();
}

void LumivaneAudioProcessor::servePlayRequests()
{
    const auto start = [this]
    {
        if (playbackStatus != statusPlaying)
            startFromHost();
    };

    switch (playRequests.take())
    {
        case PlaySwitchRequests::none: break;
        case PlaySwitchRequests::start: start(); break;
        case PlaySwitchRequests::stop: serveStopRequest(); break;
        case PlaySwitchRequests::startThenStop:
            start();
            serveStopRequest();
            break;
        case PlaySwitchRequests::stopThenStart:
            serveStopRequest();
            start();
            break;
    }
}

void LumivaneAudioProcessor::serveStopRequest()
{
    if (playbackStatus != statusPlaying)
        return;

    const auto control = sequencerManager.getPlaybackNoteControl();

    if (control.active)
    {
        if (control.pauseOnStop)
            pauseSequence();
        else
            stopSequence();
    }
    else
    {
        const auto syncing = sequencerManager.getPlaybackSyncing();

        if (syncing == PitchSequencerManager::stopAndReset)
            stopSequence();
        else if (syncing == PitchSequencerManager::pause)
            pauseSequence();
    }
}

void LumivaneAudioProcessor::rememberLastNoteOn (const juce::MidiBuffer& midi)
{
    const juce::uint8* found = nullptr;
    auto foundSize = 0;
    auto foundPosition = 0;

    // Read from the buffer's storage: the framework's iterator is not inlined, and
    // the block's every event passes here.
    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int samplePosition)
    {
        if (numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0 && samplePosition >= foundPosition)
        {
            found = data;
            foundSize = numBytes;
            foundPosition = samplePosition;
        }

        return true;
    });

    if (found == nullptr)
        return;

    sequencerManager.noteLastNoteOn (found, foundSize, foundPosition);
}

void LumivaneAudioProcessor::loadPreset (juce::String name, juce::String chainText, std::optional<juce::String> siblingText)
{
    // The sibling's part goes at once, as the user chose it.
    if (siblingText.has_value())
        presets.sendSiblingPreset (name, *siblingText);

    // Parsed, its modules built and made ready, the chain's tree entries and the
    // bindings read, all with no lock taken. Under the block lock (so that it lands
    // between two audio blocks) and the main lock the load then only puts them in
    // place, as one undoable step; what it replaces is deleted, and the bound
    // parameters renamed, once the locks are released.
    const auto preset = juce::XmlDocument (chainText).getDocumentElement();

    if (preset == nullptr)
        return;

    auto chain = sequencerManager.prepareChain (preset.get());
    const auto assignments = ParameterBindings::readAssignments (preset.get());
    auto assignmentRecord = std::make_unique<ParameterBindings::LoadRecord>();
    ParameterBindings::ActiveSlots wereActive {};
    const auto stopsChain = currentDestination == destinationMidiOutput;
    forgetFollowedValues();

    {
        const juce::ScopedLock block (blockLock);
        presetPending = true;

        sequencerManager.withUndoHistory ([&]
        {
            undoManager.beginNewTransaction ("preset load");

            // A preset's chain starts stopped, and the transport says so: the
            // status first, so that the play switch's listener asks for nothing.
            if (stopsChain)
            {
                sequencerManager.stopChain();
                playbackStatus = statusStopped;
            }

            // The chain forgets the edits it noticed before the load, which concern
            // the chain it replaced: left pending they would move or clear the
            // preset's own bindings.
            sequencerManager.readFromXml (std::move (chain), true);
            wereActive = parameterBindings.writeAssignments (assignments, true, std::move (assignmentRecord));
        });

        presetPending = false;
    }

    // The host hears of the play switch with no lock held.
    if (stopsChain)
        setPlayParameter (false);

    parameterBindings.showLoadedAssignments (wereActive, assignments);

    if (isLinked())
        sendInitialStateToClient();
}

//==============================================================================
// Destinations and transport

void LumivaneAudioProcessor::setPlayParameter (bool on)
{
    if (playParameter != nullptr)
        playParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void LumivaneAudioProcessor::playSequence()
{
    sequencerManager.playSequence (false);
    showTransport (statusPlaying);
}

void LumivaneAudioProcessor::pauseSequence()
{
    sequencerManager.pauseChain();
    showTransport (statusPaused);
}

void LumivaneAudioProcessor::stopSequence()
{
    sequencerManager.stopChain();
    showTransport (statusStopped);
}

void LumivaneAudioProcessor::showTransport (int status)
{
    // The status first: the play parameter's listener then finds nothing to ask for.
    playbackStatus = status;
    setPlayParameter (status == statusPlaying);

    if (isLinked())
        sendPlaybackStatus (status);
}

void LumivaneAudioProcessor::followChainTransport()
{
    // The chain started or stopped itself (note control, a loop that stops): the
    // transport says so, so that the play switch, the host and the editor stop or
    // start it again from there.
    using Change = PitchSequencerManager::OwnTransportChange;

    switch (sequencerManager.takeOwnTransportChange())
    {
        case Change::none: break;
        case Change::started: showTransport (statusPlaying); break;
        case Change::paused: showTransport (statusPaused); break;
        case Change::stopped: showTransport (statusStopped); break;
    }
}

void LumivaneAudioProcessor::activateMidiOutput (bool keepChain)
{
    auto& chain = sequencerManager;

    if (communicationManager.ipcManager.discovering)
        communicationManager.ipcManager.stopDiscovering();

    const auto keep = chain.getNumModules() > 0 && (keepChain || previousDestination == destinationMidiOutput);
    chain.endEverySoundingNote();

    if (! keep)
    {
        for (int slot = 0; slot < numAssignableSlots; ++slot)
            disableParameterOption (slot);

        chain.resetForDestination (true);
        chain.withUndoHistory ([this] { undoManager.clearUndoHistory(); });
    }

    chain.startMidiOutput (outputChannelParameters);
    currentDestination = destinationMidiOutput;

    // Chosen in the editor (a restore keeps its chain): a change of the state the
    // emptied history does not report.
    if (! keepChain)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void LumivaneAudioProcessor::connectedToClient (CurrentDestination destination)
{
    auto& chain = sequencerManager;
    chain.endEverySoundingNote();

    if (previousDestination == destinationMidiOutput)
        chain.clearSequencers();

    if (chain.getNumModules() == 0)
    {
        for (int slot = 0; slot < numAssignableSlots; ++slot)
            disableParameterOption (slot);

        chain.resetForDestination (false);
        chain.withUndoHistory ([this] { undoManager.clearUndoHistory(); });
    }

    currentDestination = destination;
    chain.prepareForSibling();
    chain.setLinkedClient ({ true, communicationManager.ipcManager.clientId, destination == destinationKelpfold ? 3 : 2 });

    sendInitialStateToClient();
    playSequence();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void LumivaneAudioProcessor::sendInitialStateToClient()
{
    if (! isLinked())
        return;

    auto& chain = sequencerManager;
    sendModuleInstruction();

    // Sent from the set itself, under the lock its edits take: the send never waits.
    chain.withQuantizerPitches ([this] (const juce::Array<int>& pitches)
                                { communicationManager.sendQuantizationSetting (true, pitches); });
    communicationManager.sendSlideSetting (true, chain.getSlideTime());
    sendLooperDirections();
    communicationManager.sendPlaybackSyncingState ((VireonMessage::PlaybackSyncMessage::PlaybackSyncType) chain.getPlaybackSyncing());
}

void LumivaneAudioProcessor::disconnectFromClient()
{
    if (communicationManager.isConnected())
        communicationManager.disconnect();

    sequencerManager.stopChain();
    playbackStatus = statusStopped;
    previousDestination = currentDestination.load();
    currentDestination = destinationNone;

    // No reconnection is attempted to a sibling the user left, and the next
    // destination starts on the home view.
    sequencerManager.setLinkedClient ({});
    currentModuleIndex = -1;
    modulePageOpen = false;
}
