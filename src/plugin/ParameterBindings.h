#pragma once

#include "common/MessageThreadTrigger.h"
#include "plugin/DynamicParameter.h"
#include "plugin/PostLoadRefresh.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PitchSequencerManager;

// The bindings of the 32 assignable host parameters: each slot binds one parameter
// to a setting of one module of the chain, or to a global setting. The table is
// mirrored in a value tree so that assigning and unassigning are undoable; the
// host-visible names follow the bindings, and after a load a few passes on the
// message thread make hosts pick the names up and the bound parameters show their
// settings (a restored state's parameters have set those first).
//
// The table belongs to its own lock, which comes after the chain's main lock and
// before its module-list lock: host threads read it while applying a parameter,
// the audio thread adjusts it after chain edits, the message thread assigns.
class ParameterBindings : private juce::ValueTree::Listener
{
public:
    using AssignableParameter = DynamicParameter<juce::AudioParameterFloat>;

    struct AssignmentSlot
    {
        bool active = false;
        std::optional<int> sequencerIndex;
        int destinationId = -1;
        juce::String name;
        // The bound module's serial (MidiModule::getSerial), which the position
        // follows through chain edits; 0 when the position names no module.
        juce::uint64 moduleSerial = 0;
    };

    static constexpr int numAssignableSlots = 32;

    inline static const juce::Identifier activeProperty { "Active" };
    inline static const juce::Identifier sequencerIndexProperty { "SequencerIndex" };
    inline static const juce::Identifier destinationIdProperty { "DestinationId" };

    struct Callbacks
    {
        // The host must re-read the parameters' names. Called from the message
        // loop: a host may be inside a call into the plug-in (a restore) holding
        // locks that its answer to this notice takes.
        std::function<void()> namesChanged;

        // The bound parameters to take their settings' values, from the passes after
        // a load: a preset's settings stand, whatever the parameters held; a
        // restored state's parameters have set their settings already.
        std::function<void()> followSettings;
    };

    ParameterBindings (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                       PitchSequencerManager& chain, Callbacks callbacks);
    ~ParameterBindings() override;

    // A slot's parameter name while it is unbound: "Assignable (n)".
    static juce::String getInactiveName (int slot);

    // The slot of an assignable parameter's id; -1 for any other id.
    static int slotForParameterId (const juce::String& id);

    // Binds a slot as the undo step "assign parameter" and names its parameter; a
    // binding that another slot already has changes nothing.
    void setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name);

    // Unbinds a slot as the undo step "unassign parameter".
    void disableParameterOption (int slot);

    // The active bindings as "ASSIGNMENT" children of parent.
    void storeParameterAssignments (juce::XmlElement* parent) const;

    // Replaces every binding by the "ASSIGNMENT" children of parent (none unbinds
    // all) and starts the passes that follow a load. Undoable, it records the whole
    // table, as chain edits left it before and as loaded after. The caller keeps
    // audio blocks out.
    void loadParameterAssignments (juce::XmlElement* parent, bool undoable);

    // The same load in three parts, so that a caller can put only the middle one
    // under its locks: the bindings read from parent, the table and its tree
    // written (under the chain's main lock, taken here), and the parameters' names
    // set and the passes started once every lock is released.
    struct LoadedAssignment
    {
        int slot = 0;
        int destinationId = -1;
        juce::String name;
        std::optional<int> sequencerIndex;
    };

    using LoadedAssignments = std::vector<LoadedAssignment>;
    using ActiveSlots = std::array<bool, numAssignableSlots>;

    static LoadedAssignments readAssignments (const juce::XmlElement* parent);

    // An undoable load's changes to the bindings tree as one undo record, instead of
    // one record a property: done or redone it writes their new values, undone
    // their old ones in reverse order, as the framework's records would, and it
    // takes as many units of the undo history as they would. Made, with room for
    // every property, before the chain's locks are taken.
    class LoadRecord : public juce::UndoableAction
    {
    public:
        LoadRecord();

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override;

    private:
        friend class ParameterBindings;

        struct Write
        {
            juce::ValueTree child;
            juce::Identifier property;
            juce::var before, after;
        };

        std::vector<Write> writes;
    };

    // Returns the slots that were bound before. An undoable load puts its changes
    // into record (one is made without it).
    ActiveSlots writeAssignments (const LoadedAssignments& loaded, bool undoable, std::unique_ptr<LoadRecord> record = nullptr);
    void showLoadedAssignments (const ActiveSlots& wereActive, const LoadedAssignments& loaded);

    // Follows the chain edits the chain manager noticed, however many came since
    // the last time: each binding moves with its module, and is cleared when the
    // module left the chain or was replaced. Audio thread, at the end of the block
    // (or the message thread when no block comes). Read under the chain's main
    // lock, so only once an undo or redo step that raised them is complete, and only
    // when the block gets that lock at once (never during the MIDI export's render):
    // otherwise a later block follows them.
    void adjustAfterChainEdits();

    // What the first passes after a load do to the bound parameters: each takes
    // its setting's value.
    void followSettings();

    // Copies of the table, taken under its lock.
    AssignmentSlot getAssignment (int slot) const;
    std::array<AssignmentSlot, numAssignableSlots> getAssignments() const;

    AssignableParameter* getAssignableParameter (int slot) const;

    // Takes back for good what runs on the message thread, the passes that follow a
    // load and the notice of changed names: the processor is going away.
    void endMessageThreadCallbacks();

    // Whether the passes that follow the last load have all run.
    bool postLoadPassesFinished() const noexcept { return postLoadRefresh.finished(); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void runPostLoadPass (int pass);
    // Writes the properties of the slot's entry that differ from the tree's, through
    // undo, or into record when there is one.
    void writeSlotToTree (int slot, juce::UndoManager* undo, LoadRecord* record = nullptr);
    void adjustTable();
    void namesChanged();

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    PitchSequencerManager& chain;
    Callbacks callbacks;

    std::array<AssignmentSlot, numAssignableSlots> parameterAssignments {};
    mutable juce::CriticalSection assignmentLock;
    juce::ValueTree assignmentTree { "ParameterAssignments" };

    // What the tree holds for each slot, kept by its listener under the table's
    // lock: a load compares the table with it and writes only the properties that
    // differ, as writing an equal value records and reports nothing.
    struct TreeSlot
    {
        bool active = false;
        int sequencerIndex = -1;
        int destinationId = -1;
    };

    std::array<TreeSlot, numAssignableSlots> treeSlots {};
    PostLoadRefresh postLoadRefresh { [this] (int pass) { runPostLoadPass (pass); } };
    MessageThreadTrigger namesNotice { [this] { if (callbacks.namesChanged) callbacks.namesChanged(); } };

    JUCE_DECLARE_NON_COPYABLE (ParameterBindings)
};
