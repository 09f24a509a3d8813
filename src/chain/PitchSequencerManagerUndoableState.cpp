#include "chain/PitchSequencerManager.h"

#include "common/VireonCommon.h"

#include <cmath>
#include <limits>

namespace
{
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
} // namespace

//==============================================================================
// Undoable state

void PitchSequencerManager::startChainTimer()
{
    lastChainTimerChangeMs = juce::Time::getMillisecondCounterHiRes();
    chainTimer.startTimer (timerMs);
}

void PitchSequencerManager::timerCallback()
{
    // A restarted juce::Timer may fire early; measure the quiet time here.
    const auto quietMs = juce::Time::getMillisecondCounterHiRes() - lastChainTimerChangeMs;

    if (quietMs < timerMs - 1)
    {
        chainTimer.startTimer (juce::jmax (1, (int) std::ceil (timerMs - quietMs)));
        return;
    }

    chainTimer.stopTimer();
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
    const auto position = placeInChain (child);
    const auto data = readModuleData (child);

    if (! data.has_value())
        return;

    const auto [type, xml] = *data;
    const auto id = (int) child[moduleIdProperty];

    // The chain's own edits put the module in place before its child.
    if (indexOfModuleId (id) >= 0)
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

    auto entry = makeEntry ((SequencerType) type, std::move (module), id);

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

        auto entry = makeEntry (r.type, std::move (module), r.id);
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
            chainEditNotice = true;
            awaitBlockForEdits();
            chainStructureNotice = true;
        }
        else
        {
            // Put back by an undo whose insert still waits for the block: it never
            // joins the chain.
            dropQueuedInserts (id);
        }
    }
}

void PitchSequencerManager::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent != modulesTree || writingOwnEdit)
        return;

    juce::ignoreUnused (oldIndex);
    const juce::ScopedLock main (mainLock);

    // Found by its id, and placed among the chain's modules: the tree also holds
    // the entries of inserts waiting for the block, which that block places itself.
    const auto child = parent.getChild (newIndex);
    const auto id = (int) child[moduleIdProperty];

    if (indexOfModuleId (id) < 0)
        return;

    const auto from = movePending ? (int) std::distance (moveOrder.begin(), std::find (moveOrder.begin(), moveOrder.end(), id))
                                  : indexOfModuleId (id);
    const auto to = placeInChain (child);

    // Already in the order the chain takes at the next block.
    if (from == to || (movePending && from >= (int) moveOrder.size()))
        return;

    rearrangeSequencers (from, to, true);
}
