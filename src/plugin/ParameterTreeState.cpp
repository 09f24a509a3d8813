#include "plugin/ParameterTreeState.h"

#include "chain/PitchSequencerManager.h"
#include "plugin/HostNotices.h"
#include "plugin/PropertyRecordUnits.h"

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

class ParameterTreeState::ValueWrites : public juce::UndoableAction
{
public:
    ValueWrites (juce::ValueTree::Listener* listenerToSkip, size_t capacity) : frameworkListener (listenerToSkip)
    {
        writes.reserve (capacity);
    }

    void add (juce::ValueTree child, float value)
    {
        const auto* stored = child.getPropertyPointer (valueProperty);
        writes.push_back ({ child, stored != nullptr ? *stored : juce::var(), value, stored == nullptr });
    }

    bool isEmpty() const noexcept { return writes.empty(); }

    bool perform() override
    {
        for (auto& write : writes)
        {
            if (done)
                write.child.setProperty (valueProperty, write.after, nullptr);
            else
                write.child.setPropertyExcludingListener (frameworkListener, valueProperty, write.after, nullptr);
        }

        done = true;
        return true;
    }

    bool undo() override
    {
        // A value the entry did not hold is taken away again.
        for (auto write = writes.rbegin(); write != writes.rend(); ++write)
        {
            if (write->added)
                write->child.removeProperty (valueProperty, nullptr);
            else
                write->child.setProperty (valueProperty, write->before, nullptr);
        }

        return true;
    }

    int getSizeInUnits() override { return (int) writes.size() * unitsOfPropertyRecord(); }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override
    {
        auto* next = dynamic_cast<ValueWrites*> (nextAction);

        if (next == nullptr || writes.empty() || next->writes.empty())
            return nullptr;

        const auto& last = writes.back();
        const auto& first = next->writes.front();

        if (last.child != first.child || last.added || first.added)
            return nullptr;

        auto joined = std::make_unique<ValueWrites> (frameworkListener, writes.size() + next->writes.size() - 1);
        joined->writes = writes;
        joined->writes.back().after = first.after;
        joined->writes.insert (joined->writes.end(), next->writes.begin() + 1, next->writes.end());
        joined->done = true;
        return joined.release();
    }

private:
    struct Write
    {
        juce::ValueTree child;
        juce::var before, after;
        bool added = false;
    };

    juce::ValueTree::Listener* const frameworkListener;
    std::vector<Write> writes;
    bool done = false;
};

ParameterTreeState::ParameterTreeState (juce::AudioProcessor& owner, juce::UndoManager* undo, const juce::Identifier& type,
                                        Parameters parameters)
    : juce::AudioProcessorValueTreeState (owner, undo)
{
    for (auto& parameter : parameters)
        createAndAddParameter (std::move (parameter));

    state = juce::ValueTree (type);

    for (auto* candidate : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate); ranged != nullptr && getParameter (ranged->paramID) == ranged)
            parametersById.emplace (ranged->paramID, Parameter { ranged, getRawParameterValue (ranged->paramID) });

    // The framework's timer is a private base, which only this form of cast reaches;
    // the writes keep its rate.
    ((juce::Timer*) static_cast<juce::AudioProcessorValueTreeState*> (this))->stopTimer();
    writeTimer.startTimer (writeIntervalMs);
}

ParameterTreeState::Parameter ParameterTreeState::find (const juce::String& parameterId)
{
    if (const auto found = parametersById.find (parameterId); found != parametersById.end())
        return found->second;

    return { getParameter (parameterId), getRawParameterValue (parameterId) };
}

bool ParameterTreeState::differs (const juce::ValueTree& child, float value)
{
    const auto* stored = child.getPropertyPointer (valueProperty);
    return stored == nullptr || (float) *stored != value;
}

std::optional<float> ParameterTreeState::changedValueOf (const juce::ValueTree& entry)
{
    if (const auto* value = find (entry.getProperty (idProperty).toString()).value)
        if (const auto current = value->load(); differs (entry, current))
            return current;

    return {};
}

juce::ValueTree::Listener* ParameterTreeState::frameworkListener()
{
    // A private base of this class, which only this form of cast reaches.
    return (juce::ValueTree::Listener*) static_cast<juce::AudioProcessorValueTreeState*> (this);
}

juce::ValueTree ParameterTreeState::copyCurrentState()
{
    juce::ValueTree copy;

    {
        const juce::ScopedLock tree (treeLock);
        copy = state.createCopy();
    }

    // The copy is this thread's own: the values are brought up to date without any
    // lock, written exactly as the framework writes them into the tree.
    forEachChangedValue (copy, [] (juce::ValueTree& child, float current) { child.setProperty (valueProperty, current, nullptr); });

    return copy;
}

void ParameterTreeState::replaceStateLocked (const juce::ValueTree& newState)
{
    const auto replace = [&]
    {
        const juce::ScopedLock tree (treeLock);
        replaceState (newState);

        // An entry the restored state lacks (or holds no value for) is made with no
        // value, and its parameter takes its default: the tree takes that value now,
        // unrecorded, as part of the state restored. Left to the timer, it would be
        // written as an edit in the undo history the restore has just cleared.
        forEachChangedValue (state, [listener = frameworkListener()] (juce::ValueTree& child, float current)
                             { child.setPropertyExcludingListener (listener, valueProperty, current, nullptr); });
    };

    // The framework clears the undo history as it replaces the tree: under the
    // chain's main lock, which every user of the history holds.
    if (auto* chain = undoHistoryChain.load())
        chain->withUndoHistory (replace);
    else
        replace();
}

void ParameterTreeState::takeValuesOf (const juce::ValueTree& newState)
{
    // As the framework reads each entry when the tree is replaced: the stored value,
    // or the default where there is none, compared exactly with the current one.
    for (const auto& child : newState)
    {
        const auto [parameter, current] = find (child.getProperty (idProperty).toString());

        if (parameter == nullptr || current == nullptr)
            continue;

        const auto value = (float) child.getProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()));

        if (value != current->load())
        {
            const HostNotices::Notice notice;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }
}

void ParameterTreeState::writeChangedValues()
{
    auto* chain = undoHistoryChain.load();

    if (chain == nullptr)
        return;

    // The entries to write are found without the main lock, which the audio thread
    // takes: looking every parameter up by its id is most of the work. Under the
    // main lock only those entries are read again and written.
    std::vector<ChangedEntry> changed;

    {
        const juce::ScopedLock tree (treeLock);
        writeUnrecordedValues();

        for (auto child : state)
            if (const auto* value = find (child.getProperty (idProperty).toString()).value)
                if (differs (child, value->load()))
                    changed.push_back ({ child, value });
    }

    if (changed.empty())
        return;

    // The framework's own listener is left out of the writes.
    auto record = undoManager != nullptr ? std::make_unique<ValueWrites> (frameworkListener(), changed.size()) : nullptr;
    chain->withUndoHistory ([this, &changed, &record] { writeValuesToTree (changed, std::move (record)); });
}

void ParameterTreeState::writeValuesToTree (const std::vector<ChangedEntry>& changed, std::unique_ptr<ValueWrites> record)
{
    const juce::ScopedLock tree (treeLock);

    // The framework's own listener would set the parameter from the written value,
    // which is its current one: nothing changes there. An entry of a tree replaced
    // since is left alone.
    for (const auto& entry : changed)
    {
        auto child = entry.child;
        const auto current = entry.value->load();

        if (child.getParent() != state || ! differs (child, current))
            continue;

        if (record != nullptr)
            record->add (child, current);
        else
            child.setProperty (valueProperty, current, undoManager);
    }

    if (record != nullptr && ! record->isEmpty())
        undoManager->perform (record.release());
}

void ParameterTreeState::writeUnrecordedValues()
{
    // Written here without undo, before the recorded values. Its own tree listener
    // is left out of the write, or it would set the parameter back to this value
    // should the host have changed it meanwhile.
    auto* const listener = frameworkListener();

    for (const auto& id : unrecordedParameters)
    {
        const auto* value = find (id).value;
        auto child = state.getChildWithProperty (idProperty, id);

        if (value != nullptr && child.isValid() && differs (child, value->load()))
            child.setPropertyExcludingListener (listener, valueProperty, value->load(), nullptr);
    }
}
