#include "chain/PitchSequencerManager.h"

#include "chain/ChainNoticeReset.h"
#include "common/RaisedFlag.h"
#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/StepSequencerMidiModule.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>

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
    passedScratch.ensureSize (reservedMergeBytes);
    moveOrder.reserve (reservedSetAside);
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

        // In the tree too, so that undoing the first glide change has a value to return to.
        settingsTree.setProperty (slideTimeProperty, 0.0, nullptr);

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

    // Release stores: the editor takes the notice with an exchange, which then sees
    // the note; a sequentially consistent store would fence every block.
    lastNoteOn.store ((juce::uint64) data[0] | ((juce::uint64) data[1] << 8) | ((juce::uint64) data[2] << 16)
                          | ((juce::uint64) (juce::uint32) samplePosition << 32),
                      std::memory_order_release);
    lastNoteOnNotice.store (true, std::memory_order_release);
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

namespace
{
// A module whose steps follow the chain's position from the moment it joins.
bool followsChainPosition (MidiModule& module)
{
    return module.getSummary().progression.style == ModulatorProgressionStyle::regular;
}
} // namespace

PitchSequencerManager::Neighbours PitchSequencerManager::readNeighbours (int previousIndex, int insertAt) const
{
    Neighbours neighbours;
    neighbours.chainPosition = chainPosition;
    neighbours.playing = playing;
    neighbours.chainWasEmpty = chain.isEmpty();

    if (const auto* previous = chain[previousIndex])
        neighbours.previousType = previous->type;

    if (const auto* pushedDown = chain[insertAt])
        neighbours.pushedDownRole = pushedDown->module->getSummary().role; // under its lock: the editor may be setting it

    return neighbours;
}

void PitchSequencerManager::prepareNewModule (LoadedModule& entry, const Neighbours& neighbours, bool isAppend, bool writeState)
{
    auto& module = *entry.module;

    if (isAppend && neighbours.playing)
    {
        const juce::ScopedLock sl (module.getLock());
        module.playState = MidiModule::playing;
    }

    // A module after a Beat module follows its rhythm: it advances on the notes
    // the Beat module passes on.
    if (neighbours.previousType == beatType && module.isProgressionStylePermitted (ModulatorProgressionStyle::everyNote))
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
                                                  (juce::int64) std::numeric_limits<int>::max(), neighbours.chainPosition),
                              isAppend);
    }

    MidiModule::MidiModuleType role = MidiModule::modify;

    if (isAppend)
    {
        role = neighbours.chainWasEmpty ? MidiModule::generate : MidiModule::modify;
    }
    else if (neighbours.pushedDownRole.has_value())
    {
        role = *neighbours.pushedDownRole;

        if (role == MidiModule::add)
            role = MidiModule::modify;
    }

    module.setModuleType (role, true, true);

    // The settings above were set without a declaration: the stored state, which
    // the tree, saves and presets carry, must hold what the module now plays.
    if (writeState)
        module.updateXmlState();
}

void PitchSequencerManager::addSequencer (SequencerType type, bool silent)
{
    // Built and made ready before the locks are taken, which the audio thread waits
    // for, from the chain as it stands then; one that does not fit the chain is
    // deleted after they are released.
    auto entry = std::make_unique<LoadedModule>();
    entry->type = type;
    entry->moduleId = drawModuleId();
    entry->module = createModuleForType (type, entry->moduleId);

    if (entry->module == nullptr)
        return;

    const auto readLast = [this]
    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);
        return std::make_pair (readNeighbours (chain.size() - 1, -1), chain.isEmpty() ? -1 : chain.getLast()->moduleId);
    };

    const auto [neighbours, lastId] = readLast();

    if (! fitsBeside (type, neighbours.chainWasEmpty ? 0 : 1))
        return;

    // What a module stepping at regular times stores of its steps, to tell whether
    // the chain's moving on took it to another step.
    const auto stepRecord = [&entry] { return entry->module->copyUnderLock ([] (MidiModule& m) { return m.serializeData(); }); };
    auto ready = neighbours;
    juce::MemoryBlock stepsWhenReady;
    const auto stepsWithChain = followsChainPosition (*entry->module);

    if (! stepsWithChain)
    {
        prepareNewModule (*entry, neighbours, true);
    }
    else
    {
        // Its steps catch up with the chain's position, read with the tempo (which
        // the step clock reads) under the main lock: it is made ready there, and
        // its state written out after it.
        {
            const juce::ScopedLock main (mainLock);
            const juce::ScopedLock list (moduleListLock);
            ready = readNeighbours (chain.size() - 1, -1);
            prepareNewModule (*entry, ready, true, false);
        }

        entry->module->updateXmlState();
        stepsWhenReady = stepRecord();
    }

    // Its tree entry holds its state text.
    auto child = makeModuleChild (*entry);

    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (! fitsBeside (type, chain.size()))
        return;

    // The chain changed meanwhile on another thread: the module is made ready again
    // for the chain as it is now. The chain's position alone moving on is caught
    // up with as the blocks between would have moved the module on.
    const auto now = readNeighbours (chain.size() - 1, -1);

    if (now.chainWasEmpty != ready.chainWasEmpty || (chain.isEmpty() ? -1 : chain.getLast()->moduleId) != lastId
        || now.playing != ready.playing || neighbours.chainWasEmpty != ready.chainWasEmpty
        || (stepsWithChain && now.chainPosition < ready.chainPosition))
    {
        entry->module = createModuleForType (type, entry->moduleId);
        prepareNewModule (*entry, now, true);
        child = makeModuleChild (*entry);
    }
    else if (stepsWithChain && now.chainPosition != ready.chainPosition)
    {
        auto& module = *entry->module;

        {
            const juce::ScopedLock sl (module.getLock());
            module.increment ((int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), now.chainPosition - ready.chainPosition), true);
        }

        // Rarely, it reached another step meanwhile: its entry is made again.
        if (stepRecord() != stepsWhenReady)
        {
            module.updateXmlState();
            child = makeModuleChild (*entry);
        }
    }

    auto* added = chain.add (entry.release());
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
    endNotesStrandedBy (*added->module);

    if (movePending)
        moveOrder.push_back (added->moduleId);

    if (! silent)
        beginStep ("add module");

    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
    modulesTree.appendChild (child, undoForChange (silent));

    // Its record may be the last to hold the entry when the history lets go of it.
    if (undoForChange (silent) != nullptr)
        releasedTrees->watch (child);
}

void PitchSequencerManager::insertSequencer (int index, SequencerType type, std::optional<int> moduleId,
                                             std::optional<juce::String> moduleState, bool silent)
{
    // Built here, before the locks are taken, rather than by the audio thread, and
    // made ready from its neighbours as they stand now, its state loaded: the block
    // puts it in place as it is when they are still there.
    const auto id = moduleId.value_or (drawModuleId());
    auto module = createModuleForType (type, id);
    auto ready = false;
    auto previousId = -1;
    auto pushedDownId = -1;

    // A module stepping at regular times catches up with the chain's position at
    // the block, with the tempo it reads there.
    if (module != nullptr && type >= stepType && ! followsChainPosition (*module))
    {
        const auto neighbours = [&]
        {
            const juce::ScopedLock main (mainLock);
            const juce::ScopedLock list (moduleListLock);
            previousId = getModuleId (index - 1);
            pushedDownId = getModuleId (index);
            return readNeighbours (index - 1, index);
        }();

        LoadedModule entry;
        entry.type = type;
        entry.module = std::move (module);
        prepareNewModule (entry, neighbours, false);

        if (moduleState.has_value())
            entry.module->loadState (*moduleState);

        // The block that puts it in place writes its text into the tree: made here.
        entry.module->getState();
        module = std::move (entry.module);
        ready = pushedDownId >= 0;
    }

    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (index < 0 || index >= chain.size())
        return;

    insertRequests.push_back ({ type, index, id, std::move (moduleState), silent, std::move (module), ready, previousId, pushedDownId });
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
    chain.ensureStorageAllocated (chain.size() + (int) insertRequests.size());

    if (playing)
        resumeAfterInsert = true;

    playing = false;

    for (auto* entry : chain)
        entry->module->pause();

    endSoundingNotes();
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

    // Made ready by the thread that asked, for neighbours that are still the same.
    const auto ready = request.ready && request.prepared != nullptr && getModuleId (request.index) == request.pushedDownId
                       && getModuleId (request.index - 1) == request.previousId;

    if (request.prepared != nullptr && ! ready)
    {
        // Prepared for other neighbours: built again for these.
        const juce::ScopedLock list (moduleListLock);
        setAsideForDeletion (std::move (request.prepared));
    }

    auto module = ready ? std::move (request.prepared) : createModuleForType (request.type, id);

    if (module == nullptr)
        return;

    auto entry = std::make_unique<LoadedModule>();
    entry->type = request.type;
    entry->module = std::move (module);
    entry->moduleId = id;

    if (! ready)
    {
        prepareNewModule (*entry, readNeighbours (request.index - 1, request.index), false);

        if (request.moduleState.has_value())
            entry->module->loadState (*request.moduleState);
    }

    LoadedModule* inserted = nullptr;
    {
        const juce::ScopedLock list (moduleListLock);
        inserted = chain.insert (request.index, entry.release());
    }

    endNotesStrandedBy (*inserted->module);
    insertionNotice.index = request.index;
    insertionNotice.pending = true;

    if (request.silent)
        return;

    auto child = makeModuleChild (*inserted);
    beginStep ("module insert");
    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
    modulesTree.addChild (child, request.index, undoManager);
}

void PitchSequencerManager::setSequencerType (int index, SequencerType type, bool silent, bool takeLocks,
                                              std::optional<juce::String> moduleState)
{
    // The new module is built and made ready here, before the locks are taken, with
    // the id of the module it replaces and the settings it carries over from it (or
    // from the module an earlier queued change will put there); its tree entry and
    // undo step are written here too, so that the audio thread only swaps it in.
    struct Source
    {
        int id = -1;
        SequencerType type = noModule;
        MidiModule::Summary summary;
    };

    const auto readSource = [this, index]
    {
        // The queue is the audio thread's too, under the main lock.
        Source source;
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);
        const auto* entry = chain[index];

        if (entry == nullptr)
            return source;

        source.id = entry->moduleId;
        source.type = typeAfterQueuedChanges (index);
        auto* module = entry->module.get();

        for (auto& queued : typeRequests)
            if (queued.preparedId == source.id && queued.prepared != nullptr)
                module = queued.prepared.get();

        source.summary = module->getSummary();
        return source;
    };

    const auto source = readSource();

    if (source.id < 0 || source.type == type || ! isValidType (type))
        return;

    auto module = createModuleForType (type, source.id);

    if (module == nullptr)
        return;

    const auto defaultRole = (find (type)->isSiblingOnly() || index == 0) ? MidiModule::generate : MidiModule::modify;
    carryOverSettings (*module, source.summary, defaultRole);

    if (moduleState.has_value())
        module->loadState (*moduleState);

    // The tree entry, built before the locks are taken.
    const juce::var data (juce::Array<juce::var> { (int) type, module->getState() });

    OptionalLock main (mainLock, takeLocks);
    OptionalLock list (moduleListLock, takeLocks);

    if (index < 0 || index >= chain.size() || chain[index]->moduleId != source.id || typeAfterQueuedChanges (index) == type
        || ! fitsBeside (type, chain.size() - 1))
        return;

    typeRequests.push_back ({ { type, index, silent, std::move (moduleState) }, std::move (module), source.id });

    {
        const juce::ScopedLock room (moduleListLock);
        reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
    }

    if (silent)
        return;

    auto child = moduleChildWithId (source.id);

    if (! child.isValid())
        return;

    beginStep ("change module type");
    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
    child.setProperty (moduleDataProperty, data, undoManager);
}

void PitchSequencerManager::setSequencerTypeImpl (const SetSequencerTypeRequest& request)
{
    replaceModule (request, nullptr, -1);
}

bool PitchSequencerManager::hasQueuedTypeChange (int moduleId) const
{
    for (const auto& queued : typeRequests)
        if (queued.preparedId == moduleId)
            return true;

    return false;
}

PitchSequencerManager::SequencerType PitchSequencerManager::typeAfterQueuedChanges (int index) const
{
    const auto* entry = chain[index];

    if (entry == nullptr)
        return noModule;

    auto type = entry->type;

    for (const auto& queued : typeRequests)
        if (queued.preparedId == entry->moduleId)
            type = queued.request.type;

    return type;
}

void PitchSequencerManager::dropQueuedTypeChanges (int moduleId)
{
    const juce::ScopedLock list (moduleListLock);

    for (auto it = typeRequests.begin(); it != typeRequests.end();)
    {
        if (it->preparedId == moduleId)
        {
            setAsideForDeletion (std::move (it->prepared));
            it = typeRequests.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

juce::ValueTree PitchSequencerManager::moduleChildWithId (int moduleId) const
{
    for (const auto& child : modulesTree)
        if ((int) child[moduleIdProperty] == moduleId)
            return child;

    return {};
}

void PitchSequencerManager::carryOverSettings (MidiModule& module, const MidiModule::Summary& old, MidiModule::MidiModuleType defaultRole)
{
    {
        const juce::ScopedLock sl (module.getLock());

        if (module.isProgressionStylePermitted (old.progression.style))
        {
            module.progression = old.progression;
            module.generateMode.gateLengthType = applyGateLengthRule (module.progression.style, module.generateMode.gateLengthType);
        }

        if (module.generateMode.keepOriginalNotes && ! old.generateMode.keepOriginalNotes)
            module.killAllowedNotes();

        module.generateMode = old.generateMode;
        module.generateMode.gateLengthType = applyGateLengthRule (module.progression.style, module.generateMode.gateLengthType);
    }

    module.setModifyMode (old.modifyMode, true, true);

    {
        const juce::ScopedLock sl (module.getLock());

        if (module.addingMode.keepOriginalNote && ! old.addingMode.keepOriginalNote)
            module.killAllowedNotes();

        module.addingMode = old.addingMode;
        module.addingMode.polyphonic = true;
    }

    const auto accepted = module.getAcceptedModuleTypes();
    module.setModuleType (accepted.contains (old.role) ? old.role : defaultRole, true, true);

    // The carried-over settings were set without a declaration: the stored state
    // must hold what the module now plays.
    module.updateXmlState();
}

void PitchSequencerManager::swapInReadyModule (QueuedTypeChange& change)
{
    const auto index = indexOfModuleId (change.preparedId);
    const auto type = change.request.type;

    if (index < 0 || chain[index]->type == type || ! fitsBeside (type, chain.size() - 1))
    {
        const juce::ScopedLock list (moduleListLock);
        setAsideForDeletion (std::move (change.prepared));
        return;
    }

    {
        const juce::ScopedLock list (moduleListLock);
        auto& entry = *chain[index];
        retireModule (entry, followerIdOf (index));
        entry.type = type;
        std::swap (entry.module, change.prepared);
        setAsideForDeletion (std::move (change.prepared));
        auto& module = *entry.module;
        const juce::ScopedLock sl (module.getLock());

        if (playing)
            module.playState = MidiModule::playing;

        if (module.progression.style == ModulatorProgressionStyle::regular)
            module.increment ((int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                  (juce::int64) std::numeric_limits<int>::max(), chainPosition),
                              false);

        // Raised with the old module set aside, under the same lock (see
        // takeRemovedModules).
        typeChangeIndex = index;
        typeChangeNotice = true;
    }

    endNotesStrandedBy (*chain[index]->module);
    removalNotice.index = index;
    removalNotice.shiftsFollowing = false;
    removalNotice.pending = true;
    sendModulePending = true;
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

        retireModule (entry, followerIdOf (index));
        entry.type = type;
        std::swap (entry.module, newModule);
        setAsideForDeletion (std::move (newModule));
        auto& module = *entry.module;

        if (playing)
        {
            const juce::ScopedLock sl (module.getLock());
            module.playState = MidiModule::playing;
        }

        carryOverSettings (module, old, defaultRole);

        {
            const juce::ScopedLock sl (module.getLock());

            if (module.progression.style == ModulatorProgressionStyle::regular)
                module.increment ((int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                      (juce::int64) std::numeric_limits<int>::max(), chainPosition),
                                  false);
        }

        if (request.moduleState.has_value())
            module.loadState (*request.moduleState);

        replacement = &module;

        // Raised with the old module set aside, under the same lock (see
        // takeRemovedModules).
        typeChangeIndex = index;
        typeChangeNotice = true;
    }

    endNotesStrandedBy (*replacement);
    removalNotice.index = index;
    removalNotice.shiftsFollowing = false;
    removalNotice.pending = true;
    sendModulePending = true;

    if (request.silent)
        return;

    beginStep ("change module type");
    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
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

    // The move is made in the order the chain will take and, unless silent, in the
    // modules tree with its undo step, here; the next block puts the chain in that
    // order. Moves asked for before a block are made one after the other, as the
    // tree has them.
    if (! movePending)
        startMoveOrder();

    if (from >= (int) moveOrder.size() || to >= (int) moveOrder.size())
        return;

    const auto moved = moveOrder.begin() + from;

    if (from < to)
        std::rotate (moved, moved + 1, moveOrder.begin() + to + 1);
    else if (to < from)
        std::rotate (moveOrder.begin() + to, moved, moved + 1);

    lastMove = { from, to, silent };

    if (! silent && from != to)
    {
        beginStep ("rearrange");
        const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
        modulesTree.moveChild (from, to, undoManager);
    }

    if (playing)
        resumeAfterMove = true;

    playing = false;

    for (auto* entry : chain)
        entry->module->pause();

    // Notes would end through modules in another order than the one they started in.
    endSoundingNotes();
}

void PitchSequencerManager::startMoveOrder()
{
    moveOrder.clear();
    moveOrder.reserve ((size_t) chain.size() + reservedSetAside);

    for (const auto* entry : chain)
        moveOrder.push_back (entry->moduleId);

    movePending = true;
}

void PitchSequencerManager::removeFromMoveOrder (int moduleId)
{
    moveOrder.erase (std::remove (moveOrder.begin(), moveOrder.end(), moduleId), moveOrder.end());
}

void PitchSequencerManager::putChainInMoveOrder()
{
    // Modules the order does not name (appended since, or none in it) keep their
    // places after the ones it names.
    auto position = 0;

    for (const auto id : moveOrder)
    {
        for (int i = position; i < chain.size(); ++i)
        {
            if (chain.getUnchecked (i)->moduleId == id)
            {
                chain.move (i, position++);
                break;
            }
        }
    }
}

void PitchSequencerManager::clearSequencers()
{
    // The entries are deleted here once the locks are released; their modules wait
    // with the other removed modules, as editors may still show them.
    std::vector<std::unique_ptr<LoadedModule>> removed;
    removed.reserve ((size_t) getNumModules() + 4);
    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);
    endSoundingNotes();

    for (int i = chain.size(); --i >= 0;)
    {
        removed.emplace_back (chain.removeAndReturn (i));
        setAsideForDeletion (std::move (removed.back()->module));
    }

    moveOrder.clear();
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
}

void PitchSequencerManager::deleteSequencer (int index)
{
    // The entry is deleted here once the locks are released; its module waits with
    // the other removed modules, as an editor may still show it.
    std::unique_ptr<LoadedModule> removed;
    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (chain.size() < 2 || index < 0 || index >= chain.size())
        return;

    retireModule (*chain[index], followerIdOf (index));
    removed.reset (chain.removeAndReturn (index));
    removeFromMoveOrder (removed->moduleId);
    dropQueuedTypeChanges (removed->moduleId);
    setAsideForDeletion (std::move (removed->module));
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());

    // Found by its id: a move still waiting for the block is already in the tree.
    const auto child = moduleChildWithId (removed->moduleId);

    beginStep ("delete module");

    if (child.isValid())
    {
        const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
        modulesTree.removeChild (child, undoManager);

        if (undoManager != nullptr)
            releasedTrees->watch (child);
    }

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

void PitchSequencerManager::retireModule (LoadedModule& entry, int followerId)
{
    retiredNotes.passOn (entry.moduleId, followerId);
    retiredNotes.keep (*entry.module, followerId);
}

int PitchSequencerManager::followerIdOf (int index) const
{
    const auto* follower = chain[index + 1];
    return follower != nullptr ? follower->moduleId : RetiredNotes::chainEnd;
}

void PitchSequencerManager::endSoundingNotes (std::optional<int> position)
{
    for (auto* entry : chain)
        entry->module->handOverSoundingNotes (nullptr);

    // Among the notes ended now; written later, they could end a note started again.
    retiredNotes.clear();

    if (position.has_value() && ! exportRendering)
        endAllAt = endAllAt.has_value() ? juce::jmin (*endAllAt, *position) : *position;
    else
        endAllRequested = true;
}

void PitchSequencerManager::endNotesStrandedBy (MidiModule& joining)
{
    const auto passes = joining.copyUnderLock ([] (MidiModule& m) { return m.passesUnknownNoteOffs(); });

    if (! passes)
        endSoundingNotes();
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
    releaseTrees();

    // Deleted outside the lock; while a view shows the modules, it deletes them.
    if (moduleViewers > 0)
        return;

    const auto deleted = takeRemovedModules();
}

PitchSequencerManager::RemovedModules PitchSequencerManager::takeRemovedModules()
{
    // The list is emptied with its storage kept and room made again, so the audio
    // thread's next set-aside does not allocate.
    RemovedModules taken;
    const juce::ScopedLock list (moduleListLock);

    if (moduleViewers > 1 || setAsideModules.empty())
        return taken;

    taken.reserve (setAsideModules.size());
    std::move (setAsideModules.begin(), setAsideModules.end(), std::back_inserter (taken));
    setAsideModules.clear();

    // The queued edits are counted where they are queued, under the main lock;
    // here the chain may have grown with a loaded preset.
    reserveSetAsideRoom (0);
    return taken;
}

void PitchSequencerManager::addModuleViewer()
{
    ++moduleViewers;
}

void PitchSequencerManager::removeModuleViewer()
{
    if (--moduleViewers <= 0)
    {
        moduleViewers = 0;
        triggerAsyncUpdate();
    }
}

void PitchSequencerManager::armRecording (int index)
{
    const juce::ScopedLock main (mainLock);
    recordTargetIndex = index;
    recordArmed = true;
}

void PitchSequencerManager::endRecording()
{
    const juce::ScopedLock main (mainLock);
    recording = false;
    recordArmed = false;
}

//==============================================================================
// Block processing

void PitchSequencerManager::processBlock (juce::MidiBuffer& midi, int numSamples, bool fromAudioThread)
{
    if (fromAudioThread && (! midiOutputActive || exportRendering))
    {
        passHostMidi (midi);
        return;
    }

    if (! midiOutputActive)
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
    {
        followPassedNotes (midi, startSample, numSamples);
        return;
    }

    splitSubBlock (midi, numSamples, startSample);

    // A module about to be replaced ends its notes in this sub-block, where it
    // stands.
    for (const auto& change : typeRequests)
    {
        if (const auto index = indexOfModuleId (change.preparedId); index >= 0)
        {
            auto& entry = *chain.getUnchecked (index);
            entry.module->stop();
            retireModule (entry, followerIdOf (index));
        }
    }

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
                applyStopChange (false, startSample + untilEnd);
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
                    applyStopChange (false, startSample + numSamples);
                else
                    restartAllModules();
            }
        }
    }

    const auto notesFollowed = endSoundingNotesInSubBlock (startSample, numSamples);
    mergeSubBlock (midi, numSamples, startSample, notesFollowed);

    runningPosition += (juce::uint64) numSamples;

    if (playing)
        chainPosition += numSamples;

    applyQueuedEdits();

    if (takeRaisedFlag (recordArmed))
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

    // The positions are the module's, which the editor copies under its lock.
    const juce::ScopedLock moduleLock (stepModule->getLock());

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

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int samplePosition)
    {
        if (samplePosition < startSample)
            return true;

        if (samplePosition >= end)
            return false;

        const auto status = numBytes > 0 ? data[0] : 0;

        if (status >= 0x80 && status <= 0xaf && numBytes <= 3)
        {
            const auto note = numBytes > 1 ? (int) data[1] : 0;

            if (control.startNote == note)
                return true;

            if (control.stopNote == note && ! control.latching)
                return true;

            noteBuffer.addEvent (data, numBytes, samplePosition);
        }
        else
        {
            const auto isControlCc = (status & 0xf0) == 0xb0 && numBytes > 1 && control.controlCc == (int) data[1];

            if (! isControlCc)
                MidiEventBuffer::appendInOrder (otherEventsBuffer, data, numBytes, samplePosition);
        }

        return true;
    });
}

void PitchSequencerManager::runModules (int numSamples, int startSample, bool endOfSequence, juce::uint64 blockOrigin)
{
    for (int i = 0; i < chain.size(); ++i)
    {
        auto& entry = *chain.getUnchecked (i);

        if (! retiredNotes.isEmpty())
            retiredNotes.writeNoteOffs (entry.moduleId, noteBuffer, startSample);

        entry.module->process (noteBuffer, numSamples, blockOrigin, startSample, endOfSequence);
    }

    if (! retiredNotes.isEmpty())
        retiredNotes.writeAllNoteOffs (noteBuffer, startSample);
}


bool PitchSequencerManager::endSoundingNotesDue (int startSample, int numSamples)
{
    if (exportRendering)
    {
        endAllAt.reset();
        return true;
    }

    const auto end = startSample + numSamples;
    std::optional<int> endAt;

    if (takeEndRequest())
        endAt = startSample;
    else if (endAllAt.has_value())
        endAt = juce::jmax (startSample, *endAllAt);

    endAllAt.reset();

    if (! endAt.has_value())
        return false;

    // Due at the end of the sub-block: at the start of the next.
    if (*endAt >= end)
    {
        endAllRequested = true;
        return false;
    }

    // The notes before the end count as sounding; after it, as sounding afresh.
    const auto follow = [this] (const MidiEventBuffer::Event& event) { return followsNote (event); };
    noteBuffer.retainIf (startSample, *endAt, follow);
    endingNotes.clear();
    soundingNotes.endAll ([this, at = *endAt] (int channel, int note) { return endingNotes.addNoteOff (channel, note, (juce::uint8) 0, at); });
    noteBuffer.retainIf (*endAt, end, follow);

    // What the list has no room for sounds on, to end with the next end.
    const auto added = noteBuffer.addEventsAhead (endingNotes);

    for (auto i = added; i < endingNotes.getNumEvents(); ++i)
        soundingNotes.noteOn (SoundingNotes::keyOfStatus (endingNotes[i].bytes[0], endingNotes[i].bytes[1]));

    return true;
}

void PitchSequencerManager::followPassedNotes (juce::MidiBuffer& midi, int startSample, int numSamples)
{
    const auto end = startSample + numSamples;

    // While the export renders, its end of the notes waits for the blocks after it.
    const auto endAll = ! exportRendering && takeEndRequest() && ! soundingNotes.isEmpty();

    // The first pass follows the notes and notes where the strays stand; the
    // buffer is written again only when it must change.
    constexpr int maxDropped = 256;
    std::array<int, maxDropped> dropped {};
    auto numDropped = 0;
    auto offset = 0;

    endingNotes.clear();

    // Ended ahead of the first event at or after the start.
    if (endAll)
        soundingNotes.endAll ([this, startSample] (int channel, int note) { return endingNotes.addNoteOff (channel, note, (juce::uint8) 0, startSample); });

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int time)
    {
        const auto at = offset;
        offset += MidiEventBuffer::storedHeaderSize + numBytes;

        if (time < startSample)
            return true;

        if (time >= end)
            return false;

        if (! soundingNotes.follow (data, numBytes) && numDropped < maxDropped)
            dropped[(size_t) numDropped++] = at;

        return true;
    });

    if (numDropped == 0 && endingNotes.isEmpty())
        return;

    passedScratch.clear();
    auto nextDropped = 0;
    auto endingWritten = endingNotes.isEmpty();
    offset = 0;

    const auto writeEnding = [&]
    {
        for (const auto& off : endingNotes)
            MidiEventBuffer::appendInOrder (passedScratch, off.bytes, (int) off.size, startSample);

        endingWritten = true;
    };

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int time)
    {
        const auto at = offset;
        offset += MidiEventBuffer::storedHeaderSize + numBytes;

        if (! endingWritten && time >= startSample)
            writeEnding();

        if (nextDropped < numDropped && dropped[(size_t) nextDropped] == at)
        {
            ++nextDropped;
            return true;
        }

        MidiEventBuffer::appendInOrder (passedScratch, data, numBytes, time);
        return true;
    });

    if (! endingWritten)
        writeEnding();

    midi.swapWith (passedScratch);
}

void PitchSequencerManager::passHostMidi (juce::MidiBuffer& midi)
{
    // The export's render holds the main lock: the table is the audio thread's own.
    followPassedNotes (midi, 0, std::numeric_limits<int>::max() / 2);
}

void PitchSequencerManager::mergeSubBlock (juce::MidiBuffer& midi, int numSamples, int startSample, bool notesFollowed)
{
    const auto end = startSample + numSamples;
    const auto noteBegin = noteBuffer.firstIndexAtOrAfter (startSample);
    const auto noteEnd = noteBuffer.firstIndexAtOrAfter (end);

    // The size of the result, counted source by source: the host's events outside
    // the sub-block, the passed-through events and the module output within it. The
    // module output's notes pass the note table on the way: a note-off of a note
    // that does not sound is marked empty, and left out.
    auto total = 0;

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8*, int size, int time)
    {
        if (time < startSample || time >= end)
            total += MidiEventBuffer::storedHeaderSize + size;

        return true;
    });

    MidiEventBuffer::forEachStoredEvent (otherEventsBuffer, [&] (const juce::uint8*, int size, int time)
    {
        if (time >= end)
            return false;

        if (time >= startSample)
            total += MidiEventBuffer::storedHeaderSize + size;

        return true;
    });

    if (notesFollowed)
        noteBuffer.forEachEvent (noteBegin, noteEnd, [&] (const MidiEventBuffer::Event& event)
                                 { total += event.size > 0 ? MidiEventBuffer::storedHeaderSize + (int) event.size : 0; });
    else
        noteBuffer.forEachEvent (noteBegin, noteEnd, [&] (MidiEventBuffer::Event& event)
        {
            if (! followsNote (event))
                event.size = 0;
            else
                total += MidiEventBuffer::storedHeaderSize + (int) event.size;
        });

    mergeScratch.clear();
    mergeScratch.data.resize (total);
    auto* destination = mergeScratch.data.getRawDataPointer();

    const auto emit = [&destination] (const juce::uint8* data, int size, int time)
    {
        if (size > 0)
            destination = MidiEventBuffer::writeStoredEvent (destination, data, size, time);
    };

    // The host's events before the sub-block, the module output and the passed-through
    // events within it (module output first at equal times), then the host's events
    // after it.
    const auto* hostRest = midi.data.end();

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int size, int time)
    {
        if (time >= startSample)
        {
            hostRest = data - MidiEventBuffer::storedHeaderSize;
            return false;
        }

        emit (data, size, time);
        return true;
    });

    auto noteIndex = noteBegin;

    MidiEventBuffer::forEachStoredEvent (otherEventsBuffer, [&] (const juce::uint8* data, int size, int time)
    {
        if (time < startSample)
            return true;

        if (time >= end)
            return false;

        for (; noteIndex < noteEnd && noteBuffer[noteIndex].samplePosition <= time; ++noteIndex)
        {
            const auto& event = noteBuffer[noteIndex];
            emit (event.bytes, (int) event.size, event.samplePosition);
        }

        emit (data, size, time);
        return true;
    });

    for (; noteIndex < noteEnd; ++noteIndex)
    {
        const auto& event = noteBuffer[noteIndex];
        emit (event.bytes, (int) event.size, event.samplePosition);
    }

    for (const auto* d = hostRest; d + MidiEventBuffer::storedHeaderSize <= midi.data.end();)
    {
        const auto time = juce::readUnaligned<juce::int32> (d);
        const auto size = (int) juce::readUnaligned<juce::uint16> (d + sizeof (juce::int32));

        if (time >= end)
            emit (d + MidiEventBuffer::storedHeaderSize, size, (int) time);

        d += MidiEventBuffer::storedHeaderSize + size;
    }

    jassert (destination == mergeScratch.data.getRawDataPointer() + total);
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
        swapInReadyModule (change);
    }

    const auto movesTaken = movePending;

    if (movePending)
    {
        {
            const juce::ScopedLock list (moduleListLock);
            putChainInMoveOrder();
        }

        movePending = false;
        moveOrder.clear();
        moveNotice.from = lastMove.from;
        moveNotice.to = lastMove.to;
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

juce::MidiBuffer PitchSequencerManager::renderOffline (int bars, int maxBlockSize, const juce::CriticalSection* blockInProgress)
{
    juce::MidiBuffer rendered;

    if (playing || ! midiOutputActive || bars <= 0 || maxBlockSize <= 0)
        return rendered;

    exportRendering = true;
    recording = false;

    if (blockInProgress != nullptr)
    {
        const juce::ScopedLock waitForBlock (*blockInProgress);
    }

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

        // The render played every module from its start, so what they sounded
        // live is no longer theirs to end: it ends at the first block after it.
        endSoundingNotes();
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

void PitchSequencerManager::applyStopChange (bool pauseInstead, std::optional<int> position)
{
    if (! pauseInstead)
        chainPosition = 0;

    playing = false;

    // A move or insert still waiting for its block no longer resumes a chain that
    // was stopped meanwhile.
    resumeAfterMove = false;
    resumeAfterInsert = false;

    for (auto* entry : chain)
    {
        if (pauseInstead)
            entry->module->pause();
        else
            entry->module->stop();
    }

    endSoundingNotes (position);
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

void PitchSequencerManager::endEverySoundingNote()
{
    const juce::ScopedLock main (mainLock);
    endSoundingNotes();
}

void PitchSequencerManager::transportPositionMoved (double previousPpq, double ppq)
{
    if (exportRendering)
        return;

    const juce::ScopedLock main (mainLock);
    const auto loopLength = getLoopLengthSamples();

    if (chain.isEmpty())
        return;

    // What sounds belongs to the old position: it ends before the new one plays.
    endSoundingNotes();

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

void PitchSequencerManager::moveToHostPosition (double ppq)
{
    // From beyond every position, any move is one back.
    transportPositionMoved (std::numeric_limits<double>::infinity(), ppq);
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
    publishSequenceLength();
    beginStep ("turn off reset");
    settingsTree.setProperty (sequenceLengthTypeProperty, 1, undoManager);
}

void PitchSequencerManager::setSequenceLengthBars (int bars)
{
    const juce::ScopedLock main (mainLock);
    playbackInfo.sequenceLengthType = 2;

    if (bars > 0)
        playbackInfo.sequenceLengthBars = bars;

    publishSequenceLength();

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

    // The module is about to be replaced by one of another type, whose entry the
    // tree already holds.
    if (hasQueuedTypeChange (moduleId))
        return;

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

        // The module already holds this state: the tree's listener, which would
        // compare the two texts under the main lock to find nothing to load, is
        // left out.
        const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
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

        if (property == octaveProperty)
            info.octave = asInt;
        else if (property == rootNoteProperty)
            info.rootNote = asInt;
        else if (property == quantizedPitchesProperty)
            applyQuantizedPitchesProperty (value);
        else if (property == scaleOptionProperty)
        {
            if (asInt >= 1 && asInt <= 8 && asInt != (int) info.scaleOption)
            {
                info.scaleOption = (ScaleOption) asInt;
                info.scaleHasBeenSet = true;
                sendQuantizationPending = true;
            }
        }
        else if (property == sequenceLengthProperty)
        {
            // A loop needs at least one bar.
            const auto bars = juce::jmax (1, asInt);

            if (bars != info.sequenceLengthBars)
            {
                info.sequenceLengthBars = bars;
                publishSequenceLength();
                sequenceLengthNotice = true;
            }
        }
        else if (property == sequenceLengthTypeProperty)
        {
            if (asInt >= 1 && asInt <= 3)
            {
                info.sequenceLengthType = asInt;
                publishSequenceLength();
            }
        }
        else if (property == slideTimeProperty)
        {
            const auto seconds = limitSlideTime ((double) value);

            if (! juce::approximatelyEqual (seconds, slideTime.load()))
            {
                slideTime = seconds;
                sendSlidePending = true;
            }
        }
        else if (property == looperReverseProperty)
            applyLooperReverseProperty (value);
        else if (property == playbackSyncingProperty)
        {
            if (asInt >= 0 && asInt <= 2 && asInt != playbackSyncing)
            {
                playbackSyncing = asInt;
                syncingSettingsNotice = true;
            }
        }
        else if (property == noteControlActiveProperty)
            setFlag (control.active);
        else if (property == noteControlLatchingProperty)
            setFlag (control.latching);
        else if (property == noteControlPauseOnStopProperty)
            setFlag (control.pauseOnStop);
        else if (property == noteControlStartNoteProperty)
            setOptional (control.startNote);
        else if (property == noteControlStopNoteProperty)
            setOptional (control.stopNote);
        else if (property == noteControlCcControlProperty)
            setOptional (control.controlCc);

        return;
    }

    if (writingOwnEdit || ! tree.hasType (moduleChildType) || property != moduleDataProperty)
        return;

    // Written by someone else (an undo or redo): a type change still waiting for
    // the block, whose entry this replaces, is dropped.
    dropQueuedTypeChanges ((int) tree[moduleIdProperty]);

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

    // An undo or redo: the state is compared with the module's, parsed and read
    // once the main lock is released, so that the audio thread does not wait for
    // any of it (a state text runs to kilobytes).
    if (historyDepth > 0)
    {
        if (replayedChildren.empty())
            replayingThread = juce::Thread::getCurrentThreadId();

        replayedChildren.push_back ({ tree, index, false, (SequencerType) type, xml, true });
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
    if (parent != modulesTree || writingOwnEdit)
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

    if (movePending)
        moveOrder.push_back (id);

    modulesChangedNotice = true;
}

thread_local int PitchSequencerManager::historyDepth = 0;

void PitchSequencerManager::addReplayedModules()
{
    if (--historyDepth > 0)
        return;

    // A replayed load replaces the whole chain, the modules noted one by one included.
    const auto rebuilt = rebuildChainFromTree();
    releaseTrees();

    if (rebuilt)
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
        bool stateLoad = false;
    };

    std::vector<Replayed> replayed;

    {
        const juce::ScopedLock main (mainLock);

        if (replayedChildren.empty() || replayingThread != juce::Thread::getCurrentThreadId())
            return;

        auto size = chain.size();

        for (const auto& noted : replayedChildren)
        {
            if (noted.typeChange || noted.stateLoad)
            {
                replayed.push_back ({ noted.child, noted.position, noted.type, (int) noted.child[moduleIdProperty], noted.xml, false,
                                      noted.typeChange, nullptr, noted.stateLoad });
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
        if (r.stateLoad)
        {
            const auto element = VireonCommon::parseXml (r.xml);
            MidiModule* target = nullptr;

            if (element == nullptr)
                continue;

            {
                // Still the module of that type, with no other type on its way.
                const juce::ScopedLock main (mainLock);
                const juce::ScopedLock list (moduleListLock);
                const auto index = indexOfModuleId (r.id);

                if (index >= 0 && chain[index]->type == r.type && ! hasQueuedTypeChange (r.id))
                    target = chain[index]->module.get();
            }

            if (target == nullptr)
                continue;

            // On the message thread the module lives until that thread deletes it:
            // its state is compared and read there with no lock of the chain held
            // (the read takes the module's own), into a module that may just have
            // left the chain. Elsewhere under the module-list lock, as long as that
            // module is there.
            const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            std::optional<juce::ScopedLock> list;

            if (! onMessageThread)
            {
                list.emplace (moduleListLock);
                const auto index = indexOfModuleId (r.id);

                if (index < 0 || chain[index]->module.get() != target)
                    continue;
            }

            auto& module = *target;

            if (module.getState() != r.xml)
            {
                module.readFromXml (element.get());
                module.refreshRequested = true;
                sendModulePending = true;
            }

            continue;
        }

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
        auto* added = chain.add (entry.release());
        reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
        endNotesStrandedBy (*added->module);

        if (movePending)
            moveOrder.push_back (r.id);

        modulesChangedNotice = true;
    }
}

void PitchSequencerManager::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (parent != modulesTree || writingOwnEdit)
        return;

    juce::ignoreUnused (formerIndex);

    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);
        const auto id = (int) child[moduleIdProperty];

        // Found by its id: while a move waits for the block, the tree's order is
        // already the new one and the chain's not yet.
        if (const auto index = indexOfModuleId (id); index >= 0)
        {
            // Undo and redo hold the main lock throughout: the module is deleted
            // later, outside it.
            dropQueuedTypeChanges (id);
            removeFromMoveOrder (id);
            retireModule (*chain[index], followerIdOf (index));
            const std::unique_ptr<LoadedModule> entry (chain.removeAndReturn (index));
            setAsideForDeletion (std::move (entry->module));
            removalNotice.index = index;
            removalNotice.shiftsFollowing = true;
            removalNotice.pending = true;
            chainStructureNotice = true;
        }
    }
}

void PitchSequencerManager::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent != modulesTree || writingOwnEdit)
        return;

    const juce::ScopedLock main (mainLock);

    if (oldIndex < 0 || oldIndex >= chain.size())
        return;

    // Already in the order the chain takes at the next block.
    const auto expected = movePending ? (oldIndex < (int) moveOrder.size() ? moveOrder[(size_t) oldIndex] : -1)
                                      : chain[oldIndex]->moduleId;

    if (expected == (int) parent.getChild (oldIndex)[moduleIdProperty])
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
    // only the values and the modules' shared state elements are taken under the
    // locks (the audio thread waits for them); the elements are built afterwards.
    PlaybackInfo info;
    PlaybackNoteControl control;
    LinkedClient linked;
    std::vector<std::pair<SequencerType, std::shared_ptr<const juce::XmlElement>>> modules;
    modules.reserve ((size_t) getNumModules() + 4);

    {
        const juce::ScopedLock main (mainLock);
        info = playbackInfo;
        control = playbackNoteControl;
        linked = linkedClient;

        const juce::ScopedLock list (moduleListLock);

        for (const auto* entry : chain)
            modules.emplace_back (entry->type, entry->module->getStateElement());
    }

    using namespace VireonCommon;

    // A root that holds no chain entries yet (a saved state, a preset being written)
    // takes each one appended: looking for an entry to replace compares every child
    // written so far, for every key.
    static const juce::Identifier psmTag { psmChildElementName }, moduleTag { moduleChildElementName };
    const auto holdsChainEntries = [root]
    {
        for (const auto* child : root->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (psmChildElementName) || child->getTagName().equalsIgnoreCase (moduleChildElementName))
                return true;

        return false;
    }();

    const auto addEntry = [root, holdsChainEntries] (const juce::Identifier& tag, const juce::String& key, const juce::String& value,
                                                     const std::optional<juce::String>& index)
    {
        return holdsChainEntries ? addOrSetXmlChild (root, tag.toString(), key, value, index) : appendXmlChild (*root, tag, key, value, index);
    };

    const auto flag = [] (bool value) { return juce::String (value ? "1" : "0"); };
    const auto set = [&addEntry] (const juce::String& key, const juce::String& value, std::optional<juce::String> index = std::nullopt)
    { addEntry (psmTag, key, value, index); };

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
        auto* element = addEntry (moduleTag, saveStateModuleType, juce::String ((int) modules[i].first), juce::String ((int) i));

        for (const auto* child : modules[i].second->getChildIterator())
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

namespace
{
// The chain-wide keys of a chain block, told apart once while it is read.
enum class ChainKey
{
    unknown,
    version,
    linked,
    clientId,
    clientType,
    syncing,
    rootNote,
    octave,
    outputCount,
    lengthBars,
    lengthType,
    scaleOption,
    scaleSet,
    pitch,
    slideTime,
    looperReverse,
    noteControlActive,
    startNote,
    stopNote,
    latching,
    controlCc,
    pauseOnStop
};

ChainKey chainKeyOf (const juce::String& id)
{
    using namespace VireonCommon;
    static const std::unordered_map<juce::String, ChainKey> keys {
        { saveStateVersionNumber, ChainKey::version },
        { saveStateConnectedToClient, ChainKey::linked },
        { saveStateConnectedClientId, ChainKey::clientId },
        { saveStateConnectedClientType, ChainKey::clientType },
        { saveStatePlaybackSyncing, ChainKey::syncing },
        { saveStateRootNote, ChainKey::rootNote },
        { saveStateOctave, ChainKey::octave },
        { saveStateActiveLooperOrOutputCount, ChainKey::outputCount },
        { saveStateSequenceLengthBars, ChainKey::lengthBars },
        { saveStateSequencerLengthType, ChainKey::lengthType },
        { saveStateScaleOption, ChainKey::scaleOption },
        { saveStateScaleHasBeenSet, ChainKey::scaleSet },
        { saveStateQuantizedPitch, ChainKey::pitch },
        { saveStateSlideTimeSeconds, ChainKey::slideTime },
        { saveStateLooperReverse, ChainKey::looperReverse },
        { saveStatePlaybackNoteControlActive, ChainKey::noteControlActive },
        { saveStateStartPlaybackNote, ChainKey::startNote },
        { saveStateStopPlaybackNote, ChainKey::stopNote },
        { saveStateLatchingNotePlayback, ChainKey::latching },
        { saveStateCcControlPlaybackNote, ChainKey::controlCc },
        { saveStatePlaybackNotePauseOnStop, ChainKey::pauseOnStop },
    };

    const auto found = keys.find (id);
    return found != keys.end() ? found->second : ChainKey::unknown;
}
} // namespace

bool PitchSequencerManager::readFromXml (juce::XmlElement* root, bool undoable)
{
    return root != nullptr && readFromXml (root, undoable, prepareModules (root));
}

bool PitchSequencerManager::readFromXml (juce::XmlElement* root, bool undoable, ModuleList modules)
{
    if (root == nullptr)
        return false;

    readFromXml (prepareChain (root, std::move (modules)), undoable);
    return true;
}

PitchSequencerManager::PreparedChain PitchSequencerManager::prepareChain (const juce::XmlElement* root)
{
    return prepareChain (root, prepareModules (root));
}

PitchSequencerManager::PreparedChain PitchSequencerManager::prepareChain (const juce::XmlElement* root, ModuleList modules)
{
    using namespace VireonCommon;
    PreparedChain prepared;

    if (root != nullptr)
    {
        for (const auto* child : root->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase (psmChildElementName))
                continue;

            const auto key = chainKeyOf (child->getStringAttribute (XML_ID_ATTR));

            if (key == ChainKey::unknown)
                continue;

            const auto text = child->getStringAttribute (XML_VALUE_ATTR);
            PreparedChain::Value entry;
            entry.key = (int) key;
            entry.value = text.getIntValue();

            if (key == ChainKey::slideTime)
                entry.number = text.getDoubleValue();

            if (key == ChainKey::looperReverse && child->hasAttribute (XML_INDEX_ATTR))
                entry.index = child->getStringAttribute (XML_INDEX_ATTR).getIntValue();

            prepared.values.push_back (entry);
        }
    }

    // The modules' tree entries hold their state texts, made here, before any lock
    // is taken.
    prepared.children.reserve (modules.size());
    prepared.tree = juce::ValueTree (modulesTree.getType());

    for (const auto& entry : modules)
    {
        prepared.children.push_back (makeModuleChild (*entry));
        prepared.tree.appendChild (prepared.children.back(), nullptr);
    }

    prepared.modules = std::move (modules);
    return prepared;
}

void PitchSequencerManager::readFromXml (PreparedChain prepared, bool undoable)
{
    // What the chain and the trees let go of is deleted once the locks are released.
    std::vector<std::unique_ptr<LoadedModule>> removedEntries;
    removedEntries.reserve ((size_t) getNumModules() + 4);
    auto loadedTree = prepared.tree.isValid() ? prepared.tree : juce::ValueTree (modulesTree.getType());
    auto swap = std::make_unique<ModulesTreeSwap> (*this, loadedTree, releasedTrees);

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

        const auto setNoteProperty = [this] (const juce::Identifier& property, std::optional<int>& field, int stored)
        {
            const auto clamped = clampStoredNote (stored);
            field = optionalFromInt (clamped);
            settingsTree.setProperty (property, clamped, undoManager);
        };

        for (const auto& entry : prepared.values)
        {
            const auto value = entry.value;

            switch ((ChainKey) entry.key)
            {
                case ChainKey::version: versionPresent = true; break;
                case ChainKey::linked: linkedClient.linked = value > 0; break;
                case ChainKey::clientId: linkedClient.id = value; break;
                case ChainKey::clientType:
                    if (value >= 0 && value <= 3)
                        linkedClient.type = value;
                    break;
                case ChainKey::syncing:
                    if (value >= 0 && value <= 2)
                        updatePlaybackSyncing ((PlaybackSyncing) value, false);
                    break;
                case ChainKey::rootNote: setRootNote (value); break;
                case ChainKey::octave:
                    info.octave = value;
                    octaveRead = value;
                    settingsTree.setProperty (octaveProperty, value, undoManager);
                    break;
                case ChainKey::outputCount:
                    info.activeOutputCount = value;
                    activeLooperCount = value;
                    break;
                case ChainKey::lengthBars:
                    info.sequenceLengthBars = juce::jmax (1, value); // a loop needs at least one bar
                    publishSequenceLength();
                    break;
                case ChainKey::lengthType:
                    if (value == 2)
                        setSequenceLengthBars (-1);
                    else if (value == 1)
                        setSequenceLengthFree();
                    break;
                case ChainKey::scaleOption:
                    if (value >= 1 && value <= 8)
                        scaleOptionRead = value;
                    break;
                case ChainKey::scaleSet: info.scaleHasBeenSet = value > 0; break;
                case ChainKey::pitch:
                    pitches.add (value);
                    pitchesRead = true;
                    break;
                case ChainKey::slideTime:
                    slideTime = limitSlideTime (entry.number);
                    settingsTree.setProperty (slideTimeProperty, slideTime.load(), undoManager);
                    break;
                case ChainKey::looperReverse:
                    if (entry.index.has_value() && *entry.index >= 0 && *entry.index < numLoopers && value >= 0 && value <= 2)
                        looperReverse[(size_t) *entry.index] = value;
                    break;
                case ChainKey::noteControlActive:
                    control.active = value > 0;
                    settingsTree.setProperty (noteControlActiveProperty, control.active, undoManager);
                    break;
                case ChainKey::startNote: setNoteProperty (noteControlStartNoteProperty, control.startNote, value); break;
                case ChainKey::stopNote: setNoteProperty (noteControlStopNoteProperty, control.stopNote, value); break;
                case ChainKey::latching:
                    control.latching = value > 0;
                    settingsTree.setProperty (noteControlLatchingProperty, control.latching, undoManager);
                    break;
                case ChainKey::controlCc: setNoteProperty (noteControlCcControlProperty, control.controlCc, value); break;
                case ChainKey::pauseOnStop:
                    control.pauseOnStop = value > 0;
                    settingsTree.setProperty (noteControlPauseOnStopProperty, control.pauseOnStop, undoManager);
                    break;
                case ChainKey::unknown: break;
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

        endSoundingNotes();

        for (int i = chain.size(); --i >= 0;)
        {
            removedEntries.emplace_back (chain.removeAndReturn (i));
            setAsideForDeletion (std::move (removedEntries.back()->module));
        }

        // Moves waiting for the block were made in the chain just replaced.
        movePending = false;
        moveOrder.clear();

        // Built beforehand, outside the locks (a preset's on the message thread).
        for (auto& module : prepared.modules)
            chain.add (module.release());

        // The tree built with them takes the place of the whole modules tree: one
        // record, which an undo or redo replays by swapping the trees back.
        if (undoManager != nullptr)
            undoManager->perform (swap.release());
        else
            swapModulesTree (loadedTree, false);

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

    // The replaced tree, when no record keeps it, is dropped with the locks released
    // (the caller may hold the main lock throughout).
    releasedTrees->add (std::move (loadedTree));
}

void PitchSequencerManager::swapModulesTree (juce::ValueTree& other, bool rebuildChain)
{
    const juce::ScopedLock main (mainLock);
    const auto replaced = modulesTree;
    modulesTree = other; // the listener follows the handle
    other = replaced;

    if (! rebuildChain)
        return;

    // Modules the listener noted for the tree just replaced are those the rebuild
    // replaces too.
    chainRebuildPending = true;
    rebuildingThread = juce::Thread::getCurrentThreadId();

    if (historyDepth == 0)
        rebuildChainFromTree();
}

bool PitchSequencerManager::rebuildChainFromTree()
{
    struct Source
    {
        int id = 0;
        juce::var data; // the entry's data array, never changed once written: copied by reference
    };

    std::vector<Source> sources;
    juce::ValueTree tree;

    // The entries, copied under the main lock into room made before it.
    for (size_t room = 16;;)
    {
        sources.reserve (room);
        const juce::ScopedLock main (mainLock);

        if (! chainRebuildPending || rebuildingThread != juce::Thread::getCurrentThreadId())
            return false;

        if ((size_t) modulesTree.getNumChildren() > sources.capacity())
        {
            room = (size_t) modulesTree.getNumChildren();
            continue;
        }

        for (const auto& child : modulesTree)
            sources.push_back ({ (int) child[moduleIdProperty], child[moduleDataProperty] });

        tree = modulesTree;
        chainRebuildPending = false;
        replayedChildren.clear();
        break;
    }

    // Built and given their states with no lock taken, as a load builds them.
    ModuleList built;
    built.reserve (sources.size());

    for (const auto& source : sources)
    {
        const auto& data = source.data;

        if (! data.isArray() || data.size() < 2)
            continue;

        const auto type = (int) data[moduleDataTypeIndex];

        if (! isValidType (type))
            continue;

        auto module = createModuleForType ((SequencerType) type, source.id);

        if (module == nullptr)
            continue;

        module->loadState (data[moduleDataStateIndex].toString());

        auto entry = std::make_unique<LoadedModule>();
        entry->type = (SequencerType) type;
        entry->module = std::move (module);
        entry->moduleId = source.id;
        built.push_back (std::move (entry));
    }

    std::vector<std::unique_ptr<LoadedModule>> removedEntries;
    removedEntries.reserve ((size_t) getNumModules() + 4);

    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);

        // Swapped again meanwhile: the next rebuild serves it.
        if (modulesTree != tree || chainRebuildPending)
            return true;

        endSoundingNotes();

        for (int i = chain.size(); --i >= 0;)
        {
            const auto id = chain[i]->moduleId;
            dropQueuedTypeChanges (id);
            removeFromMoveOrder (id);
            removedEntries.emplace_back (chain.removeAndReturn (i));
            setAsideForDeletion (std::move (removedEntries.back()->module));
        }

        for (auto& entry : built)
        {
            const auto id = entry->moduleId;
            chain.add (entry.release());

            if (movePending)
                moveOrder.push_back (id);
        }

        reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
        chainStructureNotice = true;
        modulesChangedNotice = true;
    }

    return true;
}

void PitchSequencerManager::releaseTrees()
{
    const auto released = releasedTrees->take();
}
