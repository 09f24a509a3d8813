#include "chain/PitchSequencerManager.h"

#include "chain/ChainNoticeReset.h"
#include "common/VireonCommon.h"

#include <unordered_map>

namespace
{
// A stored note or controller number: above 127 becomes 127, negative means none.
int clampStoredNote (int value) noexcept { return value > 127 ? 127 : (value < 0 ? -1 : value); }
} // namespace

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

        auto entry = makeEntry ((SequencerType) type, std::move (module), id);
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

        // Note control is the block's whole: a key it lacks leaves that setting as
        // a new chain has it (the writer leaves out a start note, stop note or
        // controller that is not set, and factory presets hold no note control), so
        // that nothing chosen before the load goes on starting or stopping the chain.
        control = PlaybackNoteControl();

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
                case ChainKey::noteControlActive: control.active = value > 0; break;
                case ChainKey::startNote: control.startNote = optionalFromInt (clampStoredNote (value)); break;
                case ChainKey::stopNote: control.stopNote = optionalFromInt (clampStoredNote (value)); break;
                case ChainKey::latching: control.latching = value > 0; break;
                case ChainKey::controlCc: control.controlCc = optionalFromInt (clampStoredNote (value)); break;
                case ChainKey::pauseOnStop: control.pauseOnStop = value > 0; break;
                case ChainKey::unknown: break;
            }
        }

        writeNoteControlProperties();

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

        // Moves and inserts waiting for the block were asked of the chain just
        // replaced.
        movePending = false;
        moveOrder.clear();
        dropQueuedInserts();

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

        auto entry = makeEntry ((SequencerType) type, std::move (module), source.id);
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

        // Every module of the tree is built here, those of inserts still waiting too.
        dropQueuedInserts();
        reserveSetAsideRoom (typeRequests.size() + insertRequests.size());
        chainStructureNotice = true;
        modulesChangedNotice = true;

        // The bindings the same step restored name the modules by position.
        forgetChainEditNotices();
    }

    return true;
}

void PitchSequencerManager::releaseTrees()
{
    const auto released = releasedTrees->take();
}
