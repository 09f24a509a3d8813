#include "plugin/PluginProcessor.h"

#include "common/Approximately.h"
#include "common/PoolThreads.h"
#include "common/RaisedFlag.h"
#include "common/VireonCommon.h"
#include "plugin/HostNotices.h"
#include "plugin/MidiFileWriter.h"
#include "plugin/PluginIds.h"

#include <cmath>
#include <limits>

namespace
{
// Installed once by the plug-in target, read by every instance.
std::atomic<LumivaneAudioProcessor::EditorFactory> editorFactory { nullptr };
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
    // What was learned of the host's transport starts afresh.
    hostFollower.prepare (newSampleRate, maximumExpectedSamplesPerBlock);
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

    const auto heldBefore = hostFollower.holds();
    followHostTransport (getPlayHead(), numSamples);

    // The chain stood still while the host played on or moved, bypassed: it goes
    // where the host is now, also when the host gives no position in this block.
    if (leavesBypass && ! Approximately::equal (bypassedAt, lastPpqPosition.load()) && ! chain.getPlaybackNoteControl().active)
        chain.moveToHostPosition (lastPpqPosition.load());

    // Served whether or not the host gave a position: some hosts give one only
    // when it changes.
    servePlayRequests();

    rememberLastNoteOn (midi);

    if (currentDestination == destinationMidiOutput)
    {
        // While the host plays backwards the chain holds where it is: what it
        // sounds ends as the host turns, and the host's MIDI passes.
        if (hostFollower.holds())
        {
            if (! heldBefore)
                chain.endEverySoundingNote();

            chain.passHostMidi (midi, numSamples);
            hostFollower.chainWrapped (false);
        }
        else
        {
            playChain (midi, numSamples);
        }

        followChainTransport();

        if (! hostFollower.hostPlays() && chain.isPlaying())
            hostFollower.placeWhenHostStarts();
    }
    else
    {
        plannedWrap.reset();
        hostFollower.chainWrapped (false);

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
        plannedWrap.reset();
        hostFollower.chainWrapped (false);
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
    {
        const HostNotices::Notice notice;
        playParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }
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
    {
        const HostNotices::Notice notice;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }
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
    const HostNotices::Notice notice;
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
