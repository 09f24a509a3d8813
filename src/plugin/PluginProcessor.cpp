#include "plugin/PluginProcessor.h"

#include "common/Const.h"
#include "common/VireonCommon.h"
#include "plugin/FileChooserService.h"
#include "plugin/PluginIds.h"

#include <cmath>

namespace
{
const juce::Identifier assignmentChildType { "ParameterAssignment" };

juce::String inactiveName (int slot) { return "Assignable (" + juce::String (slot + 1) + ")"; }

int slotForParameterId (const juce::String& id)
{
    for (int i = 0; i < numAssignableParameters; ++i)
        if (assignableParameterIds[(size_t) i] == id)
            return i;

    return -1;
}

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
    const auto decoded = juce::CharPointer_UTF8::isValidString (text, textSize) ? juce::String::fromUTF8 (text, textSize)
                                                                               : juce::String::createStringFromData (text, textSize);
    return VireonCommon::parseXml (decoded);
}
} // namespace

//==============================================================================
LumivaneAudioProcessor::LumivaneAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      parameters (*this, &undoManager, parameterIdentifier, createParameterLayout())
{
    sequencerManager.undoManager = &undoManager;
    undoManager.addChangeListener (this);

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

    assignmentTree.addListener (this);

    for (const auto& slot : parameterAssignments)
    {
        juce::ValueTree child (assignmentChildType);
        child.setProperty (activeProperty, slot.active, nullptr);
        child.setProperty (sequencerIndexProperty, slot.sequencerIndex.value_or (-1), nullptr);
        child.setProperty (destinationIdProperty, slot.destinationId, nullptr);
        assignmentTree.appendChild (child, nullptr);
    }

    for (const auto& id : channelIds)
        parameters.addParameterListener (id, this);

    for (const auto& id : assignableParameterIds)
        parameters.addParameterListener (id, this);

    playParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (externalPlayParameterId));
    parameters.addParameterListener (externalPlayParameterId, this);
    parameters.keepOutOfUndoHistory (externalPlayParameterId);

    versionCheckAddress = getUpdateServiceHost() + "/api/version?product=2&platform=mac";
    applySavedDefaults();
    parameters.setUndoHistoryLock (sequencerManager.getMainLock());
}

void LumivaneAudioProcessor::applySavedDefaults()
{
    if (auto config = fileManager.getUserDataConfig())
    {
        // An element without a value reads as 0, or off.
        const auto readInt = [&config] (const juce::String& key, std::optional<int>& target)
        {
            if (const auto* element = FileManager::findSetting (*config, key))
                target = element->getStringAttribute (FileManager::valueAttribute).getIntValue();
        };

        const auto readBool = [&config] (const juce::String& key, bool& target)
        {
            if (const auto* element = FileManager::findSetting (*config, key))
                target = element->getBoolAttribute (FileManager::valueAttribute);
        };

        const auto readNote = [&readInt] (const juce::String& key, std::optional<int>& target)
        {
            std::optional<int> stored;
            readInt (key, stored);

            if (stored.has_value())
                target = *stored >= 0 ? stored : std::nullopt;
        };

        auto control = sequencerManager.playbackNoteControl;
        readBool (FileManager::midiControlActiveKey, control.active);
        readNote (FileManager::midiControlStartKey, control.startNote);
        readNote (FileManager::midiControlStopKey, control.stopNote);
        readBool (FileManager::midiControlLatchingKey, control.latching);
        readNote (FileManager::midiControlCcKey, control.controlCc);
        readBool (FileManager::midiControlPauseOnStopKey, control.pauseOnStop);
        sequencerManager.applyPlaybackNoteControlDefaults (control);

        std::optional<int> syncing;
        readInt (FileManager::transportSyncingKey, syncing);

        if (syncing.has_value() && *syncing >= 0 && *syncing <= 2)
            sequencerManager.playbackSyncing = *syncing;
    }

    if (auto config = fileManager.getUserDataConfig())
        if (const auto* element = FileManager::findSetting (*config, FileManager::windowSizeKey))
            windowScale = element->getDoubleAttribute (FileManager::valueAttribute);
}

LumivaneAudioProcessor::~LumivaneAudioProcessor()
{
    postLoadRefresh.stop();
    workerPool.removeAllJobs (true, 100);
    stopTimer();
    undoManager.removeChangeListener (this);
    assignmentTree.removeListener (this);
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

juce::AudioProcessorValueTreeState::ParameterLayout LumivaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { externalPlayParameterId, 1 }, "PLAY", false));

    for (int i = 0; i < numAssignableParameters; ++i)
        layout.add (std::make_unique<AssignableParameter> (inactiveName (i),
                                                           juce::ParameterID { assignableParameterIds[(size_t) i], 1 },
                                                           "Assignable Parameter " + juce::String (i + 1),
                                                           0.0f, 1.0f, 0.5f));

    const auto notAutomatable = juce::AudioParameterIntAttributes().withAutomatable (false);
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel1ParameterId, 1 },
                                                           "MIDI Channel - Output 1", 1, 16, 1, notAutomatable));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel2ParameterId, 1 },
                                                           "MIDI Channel - Output 2", 0, 16, 0, notAutomatable));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel3ParameterId, 1 },
                                                           "MIDI Channel - Output 3", 0, 16, 0, notAutomatable));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { midiOutputChannel4ParameterId, 1 },
                                                           "MIDI Channel - Output 4", 0, 16, 0, notAutomatable));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { max4LiveToggleTransport, 1 },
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
    sequencerManager.playbackInfo.sampleRate = newSampleRate;
    sequencerManager.playbackInfo.blockSize = maximumExpectedSamplesPerBlock;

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

    // "none" as the update host turns the check off (the headless host, for one).
    if (getUpdateServiceHost() != "none")
        workerPool.addJob ([this] { checkForUpdate(); });
}

void LumivaneAudioProcessor::releaseResources() {}

double LumivaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LumivaneAudioProcessor::acceptsMidi() const { return true; }
bool LumivaneAudioProcessor::producesMidi() const { return true; }
bool LumivaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LumivaneAudioProcessor::createEditor()
{
    stateRestoredFlag = false;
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

LumivaneAudioProcessor::AssignableParameter* LumivaneAudioProcessor::getAssignableParameter (int slot) const
{
    if (slot < 0 || slot >= numAssignableSlots)
        return nullptr;

    return dynamic_cast<AssignableParameter*> (parameters.getParameter (assignableParameterIds[(size_t) slot]));
}

//==============================================================================
// The audio block

void LumivaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedLock block (blockLock);
    const auto numSamples = buffer.getNumSamples();
    auto& chain = sequencerManager;

    if (presetPending && currentDestination == destinationMidiOutput)
    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.chainPosition = 0;
        chain.playing = false;

        for (auto* entry : chain.chain)
            entry->module->stop();
    }

    if (const auto octave = requestedOctave.exchange (-1); octave >= 0)
    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.playbackInfo.octave = octave;
        octaveChangedFlag = true;
    }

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

    if (isLinked())
        sendPendingChainSettings();

    followHostTransport (getPlayHead(), numSamples);

    rememberLastNoteOn (midi);

    if (currentDestination == destinationMidiOutput)
    {
        chain.processBlock (midi, numSamples, true);
    }
    else if (isLinked() && midi.getNumEvents() > 0)
    {
        // With a sibling the chain does not run here: while module 0 advances on
        // incoming notes, the host's MIDI goes to the sibling as it came. The
        // editor changes module 0's type at once, on the message thread.
        auto followsNotes = false;

        {
            const juce::ScopedLock list (chain.getModuleListLock());

            if (const auto* first = chain.chain[0])
            {
                const juce::ScopedLock sl (first->module->getLock());
                followsNotes = first->module->progression.style == ModulatorProgressionStyle::everyNote;
            }
        }

        if (followsNotes)
            communicationManager.sendMidiBuffer (midi);
    }

    applyPendingPreset();
    adjustAssignmentsAfterChainEdits();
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
        lastPpqPosition += quarterNotesIn (lastBlockPlayedSamples);
        lastBlockPlayedSamples = hostWasPlaying ? numSamples : 0;
        return;
    }

    auto& info = sequencerManager.playbackInfo;
    auto noteControlActive = false;

    {
        // Edits on other threads read and write the playback record and the note
        // control under the chain's main lock.
        const juce::ScopedLock main (sequencerManager.getMainLock());
        noteControlActive = sequencerManager.playbackNoteControl.active;

        // A tempo of zero or less is no tempo.
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm))
            info.bpm = *bpm;

        if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
        {
            info.timeSignatureNumerator = signature->numerator;
            info.timeSignatureDenominator = signature->denominator;
            info.timeSignatureRatio = (double) signature->numerator / (double) signature->denominator;
        }
    }

    const auto ppq = position->getPpqPosition();

    if (! ppq.hasValue())
    {
        lastPpqPosition += quarterNotesIn (lastBlockPlayedSamples);
    }
    else if (! noteControlActive)
    {
        const auto now = *ppq;
        const auto previous = lastPpqPosition;
        auto jumped = false;

        if (info.bpm > 0.0)
        {
            const auto distance = std::nearbyint (std::abs (now - previous) * 60.0 / info.bpm * sampleRate);
            jumped = distance > 2.0 * blockSize;
        }

        // The chain has played the previous block since it started there: it is
        // moved from where that block led, so that it lands on the host's grid.
        if (now < previous || jumped || (! hostWasPlaying && ! approximatelyEqualPositions (now, previous)))
            sequencerManager.transportPositionMoved (previous + quarterNotesIn (lastBlockPlayedSamples), now);

        lastPpqPosition = now;
    }

    const auto hostPlaying = position->getIsPlaying();

    if (hostPlaying != hostWasPlaying && ! noteControlActive)
    {
        const auto syncing = sequencerManager.playbackSyncing.load();

        if (syncing != PitchSequencerManager::none)
        {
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

double LumivaneAudioProcessor::quarterNotesIn (int samples) const
{
    const auto bpm = sequencerManager.playbackInfo.bpm;
    return samples != 0 && bpm > 0.0 && sampleRate > 0.0 ? samples / sampleRate * bpm / 60.0 : 0.0;
}

void LumivaneAudioProcessor::startFromHost()
{
    sequencerManager.playSequence (false);
    playbackStatus = statusPlaying;
    setPlayParameter (true);

    if (isLinked())
        sendPlaybackStatus (statusPlaying);
}

void LumivaneAudioProcessor::servePlayRequests()
{
    if (startRequested.exchange (false) && playbackStatus != statusPlaying)
        startFromHost();

    if (stopRequested.exchange (false) && playbackStatus == statusPlaying)
    {
        PitchSequencerManager::PlaybackNoteControl control;

        {
            const juce::ScopedLock main (sequencerManager.getMainLock());
            control = sequencerManager.playbackNoteControl;
        }

        if (control.active)
        {
            if (control.pauseOnStop)
                pauseSequence();
            else
                stopSequence();
        }
        else
        {
            const auto syncing = sequencerManager.playbackSyncing.load();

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

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;

        if (metadata.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0 && metadata.samplePosition >= foundPosition)
        {
            found = data;
            foundSize = metadata.numBytes;
            foundPosition = metadata.samplePosition;
        }
    }

    if (found == nullptr)
        return;

    sequencerManager.lastNoteOn = juce::MidiMessage (found, foundSize, (double) foundPosition);
    sequencerManager.lastNoteOnNotice = true;
}

void LumivaneAudioProcessor::applyPendingPreset()
{
    if (! presetPending || pendingPreset == nullptr)
        return;

    const juce::ScopedLock main (sequencerManager.getMainLock());
    undoManager.beginNewTransaction ("preset load");
    // The chain forgets the edits it noticed before the load, which concern the
    // chain it replaced: left pending they would move or clear the preset's own
    // bindings.
    sequencerManager.readFromXml (pendingPreset.get(), true);
    loadParameterAssignments (pendingPreset.get(), true);

    if (isLinked())
        sendInitialStateToClient();

    presetPending = false;
}

void LumivaneAudioProcessor::loadPreset (juce::String name, juce::String chainText, std::optional<juce::String> siblingText)
{
    // A running audio block finishes before the waiting preset changes.
    const juce::ScopedLock block (blockLock);
    pendingPreset = juce::XmlDocument (chainText).getDocumentElement();
    presetPending = pendingPreset != nullptr;

    if (siblingText.has_value())
        presets.sendSiblingPreset (name, *siblingText);
}

void LumivaneAudioProcessor::adjustAssignmentsAfterChainEdits()
{
    auto& chain = sequencerManager;

    if (! chain.removalNotice.pending && ! chain.insertionNotice.pending && ! chain.moveNotice.pending)
        return;

    // Undo and redo run under the chain's main lock and may raise notices that the
    // end of the same step withdraws: they are read only once a step is complete.
    const juce::ScopedLock main (chain.getMainLock());
    const juce::ScopedLock assignments (assignmentLock);

    if (chain.removalNotice.pending.exchange (false))
    {
        const auto removed = chain.removalNotice.index.load();
        const auto shifts = chain.removalNotice.shiftsFollowing.load();

        for (auto& slot : parameterAssignments)
        {
            if (! slot.active || ! slot.sequencerIndex.has_value())
                continue;

            if (*slot.sequencerIndex == removed)
            {
                slot.active = false;
                slot.sequencerIndex.reset();
                slot.destinationId = -1;
            }
            else if (shifts && *slot.sequencerIndex > removed)
            {
                // The modules behind a deleted one moved up: their bindings follow.
                slot.sequencerIndex = *slot.sequencerIndex - 1;
            }
        }
    }

    if (chain.insertionNotice.pending.exchange (false))
    {
        const auto inserted = chain.insertionNotice.index.load();

        for (auto& slot : parameterAssignments)
            if (slot.active && slot.sequencerIndex.has_value() && *slot.sequencerIndex >= inserted)
                slot.sequencerIndex = *slot.sequencerIndex + 1;
    }

    if (chain.moveNotice.pending.exchange (false))
    {
        const auto from = chain.moveNotice.from.load();
        const auto to = chain.moveNotice.to.load();

        for (auto& slot : parameterAssignments)
        {
            if (! slot.active || ! slot.sequencerIndex.has_value())
                continue;

            const auto s = *slot.sequencerIndex;

            if (s == from)
                slot.sequencerIndex = to;
            else if (from > to && s >= to && s < from)
                slot.sequencerIndex = s + 1;
            else if (from < to && s > from && s <= to)
                slot.sequencerIndex = s - 1;
        }
    }
}

//==============================================================================
// Destinations and transport

void LumivaneAudioProcessor::setPlayParameter (bool on)
{
    if (playParameter != nullptr)
        playParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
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

void LumivaneAudioProcessor::resetChainForDestination (bool forMidiOutput)
{
    auto& chain = sequencerManager;
    const juce::ScopedLock main (chain.getMainLock());

    // Nothing of the reset is undoable.
    auto* const undo = chain.undoManager;
    chain.undoManager = nullptr;
    chain.resetValueTrees();
    auto& info = chain.playbackInfo;

    if (forMidiOutput)
    {
        info.octave = 4;
        chain.settingsTree.setProperty (PitchSequencerManager::octaveProperty, 4, nullptr);
        chain.setRootNote (0);
        chain.setQuantizerPitches ({ 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
        chain.setSequenceLengthBars (4);
        chain.setSequenceLengthFree();
    }
    else
    {
        chain.playbackSyncing = PitchSequencerManager::stopAndReset;
        info.rootNote = 0;
        info.octave = -1;
        chain.setQuantizerPitches ({ 0, 7 }, ScaleOption::scaleOctavesAndFifths);
        chain.slideTime = 0.0;

        for (int looper = 0; looper < PitchSequencerManager::numLoopers; ++looper)
            chain.setLooperReverse (looper, VireonReverseSetting::reverseAuto, false);
    }

    chain.writeTransportSettingsToTree();
    chain.clearSequencers();
    chain.addSequencer (forMidiOutput ? PitchSequencerManager::stepType : PitchSequencerManager::shiftType, true);
    chain.undoManager = undo;
}

void LumivaneAudioProcessor::activateMidiOutput (bool keepChain)
{
    auto& chain = sequencerManager;

    if (communicationManager.ipcManager.discovering)
        communicationManager.ipcManager.stopDiscovering();

    const auto keep = ! chain.chain.isEmpty() && (keepChain || previousDestination == destinationMidiOutput);

    if (! keep)
    {
        for (int slot = 0; slot < numAssignableSlots; ++slot)
            disableParameterOption (slot);

        resetChainForDestination (true);
        const juce::ScopedLock main (chain.getMainLock());
        undoManager.clearUndoHistory();
    }

    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.playbackInfo.activeOutputCount = 1;
    }

    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.playbackInfo.outputChannelParameters = outputChannelParameters;
        chain.midiOutputActive = true;
    }

    currentDestination = destinationMidiOutput;
}

void LumivaneAudioProcessor::connectedToClient (CurrentDestination destination)
{
    auto& chain = sequencerManager;

    if (previousDestination == destinationMidiOutput)
        chain.clearSequencers();

    if (chain.chain.isEmpty())
    {
        for (int slot = 0; slot < numAssignableSlots; ++slot)
            disableParameterOption (slot);

        resetChainForDestination (false);
        const juce::ScopedLock main (chain.getMainLock());
        undoManager.clearUndoHistory();
    }

    currentDestination = destination;

    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.playbackInfo.activeOutputCount = 3;
    }

    chain.playbackInfo.rootNote = 0;

    {
        const juce::ScopedLock main (chain.getMainLock());
        chain.playbackInfo.octave = -1;
    }

    chain.connectedToClient = true;
    chain.connectedClientId = communicationManager.ipcManager.clientId;
    chain.connectedClientType = destination == destinationKelpfold ? 3 : 2;

    sendInitialStateToClient();

    chain.playSequence (false);
    playbackStatus = statusPlaying;
    setPlayParameter (true);

    if (isLinked())
        sendPlaybackStatus (statusPlaying);
}

void LumivaneAudioProcessor::sendInitialStateToClient()
{
    if (! isLinked())
        return;

    auto& chain = sequencerManager;
    sendModuleInstruction();
    juce::Array<int> pitches;

    {
        // Edits on the message thread change the pitch classes under the main lock.
        const juce::ScopedLock main (chain.getMainLock());
        pitches = chain.playbackInfo.quantizerPitches;
    }

    communicationManager.sendQuantizationSetting (true, pitches);
    communicationManager.sendSlideSetting (true, chain.slideTime.load());
    sendLooperDirections();
    communicationManager.sendPlaybackSyncingState ((VireonMessage::PlaybackSyncMessage::PlaybackSyncType) chain.playbackSyncing.load());
}

void LumivaneAudioProcessor::disconnectFromClient()
{
    if (communicationManager.isConnected())
        communicationManager.disconnect();

    sequencerManager.stopChain();
    playbackStatus = statusStopped;
    previousDestination = currentDestination.load();
    currentDestination = destinationNone;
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

    const auto slotIndex = slotForParameterId (parameterID);

    if (slotIndex < 0)
        return;

    AssignmentSlot slot;

    {
        const juce::ScopedLock assignments (assignmentLock);
        slot = parameterAssignments[(size_t) slotIndex];
    }

    if (! slot.active)
        return;

    auto& chain = sequencerManager;

    if (slot.sequencerIndex.has_value())
    {
        const auto index = *slot.sequencerIndex;
        auto applied = false;

        {
            const juce::ScopedLock list (chain.getModuleListLock());

            if (auto* entry = chain.chain[index])
            {
                entry->module->applyParameterChange (slot.destinationId, newValue, (MidiModule::DestinationProduct) (destination - 1));
                applied = true;
            }
        }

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
        requestedOctave = juce::jlimit (0, 8, (int) (newValue * 8.0f + 0.5f));
    }
    else if (id == 1)
    {
        chain.slideTime = juce::jlimit (0.0, 5.0, (double) newValue * 5.0);
        slideSendPending = true;
        throttledSend();
    }
    else if (id >= 2 && id <= 8)
    {
        chain.looperReverse[(size_t) (id - 2)] = newValue < 0.4f ? (int) VireonReverseSetting::reverseReverse
                                                 : newValue > 0.6f ? (int) VireonReverseSetting::reverseForward
                                                                   : (int) VireonReverseSetting::reverseAuto;
        reverseSendPending = true;
        throttledSend();
    }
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
        communicationManager.sendSlideSetting (true, sequencerManager.slideTime.load());
        stamp();
    }

    if (reverseSendPending.exchange (false))
    {
        sendLooperDirections();
        stamp();
    }
}

void LumivaneAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto slotIndex = assignmentTree.indexOf (tree);

    if (slotIndex < 0 || slotIndex >= numAssignableSlots)
        return;

    const juce::ScopedLock assignments (assignmentLock);
    auto& slot = parameterAssignments[(size_t) slotIndex];
    const auto value = tree[property];

    if (property.toString() == activeProperty)
        slot.active = (bool) value;
    else if (property.toString() == sequencerIndexProperty)
        slot.sequencerIndex = (int) value >= 0 ? std::optional<int> ((int) value) : std::nullopt;
    else if (property.toString() == destinationIdProperty)
        slot.destinationId = (int) value;
}

void LumivaneAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &undoManager)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
// Parameter assignments

void LumivaneAudioProcessor::notifyParameterNamesChanged()
{
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

void LumivaneAudioProcessor::setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name)
{
    if (slot < 0 || slot >= numAssignableSlots)
        return;

    juce::String displayName;

    {
        const juce::ScopedLock main (sequencerManager.getMainLock());
        const juce::ScopedLock assignments (assignmentLock);

        for (int other = 0; other < numAssignableSlots; ++other)
        {
            const auto& existing = parameterAssignments[(size_t) other];

            if (other != slot && existing.sequencerIndex == sequencerIndex && existing.destinationId == destinationId)
                return;
        }

        auto& entry = parameterAssignments[(size_t) slot];
        entry.active = true;
        entry.sequencerIndex = sequencerIndex;
        entry.destinationId = destinationId;
        entry.name = sequencerIndex.has_value() ? juce::String (*sequencerIndex + 1) + ": " + name : name;
        displayName = entry.name;

        undoManager.beginNewTransaction ("assign parameter");
        auto child = assignmentTree.getChild (slot);
        child.setProperty (activeProperty, true, &undoManager);
        child.setProperty (sequencerIndexProperty, sequencerIndex.value_or (-1), &undoManager);
        child.setProperty (destinationIdProperty, destinationId, &undoManager);
    }

    if (auto* parameter = getAssignableParameter (slot))
    {
        parameter->setDisplayName (displayName);
        notifyParameterNamesChanged();
    }
}

void LumivaneAudioProcessor::disableParameterOption (int slot)
{
    if (slot < 0 || slot >= numAssignableSlots)
        return;

    {
        const juce::ScopedLock main (sequencerManager.getMainLock());
        const juce::ScopedLock assignments (assignmentLock);
        auto& entry = parameterAssignments[(size_t) slot];
        entry.active = false;
        entry.sequencerIndex.reset();
        entry.destinationId = -1;

        undoManager.beginNewTransaction ("unassign parameter");
        auto child = assignmentTree.getChild (slot);
        child.setProperty (activeProperty, false, &undoManager);
        child.setProperty (sequencerIndexProperty, -1, &undoManager);
        child.setProperty (destinationIdProperty, -1, &undoManager);
    }

    if (auto* parameter = getAssignableParameter (slot))
    {
        parameter->setDisplayName (inactiveName (slot));
        notifyParameterNamesChanged();
    }
}

void LumivaneAudioProcessor::storeParameterAssignments (juce::XmlElement* parent)
{
    if (parent == nullptr)
        return;

    const juce::ScopedLock assignments (assignmentLock);

    for (int i = 0; i < numAssignableSlots; ++i)
    {
        const auto& slot = parameterAssignments[(size_t) i];

        if (! slot.active)
            continue;

        auto* element = parent->createNewChildElement (parameterAssignmentElementName);
        element->setAttribute ("id", i);
        element->setAttribute ("destination", slot.destinationId);
        element->setAttribute ("name", slot.name);

        if (slot.sequencerIndex.has_value())
            element->setAttribute ("sequencer", *slot.sequencerIndex);
    }
}

void LumivaneAudioProcessor::loadParameterAssignments (juce::XmlElement* parent, bool undoable)
{
    const juce::ScopedLock block (blockLock);
    const juce::ScopedLock main (sequencerManager.getMainLock());
    const juce::ScopedLock assignments (assignmentLock);

    const auto writeSlotToTree = [this] (int index, juce::UndoManager* undo)
    {
        const auto& slot = parameterAssignments[(size_t) index];
        auto child = assignmentTree.getChild (index);
        child.setProperty (activeProperty, slot.active, undo);
        child.setProperty (sequencerIndexProperty, slot.sequencerIndex.value_or (-1), undo);
        child.setProperty (destinationIdProperty, slot.destinationId, undo);
    };

    // The table follows chain edits alone. Brought into the tree first, unrecorded,
    // it is what undoing this load gives back.
    if (undoable)
        for (int i = 0; i < numAssignableSlots; ++i)
            writeSlotToTree (i, nullptr);

    for (int i = 0; i < numAssignableSlots; ++i)
    {
        auto& slot = parameterAssignments[(size_t) i];

        if (slot.active)
        {
            if (auto* parameter = getAssignableParameter (i))
            {
                parameter->setDisplayName (inactiveName (i));
                notifyParameterNamesChanged();
            }
        }

        slot.active = false;
        slot.sequencerIndex.reset();
        slot.destinationId = -1;
    }

    if (parent != nullptr)
    {
        for (const auto* element : parent->getChildIterator())
        {
            if (! element->getTagName().equalsIgnoreCase (parameterAssignmentElementName))
                continue;

            const auto id = element->getStringAttribute ("id").getIntValue();

            if (id < 0 || id >= numAssignableSlots)
                continue;

            auto& slot = parameterAssignments[(size_t) id];
            slot.active = true;
            slot.destinationId = element->getStringAttribute ("destination").getIntValue();
            slot.name = element->getStringAttribute ("name");

            if (element->hasAttribute ("sequencer"))
                slot.sequencerIndex = element->getStringAttribute ("sequencer").getIntValue();

            if (auto* parameter = getAssignableParameter (id))
            {
                parameter->setDisplayName (slot.name);
                notifyParameterNamesChanged();
            }
        }
    }

    // The whole table, the cleared slots too, goes into the tree: undo and redo of
    // a preset load give back every binding of the state they restore.
    for (int i = 0; i < numAssignableSlots; ++i)
        writeSlotToTree (i, undoable ? &undoManager : nullptr);

    postLoadRefresh.start();
}

void LumivaneAudioProcessor::runPostLoadPass (int pass)
{
    notifyParameterNamesChanged();

    if (auto* last = getAssignableParameter (numAssignableSlots - 1))
    {
        const auto value = static_cast<juce::AudioProcessorParameter*> (last)->getValue();
        last->setValueNotifyingHost (juce::jmin (1.0f, value + 0.0001f));
        last->setValueNotifyingHost (value);

        if (pass == 1 || pass == 3)
            last->setDisplayName (last->getDisplayName() + "_");
        else
            last->setDisplayName (last->getDisplayName().removeCharacters ("_"));
    }

    if (pass < 2)
    {
        std::array<bool, numAssignableSlots> active {};

        {
            const juce::ScopedLock assignments (assignmentLock);

            for (size_t i = 0; i < active.size(); ++i)
                active[i] = parameterAssignments[i].active;
        }

        for (int i = 0; i < numAssignableSlots - 1; ++i)
            if (active[(size_t) i])
                if (auto* parameter = getAssignableParameter (i))
                    parameterChanged (assignableParameterIds[(size_t) i], parameter->get());
    }
}

//==============================================================================
// Saved state

void LumivaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> xml;

    {
        // Copying writes pending parameter values into the tree and the undo history.
        const juce::ScopedLock main (sequencerManager.getMainLock());
        xml = parameters.copyState().createXml();
    }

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
    const auto root = readStateBlob (data, sizeInBytes);

    if (root == nullptr)
        return;

    if (root->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        // The play switch keeps its current value: a state saved while playing
        // must not start playback.
        juce::XmlElement restored (root->getTagName());

        for (const auto* child : root->getChildWithTagNameIterator ("PARAM"))
        {
            auto* copy = restored.createNewChildElement ("PARAM");
            *copy = *child;

            if (child->getStringAttribute ("id") == externalPlayParameterId && playParameter != nullptr)
                copy->setAttribute ("value", playParameter->get() ? 1.0 : 0.0);
        }

        const juce::ScopedLock main (sequencerManager.getMainLock());
        parameters.replaceState (juce::ValueTree::fromXml (restored));
        undoManager.clearUndoHistory();
    }

    for (const auto* global : root->getChildIterator())
    {
        if (! global->getTagName().equalsIgnoreCase (globalChildElementName)
            || global->getStringAttribute (VireonCommon::XML_ID_ATTR) != saveStateCurrentDestination)
            continue;

        const auto destination = global->getStringAttribute (VireonCommon::XML_VALUE_ATTR).getIntValue();

        if (destination < destinationNone || destination > destinationKelpfold)
            return;

        currentDestination = destination;
    }

    if (currentDestination != destinationNone && ! sequencerManager.readFromXml (root.get(), false))
        return;

    loadParameterAssignments (root.get(), false);

    if (! isLinked() && sequencerManager.connectedToClient)
    {
        savedClientId = sequencerManager.connectedClientId;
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

    {
        // Not the main lock: a host parameter change sends this, and the main lock
        // comes before the locks held while a parameter value is set.
        const juce::ScopedLock list (sequencerManager.getModuleListLock());

        if (const auto* first = sequencerManager.chain[0])
        {
            const juce::ScopedLock sl (first->module->getLock());
            type = (int) first->type;
            progression = first->module->progression;
            record = first->module->serializeData();
        }
    }

    communicationManager.sendInstruction (modulatorAddress0, 0, type, progression, record);
}

void LumivaneAudioProcessor::sendLooperDirections()
{
    std::array<int, VireonMessage::numLoopers> directions {};

    for (size_t i = 0; i < directions.size(); ++i)
        directions[i] = sequencerManager.looperReverse[i].load();

    communicationManager.sendLooperDirections (directions);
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
        juce::Array<int> pitches;

        {
            const juce::ScopedLock main (chain.getMainLock());
            pitches = chain.playbackInfo.quantizerPitches;
        }

        communicationManager.sendQuantizationSetting (true, pitches);
    }

    if (chain.sendReversePending.exchange (false))
        sendLooperDirections();

    if (chain.sendSlidePending.exchange (false))
        communicationManager.sendSlideSetting (true, chain.slideTime.load());
}

//==============================================================================
// Update check and installer download

juce::String LumivaneAudioProcessor::getUpdateServiceHost()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("LUMIVANE_UPDATE_HOST", {});
    return configured.isNotEmpty() ? configured.trimCharactersAtEnd ("/") : juce::String ("https://marrowvale.com");
}

bool LumivaneAudioProcessor::isNewerVersion (const juce::String& replyVersion, const juce::String& currentVersion)
{
    const auto parse = [] (const juce::String& text)
    {
        std::array<int, 3> parts {};
        std::sscanf (text.toRawUTF8(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
        return parts;
    };

    return parse (replyVersion) > parse (currentVersion);
}

std::optional<LumivaneAudioProcessor::UpdateOffer> LumivaneAudioProcessor::readVersionReply (const juce::String& reply,
                                                                                            const juce::String& currentVersion)
{
    // The framework's JSON parser recurses once per level of nesting: a reply
    // nested deeper than any version reply could be is refused before it can
    // overflow the stack.
    constexpr int maxDepth = 256;
    auto depth = 0;
    auto inString = false;
    auto escaped = false;

    for (auto p = reply.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return std::nullopt;
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    juce::var json;

    if (! juce::JSON::parse (reply, json).wasOk() || ! json.isObject())
        return std::nullopt;

    const auto version = json[juce::Identifier (versionKey)];

    if (! version.isString() || ! isNewerVersion (version.toString(), currentVersion))
        return std::nullopt;

    return UpdateOffer { version.toString(), json[juce::Identifier (macUrlKey)].toString(),
                         json[juce::Identifier (windowsUrlKey)].toString() };
}

void LumivaneAudioProcessor::checkForUpdate()
{
    const auto offer = readVersionReply (Const::readReplyFromWebserver (juce::URL (versionCheckAddress), false), ownVersion);

    if (! offer.has_value())
        return;

    macInstallerUrl = juce::URL (offer->macUrl);
    windowsInstallerUrl = juce::URL (offer->windowsUrl);
    updateAvailable = true;
}

juce::File LumivaneAudioProcessor::getInstallerTarget (const juce::URL& address, const juce::File& folder)
{
    const auto name = address.getFileName().replace ("%20", " ");

    if (name.isEmpty() || name == "." || name == ".." || juce::File::createLegalFileName (name) != name)
        return {};

    // A name the framework takes as a path of its own ("~user" is a home folder)
    // would lead out of the folder.
    const auto target = folder.getChildFile (name);
    return target.getParentDirectory() == folder ? target : juce::File();
}

void LumivaneAudioProcessor::startDownloadingUpdate()
{
    if (! updateAvailable)
        return;

    const auto address = macInstallerUrl;
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    FileChooserService::get().choose ("Choose destination folder to save.",
                                      juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*", flags,
                                      [this, address] (juce::Array<juce::File> chosen)
                                      {
                                          if (chosen.isEmpty() || ! chosen[0].isDirectory())
                                              return;

                                          downloadFolder = chosen[0].getFullPathName();
                                          workerPool.addJob ([this, folder = chosen[0], address] { downloadUpdate (folder, address); });
                                      });
}

void LumivaneAudioProcessor::downloadUpdate (const juce::File& folder, const juce::URL& address)
{
    downloadState = downloadRunning;

    // Only an installer from the update service itself is fetched.
    const juce::URL service (getUpdateServiceHost());
    const auto sameService = address.getScheme() == service.getScheme() && address.getDomain() == service.getDomain()
                             && address.getPort() == service.getPort();
    const auto target = getInstallerTarget (address, folder);

    if (! sameService || target == juce::File())
    {
        downloadState = downloadFailed;
        return;
    }

    int status = 0;
    const auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                       .withConnectionTimeoutMs (10000)
                                                       .withNumRedirectsToFollow (3)
                                                       .withStatusCode (&status));

    if (stream == nullptr || status != 200)
    {
        downloadState = downloadFailed;
        return;
    }

    // Written beside the target and moved into place only when complete.
    const juce::TemporaryFile temporary (target);
    juce::int64 written = 0;
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);

        if (! out.openedOk())
        {
            downloadState = downloadFailed;
            return;
        }

        char buffer[8192];

        for (;;)
        {
            const auto read = stream->read (buffer, (int) sizeof (buffer));

            if (read <= 0)
                break;

            if (! out.write (buffer, (size_t) read))
            {
                downloadState = downloadFailed;
                return;
            }

            written += read;
        }

        out.flush();

        if (out.getStatus().failed())
        {
            downloadState = downloadFailed;
            return;
        }
    }

    const auto announced = stream->getTotalLength();

    if ((announced >= 0 && written != announced) || ! temporary.overwriteTargetFileWithTemporary())
    {
        downloadState = downloadFailed;
        return;
    }

    downloadState = downloadDone;
}
