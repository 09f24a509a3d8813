#include "plugin/ParameterBindings.h"

#include "chain/PitchSequencerManager.h"
#include "plugin/HostNotices.h"
#include "plugin/PluginIds.h"
#include "plugin/PropertyRecordUnits.h"

namespace
{
const juce::Identifier assignmentChildType { "ParameterAssignment" };
} // namespace

//==============================================================================
ParameterBindings::LoadRecord::LoadRecord()
{
    writes.reserve (3 * numAssignableSlots);
}

bool ParameterBindings::LoadRecord::perform()
{
    for (auto& write : writes)
        write.child.setProperty (write.property, write.after, nullptr);

    return true;
}

bool ParameterBindings::LoadRecord::undo()
{
    for (auto write = writes.rbegin(); write != writes.rend(); ++write)
        write->child.setProperty (write->property, write->before, nullptr);

    return true;
}

int ParameterBindings::LoadRecord::getSizeInUnits()
{
    return (int) writes.size() * unitsOfPropertyRecord();
}

//==============================================================================

ParameterBindings::ParameterBindings (juce::AudioProcessorValueTreeState& parameterTree, juce::UndoManager& undo,
                                      PitchSequencerManager& chainManager, Callbacks callbacksToUse)
    : parameters (parameterTree),
      undoManager (undo),
      chain (chainManager),
      callbacks (std::move (callbacksToUse))
{
    unitsOfPropertyRecord(); // made here, not first under the chain's locks
    assignmentTree.addListener (this);

    for (const auto& slot : parameterAssignments)
    {
        juce::ValueTree child (assignmentChildType);
        child.setProperty (activeProperty, slot.active, nullptr);
        child.setProperty (sequencerIndexProperty, slot.sequencerIndex.value_or (-1), nullptr);
        child.setProperty (destinationIdProperty, slot.destinationId, nullptr);
        assignmentTree.appendChild (child, nullptr);
    }
}

ParameterBindings::~ParameterBindings()
{
    endMessageThreadCallbacks();
    assignmentTree.removeListener (this);
}

void ParameterBindings::endMessageThreadCallbacks()
{
    postLoadRefresh.stop();
    namesNotice.end();
}

juce::String ParameterBindings::getInactiveName (int slot) { return "Assignable (" + juce::String (slot + 1) + ")"; }

int ParameterBindings::slotForParameterId (const juce::String& id)
{
    for (int i = 0; i < numAssignableParameters; ++i)
        if (assignableParameterIds[(size_t) i] == id)
            return i;

    return -1;
}

ParameterBindings::AssignableParameter* ParameterBindings::getAssignableParameter (int slot) const
{
    if (slot < 0 || slot >= numAssignableSlots)
        return nullptr;

    return dynamic_cast<AssignableParameter*> (parameters.getParameter (assignableParameterIds[(size_t) slot]));
}

ParameterBindings::AssignmentSlot ParameterBindings::getAssignment (int slot) const
{
    if (slot < 0 || slot >= numAssignableSlots)
        return {};

    const juce::ScopedLock assignments (assignmentLock);
    return parameterAssignments[(size_t) slot];
}

std::array<ParameterBindings::AssignmentSlot, ParameterBindings::numAssignableSlots> ParameterBindings::getAssignments() const
{
    const juce::ScopedLock assignments (assignmentLock);
    return parameterAssignments;
}

void ParameterBindings::namesChanged()
{
    namesNotice.trigger();
}

void ParameterBindings::writeSlotToTree (int slot, juce::UndoManager* undo, LoadRecord* record)
{
    const auto& entry = parameterAssignments[(size_t) slot];
    const auto& inTree = treeSlots[(size_t) slot];
    const auto sequencerIndex = entry.sequencerIndex.value_or (-1);

    // A load writes every slot twice under the chain's main lock, mostly values the
    // tree already holds.
    if (entry.active == inTree.active && sequencerIndex == inTree.sequencerIndex && entry.destinationId == inTree.destinationId)
        return;

    auto child = assignmentTree.getChild (slot);

    const auto write = [&] (const juce::Identifier& property, const juce::var& value)
    {
        if (record != nullptr)
            record->writes.push_back ({ child, property, child[property], value });
        else
            child.setProperty (property, value, undo);
    };

    if (entry.active != inTree.active)
        write (activeProperty, entry.active);

    if (sequencerIndex != inTree.sequencerIndex)
        write (sequencerIndexProperty, sequencerIndex);

    if (entry.destinationId != inTree.destinationId)
        write (destinationIdProperty, entry.destinationId);
}

//==============================================================================
void ParameterBindings::setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name)
{
    if (slot < 0 || slot >= numAssignableSlots)
        return;

    const auto displayName = chain.withUndoHistory ([&]() -> std::optional<juce::String>
    {
        // The index names a module of the chain as it stands now: edits it already
        // made are followed first, or they would move this binding afterwards.
        adjustTable();
        const juce::ScopedLock assignments (assignmentLock);

        for (int other = 0; other < numAssignableSlots; ++other)
        {
            const auto& existing = parameterAssignments[(size_t) other];

            if (other != slot && existing.sequencerIndex == sequencerIndex && existing.destinationId == destinationId)
                return std::nullopt;
        }

        auto& entry = parameterAssignments[(size_t) slot];
        entry.active = true;
        entry.sequencerIndex = sequencerIndex;
        entry.moduleSerial = sequencerIndex.has_value() ? chain.moduleSerialAt (*sequencerIndex) : 0;
        entry.destinationId = destinationId;
        entry.name = sequencerIndex.has_value() ? juce::String (*sequencerIndex + 1) + ": " + name : name;

        undoManager.beginNewTransaction ("assign parameter");
        auto child = assignmentTree.getChild (slot);
        child.setProperty (activeProperty, true, &undoManager);
        child.setProperty (sequencerIndexProperty, sequencerIndex.value_or (-1), &undoManager);
        child.setProperty (destinationIdProperty, destinationId, &undoManager);
        return entry.name;
    });

    if (! displayName.has_value())
        return;

    if (auto* parameter = getAssignableParameter (slot))
    {
        parameter->setDisplayName (*displayName);
        namesChanged();
    }
}

void ParameterBindings::disableParameterOption (int slot)
{
    if (slot < 0 || slot >= numAssignableSlots)
        return;

    chain.withUndoHistory ([&]
    {
        adjustTable();
        const juce::ScopedLock assignments (assignmentLock);
        auto& entry = parameterAssignments[(size_t) slot];
        entry.active = false;
        entry.sequencerIndex.reset();
        entry.destinationId = -1;
        entry.moduleSerial = 0;

        undoManager.beginNewTransaction ("unassign parameter");
        auto child = assignmentTree.getChild (slot);
        child.setProperty (activeProperty, false, &undoManager);
        child.setProperty (sequencerIndexProperty, -1, &undoManager);
        child.setProperty (destinationIdProperty, -1, &undoManager);
    });

    if (auto* parameter = getAssignableParameter (slot))
    {
        parameter->setDisplayName (getInactiveName (slot));
        namesChanged();
    }
}

void ParameterBindings::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto slotIndex = assignmentTree.indexOf (tree);

    if (slotIndex < 0 || slotIndex >= numAssignableSlots)
        return;

    const juce::ScopedLock assignments (assignmentLock);
    auto& slot = parameterAssignments[(size_t) slotIndex];
    auto& inTree = treeSlots[(size_t) slotIndex];
    const auto value = tree[property];

    if (property == activeProperty)
        slot.active = inTree.active = (bool) value;
    else if (property == sequencerIndexProperty)
    {
        // Written under the chain's main lock (an undo or redo, a load): the index
        // names the module there now.
        inTree.sequencerIndex = (int) value;
        slot.sequencerIndex = (int) value >= 0 ? std::optional<int> ((int) value) : std::nullopt;
        slot.moduleSerial = (int) value >= 0 ? chain.moduleSerialAt ((int) value) : 0;
    }
    else if (property == destinationIdProperty)
        slot.destinationId = inTree.destinationId = (int) value;
}

//==============================================================================
void ParameterBindings::storeParameterAssignments (juce::XmlElement* parent) const
{
    if (parent == nullptr)
        return;

    // Copied under the lock (a copy of a name shares its text), written outside it.
    std::array<AssignmentSlot, numAssignableSlots> slots;

    {
        const juce::ScopedLock assignments (assignmentLock);
        slots = parameterAssignments;
    }

    for (int i = 0; i < numAssignableSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];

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

void ParameterBindings::loadParameterAssignments (juce::XmlElement* parent, bool undoable)
{
    const auto loaded = readAssignments (parent);
    const auto wereActive = writeAssignments (loaded, undoable);
    showLoadedAssignments (wereActive, loaded);
}

ParameterBindings::LoadedAssignments ParameterBindings::readAssignments (const juce::XmlElement* parent)
{
    LoadedAssignments loaded;

    if (parent == nullptr)
        return loaded;

    for (const auto* element : parent->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase (parameterAssignmentElementName))
            continue;

        const auto id = element->getStringAttribute ("id").getIntValue();

        if (id < 0 || id >= numAssignableSlots)
            continue;

        LoadedAssignment entry;
        entry.slot = id;
        entry.destinationId = element->getStringAttribute ("destination").getIntValue();
        entry.name = element->getStringAttribute ("name");

        if (element->hasAttribute ("sequencer"))
            entry.sequencerIndex = element->getStringAttribute ("sequencer").getIntValue();

        loaded.push_back (std::move (entry));
    }

    return loaded;
}

ParameterBindings::ActiveSlots ParameterBindings::writeAssignments (const LoadedAssignments& loaded, bool undoable,
                                                                   std::unique_ptr<LoadRecord> record)
{
    ActiveSlots wereActive {};

    if (undoable && record == nullptr)
        record = std::make_unique<LoadRecord>();

    chain.withUndoHistory ([&]
    {
        // The loaded indexes name the chain as it stands now, which the table
        // follows first.
        adjustTable();
        const juce::ScopedLock assignments (assignmentLock);

        // The table follows chain edits alone. Brought into the tree first, unrecorded,
        // it is what undoing this load gives back.
        if (undoable)
            for (int i = 0; i < numAssignableSlots; ++i)
                writeSlotToTree (i, nullptr);

        for (int i = 0; i < numAssignableSlots; ++i)
        {
            auto& slot = parameterAssignments[(size_t) i];
            wereActive[(size_t) i] = slot.active;
            slot.active = false;
            slot.sequencerIndex.reset();
            slot.destinationId = -1;
            slot.moduleSerial = 0;
        }

        // The loaded chain is in place: each binding names the module at its position.
        for (const auto& entry : loaded)
        {
            auto& slot = parameterAssignments[(size_t) entry.slot];
            slot.active = true;
            slot.destinationId = entry.destinationId;
            slot.name = entry.name;

            if (entry.sequencerIndex.has_value())
            {
                slot.sequencerIndex = entry.sequencerIndex;
                slot.moduleSerial = chain.moduleSerialAt (*entry.sequencerIndex);
            }
        }

        // The whole table, the cleared slots too, goes into the tree: undo and redo
        // of a preset load give back every binding of the state they restore.
        for (int i = 0; i < numAssignableSlots; ++i)
            writeSlotToTree (i, nullptr, record.get());

        if (record != nullptr && ! record->writes.empty())
            undoManager.perform (record.release());
    });

    return wereActive;
}

void ParameterBindings::showLoadedAssignments (const ActiveSlots& wereActive, const LoadedAssignments& loaded)
{
    // In the order the load met them: a slot bound twice shows its last name.
    auto renamed = false;

    for (int i = 0; i < numAssignableSlots; ++i)
    {
        if (wereActive[(size_t) i])
        {
            if (auto* parameter = getAssignableParameter (i))
            {
                parameter->setDisplayName (getInactiveName (i));
                renamed = true;
            }
        }
    }

    for (const auto& entry : loaded)
    {
        if (auto* parameter = getAssignableParameter (entry.slot))
        {
            parameter->setDisplayName (entry.name);
            renamed = true;
        }
    }

    if (renamed)
        namesChanged();

    postLoadRefresh.start();
}

void ParameterBindings::runPostLoadPass (int pass)
{
    // First, so that the last parameter is moved about its setting's value.
    if (pass < 2)
        followSettings();

    namesChanged();

    if (auto* last = getAssignableParameter (numAssignableSlots - 1))
    {
        // An Audio Unit host may read a parameter's name again only when its value
        // moves. Other hosts hear of new names by the notice above, and would take a
        // value moved after a load for an edit of the session they just opened: a
        // VST3 host records it as one, and an LV2 plug-in's names are fixed in its
        // description anyway.
        if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_AudioUnit)
        {
            const auto value = static_cast<juce::AudioProcessorParameter*> (last)->getValue();
            const HostNotices::Notice notice;
            last->setValueNotifyingHost (juce::jmin (1.0f, value + 0.0001f));
            last->setValueNotifyingHost (value);
        }

        // The last name changes on every pass, so that each notice tells of a
        // change: a VST3 host hears of names only when one of them differs.
        if (pass == 1 || pass == 3)
            last->setDisplayName (last->getDisplayName() + "_");
        else
            last->setDisplayName (last->getDisplayName().removeCharacters ("_"));
    }
}

void ParameterBindings::followSettings()
{
    if (callbacks.followSettings)
        callbacks.followSettings();
}

//==============================================================================
void ParameterBindings::adjustAfterChainEdits()
{
    if (! chain.chainEditNotice && ! chain.chainReplacedNotice)
        return;

    // Undo and redo run under the chain's main lock and may raise notices that the
    // end of the same step withdraws: they are read only once a step is complete.
    // The audio block only tries for that lock, which the MIDI export holds for its
    // whole render: when it is taken, the notices wait for a later block.
    chain.tryUnderMainLock ([this] { adjustTable(); });
}

void ParameterBindings::adjustTable()
{
    const juce::ScopedLock assignments (assignmentLock);
    const auto replaced = chain.chainReplacedNotice.exchange (false);

    if (! chain.chainEditNotice.exchange (false) && ! replaced)
        return;

    for (auto& slot : parameterAssignments)
    {
        if (! slot.active || ! slot.sequencerIndex.has_value())
            continue;

        // A chain replaced whole: the bindings that came with it name positions.
        if (replaced)
        {
            slot.moduleSerial = chain.moduleSerialAt (*slot.sequencerIndex);
            continue;
        }

        // A position past the chain names no module, and stays as it is.
        if (slot.moduleSerial == 0)
            continue;

        if (const auto index = chain.indexOfModuleSerial (slot.moduleSerial); index >= 0)
        {
            slot.sequencerIndex = index;
        }
        else
        {
            slot.active = false;
            slot.sequencerIndex.reset();
            slot.destinationId = -1;
            slot.moduleSerial = 0;
        }
    }
}
