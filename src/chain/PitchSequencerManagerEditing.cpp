#include "chain/PitchSequencerManager.h"

#include "chain/OptionalLock.h"

#include <iterator>
#include <limits>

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
    // Built here and made ready from its neighbours as they stand now, its state
    // loaded, before the locks are taken; its tree entry and undo step are written
    // here too, so that the audio thread only puts it in place (see placeOfInsert).
    const auto id = moduleId.value_or (drawModuleId());
    auto entry = makeEntry (type, createModuleForType (type, id), id);

    if (entry->module == nullptr || type < stepType)
        return;

    auto previousId = -1;
    auto pushedDownId = -1;

    const auto readAround = [&]
    {
        previousId = getModuleId (index - 1);
        pushedDownId = getModuleId (index);
        return readNeighbours (index - 1, index);
    };

    const auto prepare = [&] (const Neighbours& neighbours)
    {
        prepareNewModule (*entry, neighbours, false);

        if (moduleState.has_value())
            entry->module->loadState (*moduleState);
    };

    prepare ([&]
    {
        const juce::ScopedLock main (mainLock);
        const juce::ScopedLock list (moduleListLock);
        return readAround();
    }());

    auto child = makeModuleChild (*entry);

    const juce::ScopedLock main (mainLock);
    const juce::ScopedLock list (moduleListLock);

    if (index < 0 || index >= chain.size() || ! fitsBeside (type, chain.size()))
        return;

    // The chain changed meanwhile on another thread: made ready again for the
    // chain as it is now.
    if (getModuleId (index - 1) != previousId || getModuleId (index) != pushedDownId)
    {
        entry->module = createModuleForType (type, id);
        prepare (readAround());
        child = makeModuleChild (*entry);
    }

    insertRequests.push_back ({ type, index, id, std::move (moduleState), silent, std::move (entry->module), previousId, pushedDownId });
    reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
    chain.ensureStorageAllocated (chain.size() + (int) insertRequests.size());

    holdForEdit (resumeAfterInsert);

    if (silent)
        return;

    // Before the module it pushes down, where a move still waiting for the block
    // has already put that one in the tree.
    const auto pushedDown = moduleChildWithId (pushedDownId);
    const auto treeIndex = pushedDown.isValid() ? modulesTree.indexOf (pushedDown) : juce::jmin (index, modulesTree.getNumChildren());

    beginStep ("module insert");
    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
    modulesTree.addChild (child, treeIndex, undoManager);

    // Its record may be the last to hold the entry when the history lets go of it.
    if (undoManager != nullptr)
        releasedTrees->watch (child);
}

int PitchSequencerManager::placeInChain (const juce::ValueTree& child) const
{
    auto place = 0;

    for (const auto& other : modulesTree)
    {
        if (other == child)
            break;

        if (indexOfModuleId ((int) other[moduleIdProperty]) >= 0)
            ++place;
    }

    return place;
}

int PitchSequencerManager::placeOfInsert (const InsertRequest& request) const
{
    // Where the modules tree holds its entry: the tree took it when the insert was
    // asked for, and the edits made since (deletions, moves, other inserts) moved
    // it there as they moved the chain.
    if (request.moduleId.has_value())
    {
        if (const auto child = moduleChildWithId (*request.moduleId); child.isValid())
            return placeInChain (child);

        // Its entry left the tree (replaced whole meanwhile): it never joins the chain.
        if (! request.silent)
            return -1;
    }

    // No entry in the tree (an insert the tree does not follow): before the module
    // it was to push down, or at its index.
    if (const auto pushedDown = indexOfModuleId (request.pushedDownId); pushedDown >= 0)
        return pushedDown;

    return request.index;
}

void PitchSequencerManager::insertSequencerImpl (InsertRequest& request)
{
    const auto index = placeOfInsert (request);

    if (request.prepared == nullptr || index < 0 || index > chain.size() || ! fitsBeside (request.type, chain.size()))
    {
        const juce::ScopedLock list (moduleListLock);
        setAsideForDeletion (std::move (request.prepared));
        return;
    }

    request.index = index;

    auto entry = makeEntry (request.type, std::move (request.prepared), request.moduleId.has_value() ? *request.moduleId : drawModuleId());
    LoadedModule* inserted = nullptr;

    {
        const juce::ScopedLock list (moduleListLock);
        inserted = chain.insert (index, entry.release());
    }

    endNotesStrandedBy (*inserted->module);
    chainEditNotice = true;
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
    awaitBlockForEdits();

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

template <typename Requests, typename Matches>
void PitchSequencerManager::dropQueued (Requests& requests, Matches&& matches)
{
    const juce::ScopedLock list (moduleListLock);

    for (auto it = requests.begin(); it != requests.end();)
    {
        if (matches (*it))
        {
            setAsideForDeletion (std::move (it->prepared));
            it = requests.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void PitchSequencerManager::dropQueuedTypeChanges (int moduleId)
{
    dropQueued (typeRequests, [moduleId] (const QueuedTypeChange& change) { return change.preparedId == moduleId; });
}

void PitchSequencerManager::dropQueuedInserts (std::optional<int> moduleId)
{
    dropQueued (insertRequests, [moduleId] (const InsertRequest& request) { return ! moduleId.has_value() || request.moduleId == moduleId; });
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
    chainEditNotice = true;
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
    chainEditNotice = true;
    awaitBlockForEdits();
    sendModulePending = true;

    if (request.silent)
        return;

    beginStep ("change module type");
    const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
    moduleChildWithId (chain[index]->moduleId)
        .setProperty (moduleDataProperty, juce::Array<juce::var> { (int) type, replacement->getState() }, undoManager);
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

    if (! silent && from != to)
    {
        // The tree also holds the entries of inserts waiting for the block: the
        // moved entry goes right before the one of the module that now follows it.
        const auto movedAt = modulesTree.indexOf (moduleChildWithId (moveOrder[(size_t) to]));
        auto target = to + 1 < (int) moveOrder.size() ? modulesTree.indexOf (moduleChildWithId (moveOrder[(size_t) to + 1]))
                                                      : modulesTree.getNumChildren();

        if (movedAt >= 0 && target >= 0)
        {
            if (movedAt < target)
                --target;

            beginStep ("rearrange");
            const juce::ScopedValueSetter<bool> own (writingOwnEdit, true);
            modulesTree.moveChild (movedAt, target, undoManager);
        }
    }

    // Notes would end through modules in another order than the one they started in.
    holdForEdit (resumeAfterMove);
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

    // Inserts asked for the chain that is gone, whose tree the caller resets.
    dropQueuedInserts();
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

    chainEditNotice = true;
    awaitBlockForEdits();
}

void PitchSequencerManager::forgetChainEditNotices()
{
    chainEditNotice = false;
    chainReplacedNotice = true;
    awaitBlockForEdits();
}

juce::uint64 PitchSequencerManager::moduleSerialAt (int index) const noexcept
{
    const auto* entry = chain[index];
    return entry != nullptr && entry->module != nullptr ? entry->module->getSerial() : 0;
}

int PitchSequencerManager::indexOfModuleSerial (juce::uint64 serial) const noexcept
{
    for (int i = 0; i < chain.size(); ++i)
        if (moduleSerialAt (i) == serial)
            return i;

    return -1;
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

    if (editsTimerRunning && ! juce::MessageManager::existsAndIsCurrentThread())
        deletionAwaitsTick = true;
    else
        deletionTrigger.trigger();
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
        deletionTrigger.trigger();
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

void PitchSequencerManager::holdForEdit (bool& resumeAfter)
{
    if (playing)
        resumeAfter = true;

    playing = false;

    for (auto* entry : chain)
        entry->module->pause();

    endSoundingNotes();
    awaitBlockForEdits();
}
