#include "plugin/ParameterTreeState.h"

#include "chain/PitchSequencerManager.h"

juce::ValueTree ParameterTreeState::copyState()
{
    writeUnrecordedValues();
    return juce::AudioProcessorValueTreeState::copyState();
}

void ParameterTreeState::timerCallback()
{
    // The framework's own callback cannot be wrapped: copying the state writes the
    // changed values into the tree just as it does, at the timer's fixed rate.
    if (auto* chain = undoHistoryChain.load())
        chain->withUndoHistory ([this] { copyState(); });
}

void ParameterTreeState::writeUnrecordedValues()
{
    // The framework records a value only when the tree holds another one: written
    // here first without undo, it finds the tree already up to date. Its own tree
    // listener is left out of the write, or it would set the parameter back to this
    // value should the host have changed it meanwhile. It is a private base, which
    // only this form of cast reaches.
    auto* const frameworkListener = (juce::ValueTree::Listener*) static_cast<juce::AudioProcessorValueTreeState*> (this);
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };

    for (const auto& id : unrecordedParameters)
    {
        const auto* value = getRawParameterValue (id);
        auto child = state.getChildWithProperty (idProperty, id);

        if (value != nullptr && child.isValid())
            child.setPropertyExcludingListener (frameworkListener, valueProperty, value->load(), nullptr);
    }
}
