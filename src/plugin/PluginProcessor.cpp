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
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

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

// The state as the framework's reader takes it from the blob, except that text
// which is not UTF-8 (never what this processor writes) is read as Windows-1252, as
// files are: the framework's parser walks such bytes past the end of the text.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBlobMark = 0x21324356; // the framework's mark of an XML state

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMark)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textSize = juce::jmin (sizeInBytes - 8, length);
    if (juce::CharPointer_UTF8::isValidString (text, textSize))
        return VireonCommon::parseXml (juce::String::fromUTF8 (text, textSize));

    // The framework reads UTF-16 text in place, two bytes at a time, and the host's
    // block need not be aligned for that: the text is copied first.
    const juce::MemoryBlock copy (text, (size_t) textSize);
    const auto decoded = juce::String::createStringFromData (copy.getData(), (int) copy.getSize());
    return VireonCommon::parseXml (decoded);
}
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
    undoHistoryListening = std::make_unique<ChangeListenerRegistration> (undoManager, *this);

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
    // Destroyed on a host's thread, the message thread waits between two messages
    // until every member has gone: the chain's, the modules', the presets' and the
    // parameter tree's timers run there.
    holdMessageThread();
    undoHistoryListening.reset();
    parameterBindings.stopPostLoadRefresh();
    workerPool.removeAllJobs (true, 100);

    // The pool's own destructor kills a thread that has not stopped half a second
    // after it is told to; on a loaded machine an idle one may not have run by then.
    PoolThreads::end (workerPool, workerEndTimeoutMs);
    stopTimer();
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

    // The MIDI file export holds the chain's main lock while it renders: the block
    // lets the host's MIDI pass and leaves the transport, the octave and the chain
    // to the blocks after it, rather than wait for the render to end.
    if (chain.isRenderingOffline())
    {
        chain.passHostMidi (midi);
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

    followHostTransport (getPlayHead(), numSamples);

    rememberLastNoteOn (midi);

    if (currentDestination == destinationMidiOutput)
    {
        chain.processBlock (midi, numSamples, true);
    }
    else
    {
        if (isLinked() && midi.getNumEvents() > 0)
            forwardMidiToSibling (midi);

        chain.passHostMidi (midi);
    }

    parameterBindings.adjustAfterChainEdits();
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
    // changes module 0's type at once, on the message thread.
    const auto followsNotes = sequencerManager.withModule (
        0, [] (MidiModule& first) { return first.progression.style == ModulatorProgressionStyle::everyNote; });

    if (followsNotes.value_or (false))
        communicationManager.sendMidiBuffer (midi);
}

void LumivaneAudioProcessor::followHostTransport (juce::AudioPlayHead* host, int numSamples)
{
    const auto position = host != nullptr ? host->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // Some hosts send their position only when it changes (LV2 hosts with
    // time:Position, through JUCE's wrapper): a block without one starts where
    // the previous block led, so the next position given is measured against
    // where the host has played to, not against one many blocks old.
    if (! position.hasValue())
    {
        assumeHostPlayedOn();
        lastBlockPlayedSamples = hostWasPlaying ? numSamples : 0;
        return;
    }

    // A tempo of zero or less is no tempo.
    std::optional<double> bpm;
    std::optional<juce::AudioPlayHead::TimeSignature> signature;

    if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0 && std::isfinite (*hostBpm))
        bpm = *hostBpm;

    if (const auto hostSignature = position->getTimeSignature();
        hostSignature.hasValue() && hostSignature->numerator > 0 && hostSignature->denominator > 0)
        signature = *hostSignature;

    const auto timing = sequencerManager.followHostTiming (bpm, signature);
    const auto noteControlActive = timing.noteControlActive;

    const auto hostSample = position->getTimeInSamples();
    auto ppq = position->getPpqPosition();

    if (! ppq.hasValue() && hostSample.hasValue())
        ppq = positionOfHostSample (*hostSample);

    if (! ppq.hasValue())
    {
        assumeHostPlayedOn();
    }
    else if (! noteControlActive)
    {
        const auto now = *ppq;
        const auto previous = lastPpqPosition.load();
        auto jumped = false;

        if (timing.bpm > 0.0)
        {
            const auto distance = std::nearbyint (std::abs (now - previous) * 60.0 / timing.bpm * sampleRate);
            jumped = distance > 2.0 * blockSize;
        }

        // The chain has played the previous block since it started there: it is
        // moved from where that block led, so that it lands on the host's grid.
        if (takeRaisedFlag (repositionRequested))
            sequencerManager.moveToHostPosition (now);
        else if (now < previous || jumped || (! hostWasPlaying && ! approximatelyEqualPositions (now, previous)))
            sequencerManager.transportPositionMoved (previous + quarterNotesIn (lastBlockPlayedSamples), now);

        lastPpqPosition.store (now, std::memory_order_release);

        if (hostSample.hasValue())
            lastHostSamplePosition = *hostSample;
        else if (lastHostSamplePosition.has_value())
            *lastHostSamplePosition += lastBlockPlayedSamples;
    }

    const auto hostPlaying = position->getIsPlaying();

    if (hostPlaying != hostWasPlaying && ! noteControlActive)
    {
        const auto syncing = sequencerManager.getPlaybackSyncing();

        if (syncing != PitchSequencerManager::none)
        {
            // A play-switch request still waiting for a block with a position is
            // older than the host's start or stop, which it would otherwise undo.
            startRequested = false;
            stopRequested = false;

            if (hostPlaying)
                startFromHost();
            else if (syncing == PitchSequencerManager::stopAndReset)
                stopSequence();
            else
                pauseSequence();
        }

        hostWasPlaying = hostPlaying;
    }

    lastBlockPlayedSamples = hostWasPlaying ? numSamples : 0;

    servePlayRequests();
}

void LumivaneAudioProcessor::assumeHostPlayedOn()
{
    lastPpqPosition = lastPpqPosition.load() + quarterNotesIn (lastBlockPlayedSamples);

    if (lastHostSamplePosition.has_value())
        *lastHostSamplePosition += lastBlockPlayedSamples;
}

juce::Optional<double> LumivaneAudioProcessor::positionOfHostSample (juce::int64 hostSample) const
{
    const auto bpm = sequencerManager.getTempo();

    if (bpm <= 0.0 || sampleRate <= 0.0)
        return {};

    // With no earlier sample position to measure from, the host has played at
    // this tempo from its start.
    if (! lastHostSamplePosition.has_value())
        return quarterNotesIn (hostSample);

    return lastPpqPosition.load() + quarterNotesIn (hostSample - *lastHostSamplePosition);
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
    if (takeRaisedFlag (startRequested) && playbackStatus != statusPlaying)
        startFromHost();

    if (takeRaisedFlag (stopRequested) && playbackStatus == statusPlaying)
    {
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

    // The status first: the play parameter's listener then finds nothing to ask for.
    playbackStatus = statusPlaying;
    setPlayParameter (true);

    if (isLinked())
        sendPlaybackStatus (statusPlaying);
}

void LumivaneAudioProcessor::pauseSequence()
{
    sequencerManager.pauseChain();
    playbackStatus = statusPaused;
    setPlayParameter (false);

    if (isLinked())
        sendPlaybackStatus (statusPaused);
}

void LumivaneAudioProcessor::stopSequence()
{
    sequencerManager.stopChain();
    playbackStatus = statusStopped;
    setPlayParameter (false);

    if (isLinked())
        sendPlaybackStatus (statusStopped);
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

//==============================================================================
// Host parameters

void LumivaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == externalPlayParameterId)
    {
        const auto on = newValue >= 0.5f;
        const auto notPlaying = playbackStatus != statusPlaying;

        if (on == notPlaying)
        {
            if (on)
                startRequested = true;
            else
                stopRequested = true;
        }

        return;
    }

    const auto destination = currentDestination.load();

    if (destination < destinationMidiOutput || destination > destinationKelpfold)
        return;

    const auto slotIndex = ParameterBindings::slotForParameterId (parameterID);

    if (slotIndex < 0)
        return;

    const auto slot = parameterBindings.getAssignment (slotIndex);

    if (! slot.active)
        return;

    auto& chain = sequencerManager;

    // A value the setting already shows (a host sending back what it saved) is not
    // applied again: that could only lose what the parameter's steps cannot show,
    // or repeat a setting's side effects (a stage locked, a rhythm respread).
    if (slot.sequencerIndex.has_value())
    {
        const auto index = *slot.sequencerIndex;
        const auto product = (MidiModule::DestinationProduct) (destination - 1);
        const auto applied = chain.withModule (index, [&] (MidiModule& module)
        {
            const auto shown = [&] { return inParameterSteps (slotIndex, module.getParameterValue (slot.destinationId, product).value_or (notANumber)); };

            if (shown() != newValue)
                module.applyParameterChange (slot.destinationId, newValue, product);

            followedValues[(size_t) slotIndex] = shown();
        });

        if (applied && isLinked() && index == 0)
        {
            instructionSendPending = true;
            throttledSend();
        }

        return;
    }

    const auto id = slot.destinationId;

    if (id == 0)
    {
        if (isLinked())
            return;

        // The chain's main lock may be held by an undo that is setting this very
        // parameter: the next audio block applies the octave instead.
        const auto octave = juce::jlimit (0, 8, (int) (newValue * 8.0f + 0.5f));
        requestedOctave = octave;
        followedValues[(size_t) slotIndex] = inParameterSteps (slotIndex, (float) octave / 8.0f);
        return;
    }

    if (inParameterSteps (slotIndex, globalSettingValue (id).value_or (notANumber)) != newValue)
    {
        if (id == 1)
        {
            chain.setSlideTimeFromParameter (juce::jlimit (0.0, 5.0, (double) newValue * 5.0));
            slideSendPending = true;
            throttledSend();
        }
        else if (id >= 2 && id <= 8)
        {
            chain.setLooperReverseFromParameter (id - 2, newValue < 0.4f   ? VireonReverseSetting::reverseReverse
                                                        : newValue > 0.6f ? VireonReverseSetting::reverseForward
                                                                          : VireonReverseSetting::reverseAuto);
            reverseSendPending = true;
            throttledSend();
        }
    }

    followedValues[(size_t) slotIndex] = inParameterSteps (slotIndex, globalSettingValue (id).value_or (notANumber));
}

float LumivaneAudioProcessor::inParameterSteps (int slot, float value) const
{
    if (auto* parameter = getAssignableParameter (slot); parameter != nullptr && ! std::isnan (value))
        return parameter->convertTo0to1 (parameter->convertFrom0to1 (value));

    return value;
}

std::optional<float> LumivaneAudioProcessor::globalSettingValue (int destinationId)
{
    if (destinationId == 1)
        return (float) juce::jlimit (0.0, 1.0, sequencerManager.getSlideTime() / 5.0);

    if (destinationId >= 2 && destinationId <= 8)
    {
        switch (sequencerManager.getLooperReverse()[(size_t) (destinationId - 2)])
        {
            case VireonReverseSetting::reverseReverse: return 0.0f;
            case VireonReverseSetting::reverseForward: return 1.0f;
            default: return 0.5f;
        }
    }

    return std::nullopt;
}

std::optional<float> LumivaneAudioProcessor::boundSettingValue (int slot, const AssignmentSlot& binding)
{
    const auto destination = currentDestination.load();

    if (! binding.active || destination < destinationMidiOutput || destination > destinationKelpfold)
        return std::nullopt;

    std::optional<float> value;

    if (binding.sequencerIndex.has_value())
    {
        const auto product = (MidiModule::DestinationProduct) (destination - 1);
        sequencerManager.withModule (*binding.sequencerIndex, [&] (MidiModule& module)
                                     { value = module.getParameterValue (binding.destinationId, product); });
    }
    else if (binding.destinationId == 0)
    {
        if (isLinked())
            return std::nullopt;

        const auto requested = requestedOctave.load();
        const auto octave = requested >= 0 ? requested : sequencerManager.getPitchSettings().octave;
        value = (float) juce::jlimit (0, 8, octave) / 8.0f;
    }
    else
    {
        value = globalSettingValue (binding.destinationId);
    }

    if (! value.has_value())
        return std::nullopt;

    return inParameterSteps (slot, *value);
}

void LumivaneAudioProcessor::followBoundSettings()
{
    const auto bindings = parameterBindings.getAssignments();

    for (int slot = 0; slot < numAssignableSlots; ++slot)
    {
        auto* parameter = getAssignableParameter (slot);
        const auto value = boundSettingValue (slot, bindings[(size_t) slot]);

        if (parameter == nullptr || ! value.has_value() || followedValues[(size_t) slot].exchange (*value) == *value)
            continue;

        // The parameter's listener then finds the setting showing this value and
        // leaves it as it is.
        if (static_cast<juce::AudioProcessorParameter*> (parameter)->getValue() != *value)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (*value);
            parameter->endChangeGesture();
        }
    }
}

void LumivaneAudioProcessor::forgetFollowedValues()
{
    for (auto& value : followedValues)
        value = notANumber;
}

void LumivaneAudioProcessor::throttledSend()
{
    const auto now = juce::Time::currentTimeMillis();

    if (! parameterSendDone || now - lastParameterSendTime >= sendThrottleMs)
        sendUpdatedSettingsUnderParameterControl();

    startTimer (sendThrottleMs);
}

void LumivaneAudioProcessor::timerCallback()
{
    sendUpdatedSettingsUnderParameterControl();
    stopTimer();
}

void LumivaneAudioProcessor::sendUpdatedSettingsUnderParameterControl()
{
    if (! isLinked())
        return;

    const auto stamp = [this]
    {
        lastParameterSendTime = juce::Time::currentTimeMillis();
        parameterSendDone = true;
    };

    if (instructionSendPending.exchange (false))
    {
        sendModuleInstruction();
        stamp();
    }

    if (slideSendPending.exchange (false))
    {
        communicationManager.sendSlideSetting (true, sequencerManager.getSlideTime());
        stamp();
    }

    if (reverseSendPending.exchange (false))
    {
        sendLooperDirections();
        stamp();
    }
}

void LumivaneAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &undoManager)
        return;

    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));

    // Every edit, undo and redo, load and restore changes the history.
    followBoundSettings();
}

//==============================================================================
// Parameter assignments

void LumivaneAudioProcessor::notifyParameterNamesChanged()
{
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

void LumivaneAudioProcessor::setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name)
{
    forgetFollowedValues();
    parameterBindings.setNewParameterOption (slot, sequencerIndex, destinationId, name);
}

void LumivaneAudioProcessor::disableParameterOption (int slot)
{
    forgetFollowedValues();
    parameterBindings.disableParameterOption (slot);
}

void LumivaneAudioProcessor::storeParameterAssignments (juce::XmlElement* parent)
{
    parameterBindings.storeParameterAssignments (parent);
}

void LumivaneAudioProcessor::loadParameterAssignments (const juce::XmlElement* parent, bool undoable)
{
    // A load never lands in the middle of an audio block; it is read before the
    // block lock is taken and the names are set after it is released.
    const auto loaded = ParameterBindings::readAssignments (parent);
    ParameterBindings::ActiveSlots wereActive {};
    forgetFollowedValues();

    {
        const juce::ScopedLock block (blockLock);
        wereActive = parameterBindings.writeAssignments (loaded, undoable);
    }

    parameterBindings.showLoadedAssignments (wereActive, loaded);
}

LumivaneAudioProcessor::AssignableParameter* LumivaneAudioProcessor::getAssignableParameter (int slot) const
{
    return parameterBindings.getAssignableParameter (slot);
}

//==============================================================================
// Saved state

void LumivaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from threads of their own while blocks run: nothing here takes the
    // chain's main lock for longer than a copy of a few values.
    const auto xml = parameters.copyCurrentState().createXml();

    if (xml == nullptr)
        return;

    if (currentDestination != destinationNone)
    {
        auto* global = xml->createNewChildElement (globalChildElementName);
        global->setAttribute (VireonCommon::XML_ID_ATTR, saveStateCurrentDestination);
        global->setAttribute (VireonCommon::XML_VALUE_ATTR, currentDestination.load());
        storeParameterAssignments (xml.get());
        sequencerManager.writeToXml (xml.get());
    }

    copyXmlToBinary (*xml, destData);
}

void LumivaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool LumivaneAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto root = readStateBlob (data, sizeInBytes);

    if (root == nullptr)
        return false;

    restoreState (*root);
    return true;
}

void LumivaneAudioProcessor::restoreState (const juce::XmlElement& root)
{
    // What sounds belongs to the state replaced, whatever the new one's destination.
    sequencerManager.endEverySoundingNote();

    if (root.getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        // The play switch keeps its current value: a state saved while playing
        // must not start playback.
        juce::XmlElement restored (root.getTagName());

        for (const auto* child : root.getChildWithTagNameIterator ("PARAM"))
        {
            auto* copy = restored.createNewChildElement ("PARAM");
            *copy = *child;

            if (child->getStringAttribute ("id") == externalPlayParameterId && playParameter != nullptr)
                copy->setAttribute ("value", playParameter->get() ? 1.0 : 0.0);
        }

        const auto restoredTree = juce::ValueTree::fromXml (restored);
        parameters.takeValuesOf (restoredTree);

        // The tree is replaced under its own lock alone (the framework reconnects
        // every parameter to its entry there); the history, whose records name the
        // entries replaced, is cleared right after under the main lock.
        parameters.replaceStateLocked (restoredTree);
        sequencerManager.withUndoHistory ([&] { undoManager.clearUndoHistory(); });
    }

    for (const auto* global : root.getChildIterator())
    {
        if (! global->getTagName().equalsIgnoreCase (globalChildElementName)
            || global->getStringAttribute (VireonCommon::XML_ID_ATTR) != saveStateCurrentDestination)
            continue;

        const auto destination = global->getStringAttribute (VireonCommon::XML_VALUE_ATTR).getIntValue();

        if (destination < destinationNone || destination > destinationKelpfold)
            return;

        currentDestination = destination;
    }

    if (currentDestination != destinationNone)
        sequencerManager.readFromXml (sequencerManager.prepareChain (&root), false);

    loadParameterAssignments (&root, false);

    if (const auto linked = sequencerManager.getLinkedClient(); ! isLinked() && linked.linked)
    {
        savedClientId = linked.id;
        communicationManager.startDiscoveringClients (savedClientId);
        reconnectPending = true;
        reconnectNoticeFlag = true;
        reconnectWaitSamples = 0;
    }

    if (currentDestination == destinationMidiOutput)
        activateMidiOutput (true);

    if (currentDestination != destinationNone)
        stateRestoredFlag = true;
}

//==============================================================================
// The link

bool LumivaneAudioProcessor::isLinked() const
{
    return communicationManager.isConnected();
}

void LumivaneAudioProcessor::sendModuleInstruction()
{
    auto type = 0;
    ModulatorProgression progression;
    juce::MemoryBlock record;

    // Not the main lock: a host parameter change sends this, and the main lock
    // comes before the locks held while a parameter value is set.
    sequencerManager.withModule (0, [&] (MidiModule& first, PitchSequencerManager::SequencerType firstType)
    {
        type = (int) firstType;
        progression = first.progression;
        record = first.serializeData();
    });

    communicationManager.sendInstruction (modulatorAddress0, 0, type, progression, record);
}

void LumivaneAudioProcessor::sendLooperDirections()
{
    static_assert (VireonMessage::numLoopers == PitchSequencerManager::numLoopers);
    communicationManager.sendLooperDirections (sequencerManager.getLooperReverse());
}

void LumivaneAudioProcessor::sendPlaybackStatus (int status)
{
    communicationManager.sendPlaybackState ((VireonMessage::PlaybackMessage::PlaybackStatus) status);
}

void LumivaneAudioProcessor::sendPendingChainSettings()
{
    auto& chain = sequencerManager;

    if (chain.sendModulePending.exchange (false))
        sendModuleInstruction();

    if (chain.sendQuantizationPending.exchange (false))
    {
        // Sent from the set itself, under the lock its edits take: a copy would
        // allocate on the audio thread, and the send never waits.
        chain.withQuantizerPitches ([this] (const juce::Array<int>& pitches)
                                    { communicationManager.sendQuantizationSetting (true, pitches); });
    }

    if (chain.sendReversePending.exchange (false))
        sendLooperDirections();

    if (chain.sendSlidePending.exchange (false))
        communicationManager.sendSlideSetting (true, chain.getSlideTime());
}

//==============================================================================
// Update check and installer download

void LumivaneAudioProcessor::checkForUpdate() { updateChecker.checkForUpdate(); }
void LumivaneAudioProcessor::startDownloadingUpdate (std::function<void (bool)> onChosen)
{
    updateChecker.startDownloadingUpdate (std::move (onChosen));
}
void LumivaneAudioProcessor::downloadUpdate (const juce::File& folder, const juce::URL& address) { updateChecker.downloadUpdate (folder, address); }
