#include "chain/PitchSequencerManager.h"

#include "chain/ChainNoticeReset.h"
#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/StepSequencerMidiModule.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
// A juce::MidiBuffer event: its time (int32), its size (uint16), up to three bytes.
constexpr int bytesPerEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;

// Room for the most events a chain block carries; the merged block holds the
// modules' notes beside the host's events, and is swapped with the host's buffer.
constexpr int reservedBufferBytes = MidiEventBuffer::blockCapacity * bytesPerEvent;
constexpr int reservedMergeBytes = 2 * reservedBufferBytes;

int floorMod12 (int value) noexcept
{
    const auto remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

bool isNoteOnWithVelocity (const juce::MidiMessage& m) { return m.isNoteOn (false); }

// A settings value as a whole number. A stored number no int can hold saturates
// (and one that is not a number reads as 0): converted as it is, it is undefined.
int intFromVar (const juce::var& value)
{
    if (! value.isDouble())
        return (int) value;

    const auto number = (double) value;

    if (std::isnan (number))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
}

// The glide time's range, for every way a value comes in.
double limitSlideTime (double seconds)
{
    return std::isfinite (seconds) ? juce::jlimit (0.0, 5.0, seconds) : 0.0;
}

std::optional<int> optionalFromInt (int value)
{
    if (value < 0)
        return std::nullopt;

    return value;
}

// A stored note or controller number: above 127 becomes 127, negative means none.
int clampStoredNote (int value) noexcept { return value > 127 ? 127 : (value < 0 ? -1 : value); }

juce::var toVarArray (const juce::Array<int>& values)
{
    juce::Array<juce::var> list;

    for (const auto v : values)
        list.add (v);

    return list;
}

// Takes a lock only when asked to, for operations whose callers may already hold it.
struct OptionalLock
{
    OptionalLock (juce::CriticalSection& l, bool take) : lock (l), taken (take)
    {
        if (taken)
            lock.enter();
    }

    ~OptionalLock()
    {
        if (taken)
            lock.exit();
    }

    juce::CriticalSection& lock;
    const bool taken;
};
} // namespace

//==============================================================================
PitchSequencerManager::PitchSequencerManager()
{
    settingsTree.addListener (this);
    modulesTree.addListener (this);

    otherEventsBuffer.ensureSize (reservedBufferBytes);
    blockCopy.ensureSize (reservedBufferBytes);
    mergeScratch.ensureSize (reservedMergeBytes);
    moveRequests.ensureStorageAllocated (4);
    setAsideModules.reserve (reservedSetAside);
    insertRequests.reserve (16);
    typeRequests.reserve (16);

    for (auto& reverse : looperReverse)
        reverse = VireonReverseSetting::reverseAuto;
}

PitchSequencerManager::~PitchSequencerManager()
{
    stopTimer();
    cancelPendingUpdate();
    settingsTree.removeListener (this);
    modulesTree.removeListener (this);

    while (! chain.isEmpty())
        chain.removeLast();
}

//==============================================================================
std::unique_ptr<MidiModule> PitchSequencerManager::createModuleForType (SequencerType type, int moduleId)
{
    auto callback = [this, moduleId] (juce::String xml, juce::String changeName)
    { updateModuleState (moduleId, xml, changeName, false); };

    return ModuleTypes::create (type, playbackInfo, std::move (callback));
}

int PitchSequencerManager::drawModuleId() const
{
    return ThreadRandom::get().nextInt (maxModuleId);
}

int PitchSequencerManager::indexOfModuleId (int moduleId) const
{
    for (int i = 0; i < chain.size(); ++i)
        if (chain.getUnchecked (i)->moduleId == moduleId)
            return i;

    return -1;
}

juce::ValueTree PitchSequencerManager::makeModuleChild (const LoadedModule& entry)
{
    juce::ValueTree child (moduleChildType);
    child.setProperty (moduleIdProperty, entry.moduleId, nullptr);
    child.setProperty (moduleDataProperty, juce::Array<juce::var> { (int) entry.type, entry.module->getState() }, nullptr);
    return child;
}

void PitchSequencerManager::beginStep (const juce::String& name)
{
    if (undoManager != nullptr && ! loadingState)
        undoManager->beginNewTransaction (name);
}

juce::UndoManager* PitchSequencerManager::undoForChange (bool silent) const
{
    return silent ? nullptr : undoManager;
}

//==============================================================================
// The audio block's settings

PitchSequencerManager::HostTiming PitchSequencerManager::followHostTiming (std::optional<double> bpm,
                                                                          std::optional<juce::AudioPlayHead::TimeSignature> signature)
{
    const juce::ScopedLock main (mainLock);

    if (bpm.has_value())
        playbackInfo.bpm = *bpm;

    if (signature.has_value())
    {
        playbackInfo.timeSignatureNumerator = signature->numerator;
        playbackInfo.timeSignatureDenominator = signature->denominator;
        playbackInfo.timeSignatureRatio = (double) signature->numerator / (double) signature->denominator;
    }

    return { playbackInfo.bpm, playbackNoteControl.active };
}

void PitchSequencerManager::resetForDestination (bool forMidiOutput)
{
    const juce::ScopedLock main (mainLock);
    const juce::ScopedValueSetter<juce::UndoManager*> nothingUndoable (undoManager, nullptr);
    resetValueTrees();

    if (forMidiOutput)
    {
        playbackInfo.octave = 4;
        settingsTree.setProperty (octaveProperty, 4, nullptr);
        setRootNote (0);
        setQuantizerPitches ({ 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
        setSequenceLengthBars (4);
        setSequenceLengthFree();
    }
    else
    {
        playbackSyncing = stopAndReset;
        playbackInfo.rootNote = 0;
        playbackInfo.octave = -1;
        setQuantizerPitches ({ 0, 7 }, ScaleOption::scaleOctavesAndFifths);
        slideTime = 0.0;

        for (int looper = 0; looper < numLoopers; ++looper)
            setLooperReverse (looper, VireonReverseSetting::reverseAuto, false);
    }

    writeTransportSettingsToTree();
    clearSequencers();
    addSequencer (forMidiOutput ? stepType : shiftType, true);
}

void PitchSequencerManager::noteLastNoteOn (const juce::uint8* data, int size, int samplePosition) noexcept
{
    if (size < 3)
        return;

    lastNoteOn = (juce::uint64) data[0] | ((juce::uint64) data[1] << 8) | ((juce::uint64) data[2] << 16)
                 | ((juce::uint64) (juce::uint32) samplePosition << 32);
    lastNoteOnNotice = true;
}

std::optional<juce::MidiMessage> PitchSequencerManager::takeLastNoteOn()
{
    if (! lastNoteOnNotice.exchange (false))
        return std::nullopt;

    const auto word = lastNoteOn.load();
    return juce::MidiMessage ((int) (word & 0xff), (int) ((word >> 8) & 0xff), (int) ((word >> 16) & 0xff),
                              (double) (juce::int32) (juce::uint32) (word >> 32));
}

PitchSequencerManager::ChainView PitchSequencerManager::getChainView() const
{
    ChainView view;
    const juce::ScopedLock main (mainLock);

    {
        const juce::ScopedLock list (moduleListLock);

        for (const auto* entry : chain)
            view.modules.push_back ({ entry->type, entry->moduleId, entry->module->getSummary() });
    }

    view.playbackInfo = playbackInfo;
    view.playing = playing;
    view.chainPosition = chainPosition;
    view.recording = recording;
    view.slideTime = slideTime;
    view.looperReverse = getLooperReverse();
    view.playbackSyncing = getPlaybackSyncing();
    view.noteControl = playbackNoteControl;
    view.linkedClient = linkedClient;
    return view;
}

//==============================================================================
// Chain editing

void PitchSequencerManager::prepareNewModule (LoadedModule& entry, int previousIndex, bool isAppend, bool chainWasEmpty, int insertAt)
{
    auto& module = *entry.module;

    if (isAppend && playing)
    {
        const juce::ScopedLock sl (module.getLock());
        module.playState = MidiModule::playing;
    }

    // A module after a Beat module follows its rhythm: it advances on the notes
    // the Beat module passes on.
    const auto* previous = chain[previousIndex];

    if (previous != nullptr && previous->type == beatType && module.isProgressionStylePermitted (ModulatorProgressionStyle::everyNote))
    {
        const juce::ScopedLock sl (module.getLock());

        if (module.isProgressionStylePermitted (ModulatorProgressionStyle::everyNote))
        {
            module.progression.style = ModulatorProgressionStyle::everyNote;
            module.generateMode.gateLengthType = applyGateLengthRule (module.progression.style, module.generateMode.gateLengthType);
        }
    }

    {
        const juce::ScopedLock sl (module.getLock());
        auto& generate = module.generateMode;
        const auto style = module.progression.style;

        if (style == ModulatorProgressionStyle::everyNote)
        {
            if (generate.keepOriginalNotes)
                module.killAllowedNotes();

            generate.keepOriginalNotes = false;
            generate.resetOnMidi = false;
        }
        else if (style == ModulatorProgressionStyle::regular)
        {
            generate.keepOriginalNotes = true;
            generate.resetOnMidi = false;
        }

        if (style == ModulatorProgressionStyle::everyNote || style == ModulatorProgressionStyle::regular)
        {
            generate.gateLengthType = MidiModule::relative;
            generate.relativeLength = 1.0;
            generate.secondsLength = 1.0;
            generate.syncedLength = 9;
            generate.velocity = 0.8;
            generate.gateLengthType = applyGateLengthRule (style, generate.gateLengthType);
        }

        if (style == ModulatorProgressionStyle::regular)
            module.increment ((int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                  (juce::int64) std::numeric_limits<int>::max(), chainPosition),
                              isAppend);
    }

    MidiModule::MidiModuleType role = MidiModule::modify;

    if (isAppend)
    {
        role = chainWasEmpty ? MidiModule::generate : MidiModule::modify;
    }
    else if (const auto* pushedDown = chain[insertAt])
    {
        // Read under its lock: the editor may be setting its role at this moment.
        role = pushedDown->module->getSummary().role;

        if (role == MidiModule::add)
            role = MidiModule::modify;
    }

    module.setModuleType (role, true, true);

    // The settings above were set without a declaration: the stored state, which
    // the tree, saves and presets carry, must hold what the module now plays.
    module.updateXmlState();
}

void PitchSequencerManager::addSequencer (SequencerType type, bool silent)
{
    // Built before the locks are taken, which the audio thread waits for; one that
    // does not fit the chain is deleted after they are released.
    auto entry = std::make_unique<LoadedModule>();
    entry->type = type;
    entry->moduleId = drawModuleId();
    entry->module = createModuleForType (type, entry->moduleId);

    if (entry->module == nullptr)
        return;

    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (! fitsBeside (type, chain.size()))
        return;

    const auto wasEmpty = chain.isEmpty();
    prepareNewModule (*entry, chain.size() - 1, true, wasEmpty, -1);
    auto* added = chain.add (entry.release());
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());

    auto child = makeModuleChild (*added);

    if (! silent)
        beginStep ("add module");

    modulesTree.appendChild (child, undoForChange (silent));
}

void PitchSequencerManager::insertSequencer (int index, SequencerType type, std::optional<int> moduleId,
                                             std::optional<juce::String> moduleState, bool silent)
{
    // Built here, before the locks are taken, rather than by the audio thread.
    const auto id = moduleId.value_or (drawModuleId());
    auto module = createModuleForType (type, id);

    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (index < 0 || index >= chain.size())
        return;

    insertRequests.push_back ({ type, index, id, std::move (moduleState), silent, std::move (module) });
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());

    if (playing)
        resumeAfterInsert = true;

    playing = false;

    for (auto* entry : chain)
        entry->module->pause();
}

void PitchSequencerManager::insertSequencerImpl (InsertRequest& request)
{
    if (request.index < 0 || request.index >= chain.size() || ! fitsBeside (request.type, chain.size()))
    {
        const juce::ScopedLock list (moduleListLock);
        setAsideForDeletion (std::move (request.prepared));
        return;
    }

    const auto id = request.moduleId.value_or (drawModuleId());
    auto module = request.prepared != nullptr ? std::move (request.prepared) : createModuleForType (request.type, id);

    if (module == nullptr)
        return;

    auto entry = std::make_unique<LoadedModule>();
    entry->type = request.type;
    entry->module = std::move (module);
    entry->moduleId = id;

    prepareNewModule (*entry, request.index - 1, false, false, request.index);

    if (request.moduleState.has_value())
        entry->module->loadState (*request.moduleState);

    LoadedModule* inserted = nullptr;
    {
        const juce::ScopedLock list (moduleListLock);
        inserted = chain.insert (request.index, entry.release());
    }

    insertionNotice.index = request.index;
    insertionNotice.pending = true;

    if (request.silent)
        return;

    auto child = makeModuleChild (*inserted);
    beginStep ("module insert");
    modulesTree.addChild (child, request.index, undoManager);
}

void PitchSequencerManager::setSequencerType (int index, SequencerType type, bool silent, bool takeLocks,
                                              std::optional<juce::String> moduleState)
{
    // The new module is built here, before the locks are taken, with the id of the
    // module it replaces; the audio thread builds it itself should that module have
    // moved meanwhile.
    const auto id = getModuleId (index);
    auto module = id >= 0 ? createModuleForType (type, id) : nullptr;

    OptionalLock main (mainLock, takeLocks);
    OptionalLock list (moduleListLock, takeLocks);

    if (index < 0 || index >= chain.size() || chain[index]->type == type || ! fitsBeside (type, chain.size() - 1))
        return;

    typeRequests.push_back ({ { type, index, silent, std::move (moduleState) }, std::move (module), id });

    const juce::ScopedLock room (moduleListLock);
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
}

void PitchSequencerManager::setSequencerTypeImpl (const SetSequencerTypeRequest& request)
{
    replaceModule (request, nullptr, -1);
}

void PitchSequencerManager::replaceModule (const SetSequencerTypeRequest& request, std::unique_ptr<MidiModule> prepared, int preparedId)
{
    const juce::ScopedLock main (mainLock);
    const auto index = request.index;
    const auto type = request.type;

    if (index < 0 || index >= chain.size() || chain[index]->type == type || ! fitsBeside (type, chain.size() - 1))
    {
        const juce::ScopedLock list (moduleListLock);
        setAsideForDeletion (std::move (prepared));
        return;
    }

    const auto defaultRole = (find (type)->isSiblingOnly() || index == 0) ? MidiModule::generate : MidiModule::modify;
    MidiModule* replacement = nullptr;

    {
        const juce::ScopedLock list (moduleListLock);
        auto& entry = *chain[index];

        if (prepared != nullptr && preparedId != entry.moduleId)
            setAsideForDeletion (std::move (prepared));

        auto newModule = prepared != nullptr ? std::move (prepared) : createModuleForType (type, entry.moduleId);

        if (newModule == nullptr)
            return;

        // Copied under the old module's lock: the editor may be changing it.
        const auto old = entry.module->getSummary();
        const auto oldRole = old.role;
        const auto& oldGenerate = old.generateMode;
        const auto oldModify = old.modifyMode;
        const auto& oldAdding = old.addingMode;
        const auto& oldProgression = old.progression;

        retireModule (entry, index);
        entry.type = type;
        std::swap (entry.module, newModule);
        setAsideForDeletion (std::move (newModule));
        auto& module = *entry.module;

        if (playing)
        {
            const juce::ScopedLock sl (module.getLock());
            module.playState = MidiModule::playing;
        }

        {
            const juce::ScopedLock sl (module.getLock());

            if (module.isProgressionStylePermitted (oldProgression.style))
            {
                module.progression = oldProgression;
                module.generateMode.gateLengthType = applyGateLengthRule (module.progression.style, module.generateMode.gateLengthType);
            }

            if (module.generateMode.keepOriginalNotes && ! oldGenerate.keepOriginalNotes)
                module.killAllowedNotes();

            module.generateMode = oldGenerate;
            module.generateMode.gateLengthType = applyGateLengthRule (module.progression.style, module.generateMode.gateLengthType);
        }

        module.setModifyMode (oldModify, true, true);

        {
            const juce::ScopedLock sl (module.getLock());

            if (module.addingMode.keepOriginalNote && ! oldAdding.keepOriginalNote)
                module.killAllowedNotes();

            module.addingMode = oldAdding;
            module.addingMode.polyphonic = true;

            if (module.progression.style == ModulatorProgressionStyle::regular)
                module.increment ((int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                      (juce::int64) std::numeric_limits<int>::max(), chainPosition),
                                  false);
        }

        const auto accepted = module.getAcceptedModuleTypes();
        module.setModuleType (accepted.contains (oldRole) ? oldRole : defaultRole, true, true);

        // The carried-over settings were set without a declaration: the stored
        // state must hold what the module now plays.
        module.updateXmlState();

        if (request.moduleState.has_value())
            module.loadState (*request.moduleState);

        replacement = &module;
    }

    removalNotice.index = index;
    removalNotice.shiftsFollowing = false;
    removalNotice.pending = true;
    typeChangeIndex = index;
    typeChangeNotice = true;
    sendModulePending = true;

    if (request.silent)
        return;

    beginStep ("change module type");
    modulesTree.getChild (index).setProperty (moduleDataProperty,
                                              juce::Array<juce::var> { (int) type, replacement->getState() },
                                              undoManager);
}

void PitchSequencerManager::rearrangeSequencers (int from, int to, bool silent)
{
    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (from < 0 || from >= chain.size() || to < 0 || to >= chain.size())
        return;

    // One pending move at most: the newest replaces an earlier one.
    if (! moveRequests.isEmpty())
        moveRequests.set (0, { from, to, silent });
    else
        moveRequests.add ({ from, to, silent });

    if (playing)
        resumeAfterMove = true;

    playing = false;

    for (auto* entry : chain)
        entry->module->pause();
}

void PitchSequencerManager::clearSequencers()
{
    // The modules are deleted here once the locks are released.
    std::vector<std::unique_ptr<LoadedModule>> removed;
    removed.reserve ((size_t) getNumModules() + 4);
    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    for (int i = chain.size(); --i >= 0;)
    {
        retireModule (*chain[i], std::numeric_limits<int>::max());
        removed.emplace_back (chain.removeAndReturn (i));
    }
}

void PitchSequencerManager::deleteSequencer (int index)
{
    // The module is deleted here once the locks are released.
    std::unique_ptr<LoadedModule> removed;
    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (chain.size() < 2 || index < 0 || index >= chain.size())
        return;

    retireModule (*chain[index], index);
    removed.reset (chain.removeAndReturn (index));

    beginStep ("delete module");
    modulesTree.removeChild (index, undoManager);

    removalNotice.index = index;
    removalNotice.shiftsFollowing = true;
    removalNotice.pending = true;
}

void PitchSequencerManager::forgetChainEditNotices() noexcept
{
    removalNotice.pending = false;
    insertionNotice.pending = false;
    moveNotice.pending = false;
}

void PitchSequencerManager::retireModule (LoadedModule& entry, int chainIndex)
{
    retiredNotes.keep (*entry.module, chainIndex);
}

void PitchSequencerManager::setAsideForDeletion (std::unique_ptr<MidiModule> module)
{
    if (module == nullptr)
        return;

    module->cancelPendingStateChange();
    setAsideModules.push_back (std::move (module));
    triggerAsyncUpdate();
}

void PitchSequencerManager::reserveSetAsideRoom (size_t queuedEdits)
{
    // What the audio thread may set aside before the message thread next empties
    // the list: every module of the chain (a loaded preset replaces them all) and
    // two for every queued type change or insert (the module built for it and the
    // one it replaces).
    const auto needed = setAsideModules.size() + (size_t) chain.size() + 2 * queuedEdits + reservedSetAside;

    if (setAsideModules.capacity() < needed)
        setAsideModules.reserve (needed);
}

void PitchSequencerManager::handleAsyncUpdate()
{
    // The list is emptied with its storage kept and room made again, so the audio
    // thread's next set-aside does not allocate; the modules themselves are deleted
    // outside the lock.
    std::vector<std::unique_ptr<MidiModule>> deleted;

    {
        const juce::ScopedLock list (moduleListLock);
        deleted.reserve (setAsideModules.size());
        std::move (setAsideModules.begin(), setAsideModules.end(), std::back_inserter (deleted));
        setAsideModules.clear();

        // The queued edits are counted where they are queued, under the main lock;
        // here the chain may have grown with a loaded preset.
        reserveSetAsideRoom (0);
    }
}

void PitchSequencerManager::armRecording (int index)
{
    const juce::ScopedLock main (mainLock);
    recordTargetIndex = index;
    recordArmed = true;
}

//==============================================================================
// Block processing

void PitchSequencerManager::processBlock (juce::MidiBuffer& midi, int numSamples, bool fromAudioThread)
{
    if (! midiOutputActive)
        return;

    if (fromAudioThread && exportRendering)
        return;

    OptionalLock main (mainLock, fromAudioThread || ! exportRendering);

    const auto& control = playbackNoteControl;

    if (! control.hasTriggers())
    {
        processBlockImpl (midi, numSamples, 0);
        return;
    }

    blockCopy.clear();

    for (const auto metadata : midi)
        if (metadata.samplePosition >= 0)
            MidiEventBuffer::appendInOrder (blockCopy, metadata.data, metadata.numBytes, metadata.samplePosition);

    // Each trigger ends the sub-block before it; the chain then starts or stops.
    struct Segments : PlaybackNoteControl::TriggerTarget
    {
        explicit Segments (PitchSequencerManager& owner) : chain (owner) {}

        bool isPlaying() override { return chain.playing; }

        void trigger (int samplePosition, bool starts) override
        {
            chain.processBlockImpl (chain.blockCopy, samplePosition - start, start);

            if (starts)
                chain.playSequence (true);
            else
                chain.applyStopChange (chain.playbackNoteControl.pauseOnStop);

            start = samplePosition;
        }

        PitchSequencerManager& chain;
        int start = 0;
    };

    Segments segments (*this);
    control.findTriggers (midi, segments);
    const auto segmentStart = segments.start;
    processBlockImpl (blockCopy, numSamples - segmentStart, segmentStart);
    midi.swapWith (blockCopy);
}

void PitchSequencerManager::processBlockImpl (juce::MidiBuffer& midi, int numSamples, int startSample)
{
    if (recording && recordSubBlock (midi, numSamples, startSample))
        return;

    splitSubBlock (midi, numSamples, startSample);

    for (const auto& change : typeRequests)
        if (auto* entry = chain[change.request.index])
            entry->module->stop();

    // Modules reckon positions from the chain position of buffer offset 0.
    const auto blockOrigin = runningPosition - (juce::uint64) startSample;
    const auto loopLength = getLoopLengthSamples();
    const auto chainStart = chainPosition;

    if (loopLength <= 0 || chainStart < 0)
    {
        runModules (numSamples, startSample, false, blockOrigin);
    }
    else
    {
        const auto intoLoop = chainStart % loopLength;

        if (chainStart > 0 && intoLoop + numSamples >= loopLength)
        {
            const auto untilEnd = (int) (loopLength - intoLoop);
            runModules (untilEnd, startSample, true, blockOrigin);

            if (playbackInfo.sequenceLengthType == 3)
                applyStopChange (false);
            else
                restartAllModules();

            if (untilEnd < numSamples)
                runModules (numSamples - untilEnd, startSample + untilEnd, false, blockOrigin);
        }
        else
        {
            const auto endsLoop = (chainStart + numSamples) % loopLength == 0;
            runModules (numSamples, startSample, endsLoop, blockOrigin);

            if (endsLoop)
            {
                if (playbackInfo.sequenceLengthType == 3)
                    applyStopChange (false);
                else
                    restartAllModules();
            }
        }
    }

    mergeSubBlock (midi, numSamples, startSample);

    runningPosition += (juce::uint64) numSamples;

    if (playing)
        chainPosition += numSamples;

    applyQueuedEdits();

    if (recordArmed.exchange (false))
    {
        const auto* target = chain[recordTargetIndex];

        if (target != nullptr && target->type == stepType)
            recording = true;
    }
}

bool PitchSequencerManager::recordSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample)
{
    auto* target = chain[recordTargetIndex];
    auto* stepModule = target != nullptr && target->type == stepType ? dynamic_cast<StepSequencerMidiModule*> (target->module.get()) : nullptr;

    if (stepModule == nullptr)
    {
        recording = false;
        return false;
    }

    for (auto it = midi.findNextSamplePosition (startSample); it != midi.end(); ++it)
    {
        const auto metadata = *it;

        if (metadata.samplePosition >= startSample + numSamples)
            break;

        const auto message = metadata.getMessage();

        if (! isNoteOnWithVelocity (message))
            continue;

        // The stored offset is the exact inverse of the pitch a lane value plays
        // at, so the note played back is the note recorded.
        const auto stage = stepModule->getPosition (0);
        const auto offset = message.getNoteNumber() - playbackInfo.rootNote - MidiModule::getOctaveTerm (playbackInfo.octave);
        stepModule->setSequenceValue (stage, offset, false);
        stepModule->advance (0);

        if (stepModule->getPosition (0) == 0)
            recording = false;
    }

    return true;
}

void PitchSequencerManager::splitSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample)
{
    noteBuffer.clear();
    otherEventsBuffer.clear();

    const auto& control = playbackNoteControl;
    const auto end = startSample + numSamples;

    for (auto it = midi.findNextSamplePosition (startSample); it != midi.end(); ++it)
    {
        const auto metadata = *it;

        if (metadata.samplePosition >= end)
            break;

        const auto status = metadata.numBytes > 0 ? metadata.data[0] : 0;

        if (status >= 0x80 && status <= 0xaf && metadata.numBytes <= 3)
        {
            const auto note = metadata.numBytes > 1 ? (int) metadata.data[1] : 0;

            if (control.startNote == note)
                continue;

            if (control.stopNote == note && ! control.latching)
                continue;

            noteBuffer.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        }
        else
        {
            const auto isControlCc = (status & 0xf0) == 0xb0 && metadata.numBytes > 1 && control.controlCc == (int) metadata.data[1];

            if (! isControlCc)
                MidiEventBuffer::appendInOrder (otherEventsBuffer, metadata.data, metadata.numBytes, metadata.samplePosition);
        }
    }
}

void PitchSequencerManager::runModules (int numSamples, int startSample, bool endOfSequence, juce::uint64 blockOrigin)
{
    for (int i = 0; i < chain.size(); ++i)
    {
        if (! retiredNotes.isEmpty())
            retiredNotes.writeNoteOffs (i, chain.size(), noteBuffer, startSample);

        chain.getUnchecked (i)->module->process (noteBuffer, numSamples, blockOrigin, startSample, endOfSequence);
    }

    if (! retiredNotes.isEmpty())
        retiredNotes.writeNoteOffs (chain.size(), chain.size(), noteBuffer, startSample);
}

void PitchSequencerManager::mergeSubBlock (juce::MidiBuffer& midi, int numSamples, int startSample)
{
    mergeScratch.clear();
    const auto end = startSample + numSamples;

    const auto append = [this] (const juce::uint8* data, int size, int time)
    { MidiEventBuffer::appendInOrder (mergeScratch, data, size, time); };

    auto hostIt = midi.begin();

    for (; hostIt != midi.end() && (*hostIt).samplePosition < startSample; ++hostIt)
        append ((*hostIt).data, (*hostIt).numBytes, (*hostIt).samplePosition);

    // Module output before the passed-through events at equal times.
    auto noteIndex = noteBuffer.firstIndexAtOrAfter (startSample);
    const auto noteEnd = noteBuffer.firstIndexAtOrAfter (end);
    auto otherIt = otherEventsBuffer.findNextSamplePosition (startSample);

    while (true)
    {
        const auto haveNote = noteIndex < noteEnd;
        const auto haveOther = otherIt != otherEventsBuffer.end() && (*otherIt).samplePosition < end;

        if (! haveNote && ! haveOther)
            break;

        if (haveNote && (! haveOther || noteBuffer[noteIndex].samplePosition <= (*otherIt).samplePosition))
        {
            const auto& event = noteBuffer[noteIndex++];
            append (event.bytes, event.size, event.samplePosition);
        }
        else
        {
            append ((*otherIt).data, (*otherIt).numBytes, (*otherIt).samplePosition);
            ++otherIt;
        }
    }

    for (; hostIt != midi.end(); ++hostIt)
        if ((*hostIt).samplePosition >= end)
            append ((*hostIt).data, (*hostIt).numBytes, (*hostIt).samplePosition);

    midi.swapWith (mergeScratch);
}

void PitchSequencerManager::resumeIfRequested (bool resume)
{
    if (! resume)
        return;

    playing = true;

    for (auto* entry : chain)
    {
        const juce::ScopedLock sl (entry->module->getLock());
        entry->module->playState = MidiModule::playing;
    }
}

void PitchSequencerManager::applyQueuedEdits()
{
    while (! typeRequests.empty())
    {
        auto change = std::move (typeRequests.front());
        typeRequests.erase (typeRequests.begin());
        replaceModule (change.request, std::move (change.prepared), change.preparedId);
    }

    auto movesTaken = false;

    while (! moveRequests.isEmpty())
    {
        const auto request = moveRequests.removeAndReturn (0);
        movesTaken = true;

        if (request.from < 0 || request.to < 0 || request.from >= chain.size() || request.to >= chain.size())
            continue;

        {
            const juce::ScopedLock list (moduleListLock);
            chain.move (request.from, request.to);
        }

        if (! request.silent)
        {
            beginStep ("rearrange");
            modulesTree.moveChild (request.from, request.to, undoManager);
        }

        moveNotice.from = request.from;
        moveNotice.to = request.to;
    }

    if (movesTaken || resumeAfterMove)
    {
        resumeIfRequested (resumeAfterMove);
        modulesChangedNotice = true;
        rearrangeListNotice = true;
        moveNotice.pending = true;
        resumeAfterMove = false;
    }

    auto insertsTaken = false;

    while (! insertRequests.empty())
    {
        auto request = std::move (insertRequests.front());
        insertRequests.erase (insertRequests.begin());
        insertsTaken = true;

        if (request.index < chain.size())
        {
            insertSequencerImpl (request);
        }
        else
        {
            const juce::ScopedLock list (moduleListLock);
            setAsideForDeletion (std::move (request.prepared));
        }

        insertIndex = request.index;
    }

    if (insertsTaken || resumeAfterInsert)
    {
        resumeIfRequested (resumeAfterInsert);
        insertNotice = true;
        resumeAfterInsert = false;
    }
}

juce::MidiBuffer PitchSequencerManager::renderOffline (int bars, int maxBlockSize)
{
    juce::MidiBuffer rendered;

    if (playing || ! midiOutputActive || bars <= 0 || maxBlockSize <= 0)
        return rendered;

    exportRendering = true;
    recording = false;

    {
        const juce::ScopedLock main (mainLock);

        juce::StringArray savedStates;

        for (auto* entry : chain)
        {
            entry->module->updateXmlState();
            savedStates.add (entry->module->getState());
        }

        restartAllModules();

        for (auto* entry : chain)
        {
            const juce::ScopedLock sl (entry->module->getLock());
            entry->module->playState = MidiModule::playing;
        }

        chainPosition = 0;
        playing = true;

        const auto total = getBarLengthSamples() * bars;
        juce::MidiBuffer block;

        for (juce::int64 offset = 0; offset < total; offset += maxBlockSize)
        {
            const auto length = (int) juce::jmin ((juce::int64) maxBlockSize, total - offset);
            block.clear();
            processBlock (block, length, false);

            for (const auto metadata : block)
                MidiEventBuffer::appendInOrder (rendered, metadata.data, metadata.numBytes, (int) offset + metadata.samplePosition);
        }

        // End what still sounds, at the last rendered sample, so no note of the
        // file hangs and no module keeps notes that were never sent live.
        playing = false;
        noteBuffer.clear();

        for (auto* entry : chain)
        {
            entry->module->pause();
            entry->module->process (noteBuffer, 0, runningPosition, 0, false);
        }

        for (const auto& event : noteBuffer)
            MidiEventBuffer::appendInOrder (rendered, event.bytes, event.size, (int) juce::jmax ((juce::int64) 0, total - 1));

        noteBuffer.clear();

        for (int i = 0; i < chain.size(); ++i)
            chain.getUnchecked (i)->module->loadState (savedStates[i]);
    }

    exportRendering = false;
    return rendered;
}

//==============================================================================
// Transport

juce::int64 PitchSequencerManager::getBarLengthSamples() const
{
    const auto bpm = playbackInfo.bpm;

    // Without a tempo there are no bars to count.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 0;

    const auto bar = 60.0 / bpm * 4.0 * playbackInfo.sampleRate * playbackInfo.timeSignatureRatio;

    if (! (bar >= 1.0) || bar > (double) std::numeric_limits<int>::max())
        return 0;

    return (juce::int64) (int) bar;
}

juce::int64 PitchSequencerManager::getLoopLengthSamples() const
{
    if (playbackInfo.sequenceLengthType == 1 || playbackInfo.sequenceLengthBars <= 0)
        return 0;

    return getBarLengthSamples() * playbackInfo.sequenceLengthBars;
}

juce::int64 PitchSequencerManager::quarterNotesToSamples (double quarterNotes) const
{
    const auto bpm = playbackInfo.bpm;

    if (! (bpm > 0.0) || ! std::isfinite (quarterNotes))
        return 0;

    const auto samples = std::nearbyint (60.0 * quarterNotes / bpm * playbackInfo.sampleRate);
    const auto limit = (double) std::numeric_limits<juce::int64>::max() / 2;
    return (juce::int64) juce::jlimit (-limit, limit, samples);
}

void PitchSequencerManager::restartModule (MidiModule& module)
{
    module.restartSequence();
}

void PitchSequencerManager::restartAllModules()
{
    for (auto* entry : chain)
        restartModule (*entry->module);
}

void PitchSequencerManager::applyStopChange (bool pauseInstead)
{
    if (! pauseInstead)
        chainPosition = 0;

    playing = false;

    for (auto* entry : chain)
    {
        if (pauseInstead)
            entry->module->pause();
        else
            entry->module->stop();
    }
}

void PitchSequencerManager::playSequence (bool lockHeld)
{
    OptionalLock main (mainLock, ! lockHeld);
    playing = true;

    if (recording)
    {
        recording = false;
        recordArmed = false;

        if (auto* target = chain[recordTargetIndex])
            restartModule (*target->module);
    }

    for (auto* entry : chain)
    {
        const juce::ScopedLock sl (entry->module->getLock());
        entry->module->playState = MidiModule::playing;
    }
}

void PitchSequencerManager::pauseChain()
{
    const juce::ScopedLock main (mainLock);
    applyStopChange (true);
}

void PitchSequencerManager::stopChain()
{
    const juce::ScopedLock main (mainLock);
    applyStopChange (false);
}

void PitchSequencerManager::transportPositionMoved (double previousPpq, double ppq)
{
    if (exportRendering)
        return;

    const juce::ScopedLock main (mainLock);
    const auto loopLength = getLoopLengthSamples();

    if (chain.isEmpty())
        return;

    const auto target = quarterNotesToSamples (ppq);
    const auto distance = quarterNotesToSamples (ppq - previousPpq);
    const auto clampToInt = [] (juce::int64 v)
    { return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), v); };
    const auto intoLoop = [loopLength] (juce::int64 v) { return loopLength > 0 ? v % loopLength : v; };

    // During a count-in the position stays negative, so the first loop ends a loop
    // length after the musical start.
    if (ppq < 0.0 || previousPpq > ppq)
        chainPosition = target;
    else
        chainPosition += distance;

    for (auto* entry : chain)
    {
        auto& module = *entry->module;
        const juce::ScopedLock sl (module.getLock());
        const auto regular = module.progression.style == ModulatorProgressionStyle::regular;

        // Loops counted while repositioning must not re-randomise anything: the
        // changes per loop are 0 meanwhile, and a positive setting comes back.
        auto& changesPerLoop = changesPerLoopOf (module);
        const juce::ScopedValueSetter<int> suspendChanges (changesPerLoop, 0, juce::jmax (0, changesPerLoop));

        if (ppq < 0.0)
        {
            module.restartSequence();

            if (regular)
            {
                module.stepAccumulator = -(double) std::abs (target);

                if (target != 0)
                    module.stepPending = false;
            }
        }
        else if (previousPpq > ppq)
        {
            module.restartSequence();

            if (regular)
                module.increment (clampToInt (intoLoop (target)), true);
        }
        else if (regular)
        {
            if (loopLength <= 0)
            {
                module.increment (clampToInt (distance), true);
            }
            else
            {
                const auto from = intoLoop (quarterNotesToSamples (previousPpq));
                const auto to = intoLoop (target);

                if (to < from)
                {
                    module.restartSequence();
                    module.increment (clampToInt (to), true);
                }
                else
                {
                    module.increment (clampToInt (to - from), true);
                }
            }
        }
    }
}

int& PitchSequencerManager::changesPerLoopOf (MidiModule& module)
{
    if (auto* setting = module.getChangesPerLoopSetting())
        return *setting;

    scratchChangesPerLoop = 0;
    return scratchChangesPerLoop;
}

void PitchSequencerManager::updatePlaybackSyncing (PlaybackSyncing mode, bool silent)
{
    const juce::ScopedLock main (mainLock);
    playbackSyncing = (int) mode;

    if (silent)
        return;

    beginStep ("syncing setting");
    settingsTree.setProperty (playbackSyncingProperty, (int) mode, undoManager);
}

void PitchSequencerManager::applyPlaybackNoteControlDefaults (PlaybackNoteControl record)
{
    const juce::ScopedLock main (mainLock);
    const auto wasActive = playbackNoteControl.active;
    playbackNoteControl = record;

    if (record.active && ! wasActive)
        applyStopChange (record.pauseOnStop);
}

void PitchSequencerManager::updatePlaybackNoteControl (PlaybackNoteControl record, bool)
{
    const juce::ScopedLock main (mainLock);
    applyPlaybackNoteControlDefaults (record);
    noteControlChanged = true;
    startChainTimer();
}

void PitchSequencerManager::setSequenceLengthFree()
{
    const juce::ScopedLock main (mainLock);
    playbackInfo.sequenceLengthType = 1;
    beginStep ("turn off reset");
    settingsTree.setProperty (sequenceLengthTypeProperty, 1, undoManager);
}

void PitchSequencerManager::setSequenceLengthBars (int bars)
{
    const juce::ScopedLock main (mainLock);
    playbackInfo.sequenceLengthType = 2;

    if (bars > 0)
        playbackInfo.sequenceLengthBars = bars;

    beginStep ("turn on reset");
    settingsTree.setProperty (sequenceLengthProperty, playbackInfo.sequenceLengthBars, undoManager);
    settingsTree.setProperty (sequenceLengthTypeProperty, 2, undoManager);
}

//==============================================================================
// Chain-wide settings

void PitchSequencerManager::setRootNote (int note)
{
    const juce::ScopedLock main (mainLock);
    const auto shift = note - playbackInfo.rootNote;
    const auto newRoot = floorMod12 (note);

    for (auto& pitch : playbackInfo.quantizerPitches)
        pitch = floorMod12 (pitch + shift);

    playbackInfo.rootNote = newRoot;

    beginStep ("root note change");
    settingsTree.setProperty (rootNoteProperty, newRoot, undoManager);
    settingsTree.setProperty (quantizedPitchesProperty, toVarArray (playbackInfo.quantizerPitches), undoManager);
}

void PitchSequencerManager::setQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option)
{
    applyQuantizerPitches (std::move (pitchClasses), option, true);
}

void PitchSequencerManager::applyQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option, bool sorted)
{
    const juce::ScopedLock main (mainLock);
    juce::Array<int> pitches;

    for (const auto pitch : pitchClasses)
        if (pitch >= 0 && pitch <= 11)
            pitches.add (pitch);

    if (pitches.isEmpty())
        pitches.add (0);

    if (sorted)
        pitches.sort();

    playbackInfo.quantizerPitches = pitches;
    playbackInfo.scaleOption = option;
    playbackInfo.scaleHasBeenSet = true;

    beginStep ("scale change");
    settingsTree.setProperty (scaleOptionProperty, (int) option, undoManager);
    settingsTree.setProperty (quantizedPitchesProperty, toVarArray (pitches), undoManager);
}

void PitchSequencerManager::setLooperReverse (int looper, VireonReverseSetting setting, bool silent)
{
    if (looper < 0 || looper >= numLoopers)
        return;

    const juce::ScopedLock main (mainLock);
    looperReverse[(size_t) looper] = (int) setting;

    if (silent)
        return;

    juce::Array<juce::var> values;

    for (const auto& reverse : looperReverse)
        values.add (reverse.load());

    beginStep ("reverse");
    settingsTree.setProperty (looperReverseProperty, values, undoManager);
}

void PitchSequencerManager::setOctaveFromEditor (double value)
{
    const juce::ScopedLock main (mainLock);
    playbackInfo.octave = juce::jlimit (0, 8, (int) juce::jlimit (-1.0e6, 1.0e6, value));
    octaveChanged = true;
    startChainTimer();
}

void PitchSequencerManager::setSlideTimeFromEditor (double seconds)
{
    slideTime = limitSlideTime (seconds);
    slideChanged = true;
    startChainTimer();
}

void PitchSequencerManager::resetValueTrees()
{
    const juce::ScopedLock main (mainLock);
    settingsTree.removeListener (this);
    modulesTree.removeListener (this);
    settingsTree.removeAllProperties (nullptr);
    settingsTree.removeAllChildren (nullptr);
    modulesTree.removeAllProperties (nullptr);
    modulesTree.removeAllChildren (nullptr);
    settingsTree.addListener (this);
    modulesTree.addListener (this);
}

//==============================================================================
// Undoable state

void PitchSequencerManager::startChainTimer()
{
    lastChainTimerChangeMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerMs);
}

void PitchSequencerManager::timerCallback()
{
    // A restarted juce::Timer may fire early; measure the quiet time here.
    const auto quietMs = juce::Time::getMillisecondCounterHiRes() - lastChainTimerChangeMs;

    if (quietMs < timerMs - 1)
    {
        startTimer (juce::jmax (1, (int) std::ceil (timerMs - quietMs)));
        return;
    }

    stopTimer();
    const juce::ScopedLock main (mainLock);

    if (slideChanged.exchange (false))
    {
        beginStep ("slide change");
        settingsTree.setProperty (slideTimeProperty, slideTime.load(), undoManager);
    }

    if (octaveChanged.exchange (false))
    {
        beginStep ("octave change");
        settingsTree.setProperty (octaveProperty, playbackInfo.octave, undoManager);
    }

    if (noteControlChanged.exchange (false))
    {
        beginStep ("syncing setting");
        writeNoteControlProperties();
    }
}

void PitchSequencerManager::writeTransportSettingsToTree()
{
    const juce::ScopedLock main (mainLock);
    settingsTree.setProperty (playbackSyncingProperty, playbackSyncing.load(), undoManager);
    writeNoteControlProperties();
}

void PitchSequencerManager::writeNoteControlProperties()
{
    const auto& control = playbackNoteControl;
    settingsTree.setProperty (noteControlActiveProperty, control.active, undoManager);
    settingsTree.setProperty (noteControlStartNoteProperty, control.startNote.value_or (-1), undoManager);
    settingsTree.setProperty (noteControlStopNoteProperty, control.stopNote.value_or (-1), undoManager);
    settingsTree.setProperty (noteControlLatchingProperty, control.latching, undoManager);
    settingsTree.setProperty (noteControlCcControlProperty, control.controlCc.value_or (-1), undoManager);
    settingsTree.setProperty (noteControlPauseOnStopProperty, control.pauseOnStop, undoManager);
}

void PitchSequencerManager::updateModuleState (int moduleId, const juce::String& xml, const juce::String& changeName, bool silent)
{
    const juce::ScopedLock main (mainLock);

    for (auto child : modulesTree)
    {
        if ((int) child[moduleIdProperty] != moduleId)
            continue;

        const auto data = child[moduleDataProperty];

        if (! data.isArray() || data.size() < 2)
            return;

        auto copy = *data.getArray();
        copy.set (moduleDataStateIndex, xml);

        if (! silent)
            beginStep (changeName.isEmpty() ? juce::String ("module config") : changeName);

        child.setProperty (moduleDataProperty, copy, undoForChange (silent));
        return;
    }
}

void PitchSequencerManager::applyQuantizedPitchesProperty (const juce::var& value)
{
    if (! value.isArray())
        return;

    juce::Array<int> pitches;

    for (const auto& element : *value.getArray())
        pitches.add ((int) element);

    if (pitches == playbackInfo.quantizerPitches)
        return;

    if (pitches.isEmpty())
        pitches.add (0);

    // Taken in the tree's order, not sorted: after a root change the order is part of
    // the scale (ties in quantising go to the entry met first), and undo and redo
    // must give back exactly the set that was there.
    playbackInfo.quantizerPitches = pitches;
    sendQuantizationPending = true;
}

void PitchSequencerManager::applyLooperReverseProperty (const juce::var& value)
{
    if (! value.isArray() || value.size() != numLoopers)
        return;

    for (int i = 0; i < numLoopers; ++i)
    {
        const auto setting = (int) value[i];

        if (setting < 0 || setting > 2)
            return;

        looperReverse[(size_t) i] = setting;
    }

    sendReversePending = true;
}

void PitchSequencerManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const juce::ScopedLock main (mainLock);

    if (tree == settingsTree)
    {
        // A property taken away (undoing its first write) leaves the member as it is.
        if (! tree.hasProperty (property))
            return;

        const auto name = property.toString();
        const auto value = tree[property];
        const auto asInt = intFromVar (value);
        auto& info = playbackInfo;
        auto& control = playbackNoteControl;

        const auto setOptional = [this, asInt] (std::optional<int>& field)
        {
            const auto updated = optionalFromInt (asInt);

            if (updated != field)
            {
                field = updated;
                syncingSettingsNotice = true;
            }
        };

        const auto setFlag = [this, &value] (bool& field)
        {
            if ((bool) value != field)
            {
                field = (bool) value;
                syncingSettingsNotice = true;
            }
        };

        if (name == octaveProperty)
            info.octave = asInt;
        else if (name == rootNoteProperty)
            info.rootNote = asInt;
        else if (name == quantizedPitchesProperty)
            applyQuantizedPitchesProperty (value);
        else if (name == scaleOptionProperty)
        {
            if (asInt >= 1 && asInt <= 8 && asInt != (int) info.scaleOption)
            {
                info.scaleOption = (ScaleOption) asInt;
                info.scaleHasBeenSet = true;
                sendQuantizationPending = true;
            }
        }
        else if (name == sequenceLengthProperty)
        {
            // A loop needs at least one bar.
            const auto bars = juce::jmax (1, asInt);

            if (bars != info.sequenceLengthBars)
            {
                info.sequenceLengthBars = bars;
                sequenceLengthNotice = true;
            }
        }
        else if (name == sequenceLengthTypeProperty)
        {
            if (asInt >= 1 && asInt <= 3)
                info.sequenceLengthType = asInt;
        }
        else if (name == slideTimeProperty)
        {
            const auto seconds = limitSlideTime ((double) value);

            if (! juce::approximatelyEqual (seconds, slideTime.load()))
            {
                slideTime = seconds;
                sendSlidePending = true;
            }
        }
        else if (name == looperReverseProperty)
            applyLooperReverseProperty (value);
        else if (name == playbackSyncingProperty)
        {
            if (asInt >= 0 && asInt <= 2 && asInt != playbackSyncing)
            {
                playbackSyncing = asInt;
                syncingSettingsNotice = true;
            }
        }
        else if (name == noteControlActiveProperty)
            setFlag (control.active);
        else if (name == noteControlLatchingProperty)
            setFlag (control.latching);
        else if (name == noteControlPauseOnStopProperty)
            setFlag (control.pauseOnStop);
        else if (name == noteControlStartNoteProperty)
            setOptional (control.startNote);
        else if (name == noteControlStopNoteProperty)
            setOptional (control.stopNote);
        else if (name == noteControlCcControlProperty)
            setOptional (control.controlCc);

        return;
    }

    if (! tree.hasType (moduleChildType) || property.toString() != moduleDataProperty)
        return;

    const auto data = readModuleData (tree);

    if (! data.has_value())
        return;

    const auto [type, xml] = *data;
    const auto index = indexOfModuleId ((int) tree[moduleIdProperty]);

    if (index < 0)
        return;

    if (chain[index]->type != type)
    {
        // The state belongs to the module of the other type: it travels with the
        // request and is loaded once that module exists. An undo or redo asks once
        // the main lock is released, so that the module is built without it.
        if (historyDepth > 0)
        {
            if (replayedChildren.empty())
                replayingThread = juce::Thread::getCurrentThreadId();

            replayedChildren.push_back ({ tree, index, true, (SequencerType) type, xml });
            return;
        }

        setSequencerType (index, (SequencerType) type, true, false, xml);
        return;
    }

    if (chain[index]->module->getState() != xml)
    {
        const juce::ScopedLock list (moduleListLock);
        chain[index]->module->loadState (xml);
        sendModulePending = true;
    }
}

std::optional<std::pair<int, juce::String>> PitchSequencerManager::readModuleData (const juce::ValueTree& child)
{
    const auto data = child[moduleDataProperty];

    if (! data.isArray() || data.size() < 2)
        return std::nullopt;

    const auto type = (int) data[moduleDataTypeIndex];

    if (type != noModule && ! isValidType (type))
        return std::nullopt;

    return std::make_pair (type, data[moduleDataStateIndex].toString());
}

void PitchSequencerManager::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != modulesTree)
        return;

    const juce::ScopedLock main (mainLock);
    const auto position = parent.indexOf (child);
    const auto data = readModuleData (child);

    if (! data.has_value())
        return;

    const auto [type, xml] = *data;
    const auto id = (int) child[moduleIdProperty];

    // The chain's own edits put the module in place before its child.
    if (position < chain.size() && chain[position]->moduleId == id)
        return;

    // An undo or redo: its modules are built once the main lock is released.
    if (historyDepth > 0)
    {
        if (replayedChildren.empty())
            replayingThread = juce::Thread::getCurrentThreadId();

        replayedChildren.push_back ({ child, position, false, noModule, {} });
        return;
    }

    if (position < chain.size())
    {
        insertSequencer (position, (SequencerType) type, id, xml, true);
        return;
    }

    auto module = createModuleForType ((SequencerType) type, id);

    if (module == nullptr)
        return;

    module->loadState (xml);

    auto entry = std::make_unique<LoadedModule>();
    entry->type = (SequencerType) type;
    entry->module = std::move (module);
    entry->moduleId = id;

    const juce::ScopedLock list (moduleListLock);
    chain.add (entry.release());
    modulesChangedNotice = true;
}

thread_local int PitchSequencerManager::historyDepth = 0;

void PitchSequencerManager::addReplayedModules()
{
    if (--historyDepth > 0)
        return;

    // What the listener would have done, decided in the order the children came:
    // a child inside the chain as it is becomes a queued insert, one at its end an
    // appended module.
    struct Replayed
    {
        juce::ValueTree child;
        int position = 0;
        SequencerType type = noModule;
        int id = 0;
        juce::String xml;
        bool append = false;
        bool typeChange = false;
        std::unique_ptr<MidiModule> module;
    };

    std::vector<Replayed> replayed;

    {
        const juce::ScopedLock main (mainLock);

        if (replayedChildren.empty() || replayingThread != juce::Thread::getCurrentThreadId())
            return;

        auto size = chain.size();

        for (const auto& noted : replayedChildren)
        {
            if (noted.typeChange)
            {
                replayed.push_back ({ noted.child, noted.position, noted.type, (int) noted.child[moduleIdProperty], noted.xml, false, true, nullptr });
                continue;
            }

            const auto data = readModuleData (noted.child);

            if (! data.has_value() || noted.child.getParent() != modulesTree)
                continue;

            const auto append = noted.position >= size;
            size += append ? 1 : 0;
            replayed.push_back ({ noted.child, noted.position, (SequencerType) data->first, (int) noted.child[moduleIdProperty],
                                  data->second, append, false, nullptr });
        }

        replayedChildren.clear();
    }

    // In order, each built without a lock and put in place under them.
    for (auto& r : replayed)
    {
        if (r.typeChange)
        {
            // The module may have moved since: it is found by its id.
            const auto index = [&]
            {
                const juce::ScopedLock list (moduleListLock);
                return indexOfModuleId (r.id);
            }();

            if (index >= 0)
                setSequencerType (index, r.type, true, true, r.xml);

            continue;
        }

        if (! r.append)
        {
            insertSequencer (r.position, r.type, r.id, r.xml, true);
            continue;
        }

        auto module = createModuleForType (r.type, r.id);

        if (module == nullptr)
            continue;

        module->loadState (r.xml);

        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);

        // Gone again meanwhile, or put in place by another way in: deleted below,
        // with the locks released.
        if (r.child.getParent() != modulesTree || indexOfModuleId (r.id) >= 0)
        {
            r.module = std::move (module);
            continue;
        }

        auto entry = std::make_unique<LoadedModule>();
        entry->type = r.type;
        entry->module = std::move (module);
        entry->moduleId = r.id;
        chain.add (entry.release());
        reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
        modulesChangedNotice = true;
    }
}

void PitchSequencerManager::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (parent != modulesTree)
        return;

    auto removed = false;

    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);

        if (formerIndex >= 0 && formerIndex < chain.size() && chain[formerIndex]->moduleId == (int) child[moduleIdProperty])
        {
            // Undo and redo hold the main lock throughout: the module is deleted
            // later, outside it.
            retireModule (*chain[formerIndex], formerIndex);
            const std::unique_ptr<LoadedModule> entry (chain.removeAndReturn (formerIndex));
            setAsideForDeletion (std::move (entry->module));
            removalNotice.index = formerIndex;
            removalNotice.shiftsFollowing = true;
            removalNotice.pending = true;
            removed = true;
        }
    }

    if (removed)
        chainStructureNotice = true;
}

void PitchSequencerManager::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent != modulesTree)
        return;

    const juce::ScopedLock main (mainLock);

    if (oldIndex < 0 || oldIndex >= chain.size())
        return;

    if (chain[oldIndex]->moduleId == (int) parent.getChild (oldIndex)[moduleIdProperty])
        return;

    rearrangeSequencers (oldIndex, newIndex, true);
}

//==============================================================================
// Chain XML

void PitchSequencerManager::writeToXml (juce::XmlElement* root)
{
    if (root == nullptr)
        return;

    // Hosts save from threads of their own while the chain plays and is edited:
    // only the values are copied under the locks (the audio thread waits for them);
    // the elements are built and the module states parsed afterwards.
    PlaybackInfo info;
    PlaybackNoteControl control;
    LinkedClient linked;
    std::vector<std::pair<SequencerType, juce::String>> modules;
    modules.reserve ((size_t) getNumModules() + 4);

    {
        const juce::ScopedLock main (mainLock);
        info = playbackInfo;
        control = playbackNoteControl;
        linked = linkedClient;

        const juce::ScopedLock list (moduleListLock);

        for (const auto* entry : chain)
            modules.emplace_back (entry->type, entry->module->getState());
    }

    using namespace VireonCommon;
    const auto flag = [] (bool value) { return juce::String (value ? "1" : "0"); };
    const auto set = [root] (const juce::String& key, const juce::String& value, std::optional<juce::String> index = std::nullopt)
    { addOrSetXmlChild (root, psmChildElementName, key, value, index); };

    set (saveStateVersionNumber, chainFormatMarker);
    set (saveStateConnectedToClient, flag (linked.linked));
    set (saveStateConnectedClientId, juce::String (linked.id));
    set (saveStateConnectedClientType, juce::String (linked.type));
    set (saveStatePlaybackSyncing, juce::String (playbackSyncing.load()));
    set (saveStateRootNote, juce::String (info.rootNote));
    set (saveStateOctave, juce::String (info.octave));
    set (saveStateActiveLooperOrOutputCount, juce::String (info.activeOutputCount));
    set (saveStateSequenceLengthBars, juce::String (info.sequenceLengthBars));
    set (saveStateSequencerLengthType, juce::String (info.sequenceLengthType));
    set (saveStateScaleOption, juce::String ((int) info.scaleOption));
    set (saveStateScaleHasBeenSet, flag (info.scaleHasBeenSet));

    for (int i = 0; i < info.quantizerPitches.size(); ++i)
        set (saveStateQuantizedPitch, juce::String (info.quantizerPitches[i]), juce::String (i));

    set (saveStateSlideTimeSeconds, MidiModule::formatDecimal (slideTime.load()));

    for (int i = 0; i < numLoopers; ++i)
        set (saveStateLooperReverse, juce::String (looperReverse[(size_t) i].load()), juce::String (i));

    set (saveStatePlaybackNoteControlActive, flag (control.active));

    if (control.startNote.has_value())
        set (saveStateStartPlaybackNote, juce::String (*control.startNote));

    if (control.stopNote.has_value())
        set (saveStateStopPlaybackNote, juce::String (*control.stopNote));

    set (saveStateLatchingNotePlayback, flag (control.latching));

    if (control.controlCc.has_value())
        set (saveStateCcControlPlaybackNote, juce::String (*control.controlCc));

    set (saveStatePlaybackNotePauseOnStop, flag (control.pauseOnStop));

    for (size_t i = 0; i < modules.size(); ++i)
    {
        auto* element = addOrSetXmlChild (root, moduleChildElementName, saveStateModuleType, juce::String ((int) modules[i].first),
                                          juce::String ((int) i));

        if (const auto state = juce::parseXML (modules[i].second))
            for (const auto* child : state->getChildIterator())
                element->addChildElement (new juce::XmlElement (*child));
    }
}

PitchSequencerManager::ModuleList PitchSequencerManager::prepareModules (const juce::XmlElement* root)
{
    using namespace VireonCommon;
    ModuleList modules;

    if (root == nullptr)
        return modules;

    for (const auto* element : root->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase (moduleChildElementName)
            || element->getStringAttribute (XML_ID_ATTR) != saveStateModuleType)
            continue;

        const auto type = element->getStringAttribute (XML_VALUE_ATTR).getIntValue();

        if (! isValidType (type))
            continue;

        const auto id = drawModuleId();
        auto module = createModuleForType ((SequencerType) type, id);

        if (module == nullptr)
            continue;

        module->readFromXml (element);

        auto entry = std::make_unique<LoadedModule>();
        entry->type = (SequencerType) type;
        entry->module = std::move (module);
        entry->moduleId = id;
        modules.push_back (std::move (entry));
    }

    return modules;
}

bool PitchSequencerManager::readFromXml (juce::XmlElement* root, bool undoable)
{
    return root != nullptr && readFromXml (root, undoable, prepareModules (root));
}

bool PitchSequencerManager::readFromXml (juce::XmlElement* root, bool undoable, ModuleList modules)
{
    if (root == nullptr)
        return false;

    using namespace VireonCommon;

    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);

        // The undo manager is swapped under the main lock, where every other use of
        // it reads it.
        auto* const savedUndoManager = undoManager;

        if (undoable)
            loadingState = true;
        else
            undoManager = nullptr;

        // Undoing the load replays it backwards: the record at its start is the
        // last one undone, after the modules it brought have been removed.
        if (undoManager != nullptr)
            undoManager->perform (new ChainNoticeReset (*this));

        auto& info = playbackInfo;
        auto& control = playbackNoteControl;
        auto versionPresent = false;
        std::optional<int> octaveRead;
        std::optional<int> scaleOptionRead;
        juce::Array<int> pitches;
        auto pitchesRead = false;

        const auto setNoteProperty = [this] (const juce::String& property, std::optional<int>& field, int stored)
        {
            const auto clamped = clampStoredNote (stored);
            field = optionalFromInt (clamped);
            settingsTree.setProperty (property, clamped, undoManager);
        };

        for (const auto* child : root->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase (psmChildElementName))
                continue;

            const auto id = child->getStringAttribute (XML_ID_ATTR);
            const auto text = child->getStringAttribute (XML_VALUE_ATTR);
            const auto value = text.getIntValue();

            if (id == saveStateVersionNumber)
                versionPresent = true;
            else if (id == saveStateConnectedToClient)
                linkedClient.linked = value > 0;
            else if (id == saveStateConnectedClientId)
                linkedClient.id = value;
            else if (id == saveStateConnectedClientType)
            {
                if (value >= 0 && value <= 3)
                    linkedClient.type = value;
            }
            else if (id == saveStatePlaybackSyncing)
            {
                if (value >= 0 && value <= 2)
                    updatePlaybackSyncing ((PlaybackSyncing) value, false);
            }
            else if (id == saveStateRootNote)
                setRootNote (value);
            else if (id == saveStateOctave)
            {
                info.octave = value;
                octaveRead = value;
                settingsTree.setProperty (octaveProperty, value, undoManager);
            }
            else if (id == saveStateActiveLooperOrOutputCount)
            {
                info.activeOutputCount = value;
                activeLooperCount = value;
            }
            else if (id == saveStateSequenceLengthBars)
                info.sequenceLengthBars = juce::jmax (1, value); // a loop needs at least one bar
            else if (id == saveStateSequencerLengthType)
            {
                if (value == 2)
                    setSequenceLengthBars (-1);
                else if (value == 1)
                    setSequenceLengthFree();
            }
            else if (id == saveStateScaleOption)
            {
                if (value >= 1 && value <= 8)
                    scaleOptionRead = value;
            }
            else if (id == saveStateScaleHasBeenSet)
                info.scaleHasBeenSet = value > 0;
            else if (id == saveStateQuantizedPitch)
            {
                pitches.add (value);
                pitchesRead = true;
            }
            else if (id == saveStateSlideTimeSeconds)
            {
                slideTime = limitSlideTime (text.getDoubleValue());
                settingsTree.setProperty (slideTimeProperty, slideTime.load(), undoManager);
            }
            else if (id == saveStateLooperReverse)
            {
                const auto index = child->getStringAttribute (XML_INDEX_ATTR).getIntValue();

                if (child->hasAttribute (XML_INDEX_ATTR) && index >= 0 && index < numLoopers && value >= 0 && value <= 2)
                    looperReverse[(size_t) index] = value;
            }
            else if (id == saveStatePlaybackNoteControlActive)
            {
                control.active = value > 0;
                settingsTree.setProperty (noteControlActiveProperty, control.active, undoManager);
            }
            else if (id == saveStateStartPlaybackNote)
                setNoteProperty (noteControlStartNoteProperty, control.startNote, value);
            else if (id == saveStateStopPlaybackNote)
                setNoteProperty (noteControlStopNoteProperty, control.stopNote, value);
            else if (id == saveStateLatchingNotePlayback)
            {
                control.latching = value > 0;
                settingsTree.setProperty (noteControlLatchingProperty, control.latching, undoManager);
            }
            else if (id == saveStateCcControlPlaybackNote)
                setNoteProperty (noteControlCcControlProperty, control.controlCc, value);
            else if (id == saveStatePlaybackNotePauseOnStop)
            {
                control.pauseOnStop = value > 0;
                settingsTree.setProperty (noteControlPauseOnStopProperty, control.pauseOnStop, undoManager);
            }
        }

        // The stored order is kept: after a root change it is part of the scale
        // (ties in quantising go to the entry met first).
        if (scaleOptionRead.has_value() || pitchesRead)
            applyQuantizerPitches (pitches, (ScaleOption) scaleOptionRead.value_or (1), false);

        // Blocks written before the version key counted octaves from 1.
        if (! versionPresent)
        {
            const auto stored = octaveRead.value_or (info.octave);
            info.octave = stored <= 0 ? 0 : (stored <= 9 ? stored - 1 : 8);
            settingsTree.setProperty (octaveProperty, info.octave, undoManager);
        }

        for (int i = chain.size(); --i >= 0;)
        {
            retireModule (*chain[i], std::numeric_limits<int>::max());
            const std::unique_ptr<LoadedModule> removed (chain.removeAndReturn (i));
            setAsideForDeletion (std::move (removed->module));
        }

        for (int i = modulesTree.getNumChildren(); --i >= 0;)
            modulesTree.removeChild (i, undoManager);

        // Built beforehand, outside the locks (a preset's on the message thread).
        for (auto& entry : modules)
        {
            auto* added = chain.add (entry.release());
            modulesTree.appendChild (makeModuleChild (*added), undoManager);
        }

        // Notices about the chain just replaced would move or clear the bindings
        // that come with the new one; a redo of the load forgets them here too.
        if (undoManager != nullptr)
            undoManager->perform (new ChainNoticeReset (*this));
        else
            forgetChainEditNotices();

        stateLoadedNotice = true;
        chainStructureNotice = true;
        undoManager = savedUndoManager;
        loadingState = false;
    }

    return true;
}
