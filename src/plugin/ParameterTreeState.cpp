#include "plugin/ParameterTreeState.h"

#include "chain/PitchSequencerManager.h"

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

ParameterTreeState::ParameterTreeState (juce::AudioProcessor& owner, juce::UndoManager* undo, const juce::Identifier& type,
                                        ParameterLayout layout)
    : juce::AudioProcessorValueTreeState (owner, undo, type, std::move (layout))
{
    for (auto* candidate : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate); ranged != nullptr && getParameter (ranged->paramID) == ranged)
            parametersById.emplace (ranged->paramID, Parameter { ranged, getRawParameterValue (ranged->paramID) });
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
    const juce::ScopedLock tree (treeLock);
    replaceState (newState);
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
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

void ParameterTreeState::timerCallback()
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

    if (! changed.empty())
        chain->withUndoHistory ([this, &changed] { writeValuesToTree (changed); });
}

void ParameterTreeState::writeValuesToTree (const std::vector<ChangedEntry>& changed)
{
    const juce::ScopedLock tree (treeLock);

    // The framework's own listener sets the parameter from the written value, which
    // is its current one: nothing changes there. An entry of a tree replaced since
    // is left alone.
    for (const auto& entry : changed)
    {
        auto child = entry.child;
        const auto current = entry.value->load();

        if (child.getParent() == state && differs (child, current))
            child.setProperty (valueProperty, current, undoManager);
    }
}

void ParameterTreeState::writeUnrecordedValues()
{
    // Written here without undo, before the recorded values. Its own tree listener
    // is left out of the write, or it would set the parameter back to this value
    // should the host have changed it meanwhile. It is a private base, which only
    // this form of cast reaches.
    auto* const frameworkListener = (juce::ValueTree::Listener*) static_cast<juce::AudioProcessorValueTreeState*> (this);

    for (const auto& id : unrecordedParameters)
    {
        const auto* value = find (id).value;
        auto child = state.getChildWithProperty (idProperty, id);

        if (value != nullptr && child.isValid() && differs (child, value->load()))
            child.setPropertyExcludingListener (frameworkListener, valueProperty, value->load(), nullptr);
    }
}
