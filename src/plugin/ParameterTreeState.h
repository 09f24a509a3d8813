#pragma once

#include "common/MessageThreadTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class PitchSequencerManager;

// The processor's parameter value tree. The framework writes the host's changes of
// parameter values into the tree from a timer on the message thread, and with an
// undo manager each write is recorded in the undo history. The processor shares
// that history with the chain, whose main lock guards it; here the timer finds
// the values that changed under treeLock alone, then writes only those under that
// lock, once the chain is known.
//
// Every change of the tree (the timer's writes, undo and redo, a restored state)
// is made under treeLock as well, taken after the main lock: a host saving from a
// thread of its own copies the tree under treeLock alone, which the audio thread
// never takes.
//
// The writes run from a timer of this class's own, not the framework's: a host may
// destroy the processor on a thread of its own while the message thread runs, and
// only a timer kept apart from the tree can be taken back without waiting for the
// message thread.
class ParameterTreeState : public juce::AudioProcessorValueTreeState
{
public:
    using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    // How often the host's changes are written into the tree (the framework's rate).
    static constexpr int writeIntervalMs = 100;

    // Hosts may build the processor on a thread of their own while the message
    // thread runs (an LV2 host does), where the framework's timer can fire during
    // construction. The framework's constructor that takes the parameters starts
    // that timer before it adds them, and its callback, the framework's own until
    // this class is built, would write them into the tree while they are added; so
    // they are added here, once the callback is this class's, which writes nothing
    // until the chain is set.
    ParameterTreeState (juce::AudioProcessor& owner, juce::UndoManager* undo, const juce::Identifier& type, Parameters parameters);

    // The chain whose main lock guards the undo history; until it is set the values
    // wait in the parameters.
    void setChain (PitchSequencerManager& chain) noexcept { undoHistoryChain = &chain; }

    // Ends the timer's writes for good, before the chain goes: none runs once this
    // returns. Call it holding none of the chain's locks.
    void endValueWrites() { writeTimer.end(); }

    // A parameter whose value the tree takes without an undo record: a switch of
    // the transport is no edit, and undoing an edit must not start or stop it.
    // Set up before the tree's timer first runs.
    void keepOutOfUndoHistory (const juce::String& parameterId) { unrecordedParameters.addIfNotAlreadyThere (parameterId); }

    // The lock every change of the tree is made under (after the main lock).
    juce::CriticalSection& getTreeLock() noexcept { return treeLock; }

    // A copy of the tree holding the parameters' current values, for a saved state.
    // The tree itself takes the values at the timer's next write. Takes treeLock
    // only while it copies.
    juce::ValueTree copyCurrentState();

    // Replaces the tree (a restored state) as the framework does, which clears the
    // undo history: under the chain's main lock (once the chain is set) and then
    // treeLock.
    void replaceStateLocked (const juce::ValueTree& newState);

    // Gives the parameters the values a restored tree holds, notifying the host of
    // each that changes. Call it with no lock held, before replaceStateLocked
    // (newState): the host may call back or take its time, and the replacement then
    // finds every value in place and notifies nothing under the locks.
    void takeValuesOf (const juce::ValueTree& newState);

private:
    // A parameter and its current value, found by its id.
    struct Parameter
    {
        juce::RangedAudioParameter* parameter = nullptr;
        const std::atomic<float>* value = nullptr;
    };

    // The parameter of an id, found in a table made when the tree is built (the
    // framework compares the id with others' on every look-up); none when the tree
    // has no such parameter.
    Parameter find (const juce::String& parameterId);

    // A parameter entry of the tree whose value differed from the parameter's.
    struct ChangedEntry
    {
        juce::ValueTree child;
        const std::atomic<float>* value = nullptr;
    };

    // The framework's timer, stopped as soon as the class is built, does nothing.
    void timerCallback() override {}
    void writeChangedValues();

    // The framework's own listener of the tree, which sets a parameter from every
    // value written into its entry.
    juce::ValueTree::Listener* frameworkListener();

    // The values one run of the timer writes, as one undo record instead of one a
    // value: done, it writes them without the framework's own listener (each is its
    // parameter's current value, which the listener would only look up by its id
    // and find unchanged); undone or redone, it writes them with it, so that the
    // parameters follow. It joins the record before it when that one's last write
    // and its own first are of the same entry, and takes the history units of one
    // framework record a value, as the framework's records of each write would.
    class ValueWrites;

    // Writes the parameters' current values into those entries where they still
    // differ, recorded in the undo history through record (made before the locks
    // are taken); called under the main lock.
    void writeValuesToTree (const std::vector<ChangedEntry>& changed, std::unique_ptr<ValueWrites> record);
    void writeUnrecordedValues();

    // Whether a value the tree holds differs from the parameter's, as the
    // framework decides it before writing.
    static bool differs (const juce::ValueTree& child, float value);

    // Calls visit (entry, value) for every parameter entry of the tree whose stored
    // value differs from its parameter's current one.
    template <typename Visit>
    void forEachChangedValue (const juce::ValueTree& tree, Visit&& visit)
    {
        for (auto child : tree)
            if (const auto current = changedValueOf (child))
                visit (child, *current);
    }

    // The parameter's current value, when it differs from what the entry stores.
    std::optional<float> changedValueOf (const juce::ValueTree& entry);

    std::atomic<PitchSequencerManager*> undoHistoryChain { nullptr };
    juce::StringArray unrecordedParameters;
    std::unordered_map<juce::String, Parameter> parametersById;
    juce::CriticalSection treeLock;
    MessageThreadTimer writeTimer { [this] { writeChangedValues(); } };
};
