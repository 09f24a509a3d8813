/*
 * Holds what module editors have in common: the two view modes, neutral defaults for the optional
 * features, a membership check and a focus helper. Both mode setters store the mode first, then
 * call refreshState, resized and repaint, so a subclass's overrides see the new mode.
 */
#include "ui/editors/SequencerComponent.h"

#include "chain/PitchSequencerManager.h"

SequencerComponent::SequencerComponent (CommunicationManager& communication, PitchSequencerManager& manager)
    : communicationManager (communication), sequencerManager (manager)
{
}

SequencerComponent::~SequencerComponent() = default;

void SequencerComponent::setMiniVisualizer()
{
    displayMode = 0;
    refreshState();
    resized();
    repaint();
}

void SequencerComponent::setFullConfiguration()
{
    displayMode = 1;
    refreshState();
    resized();
    repaint();
}

void SequencerComponent::modifyTransposeTypeChanged() {}
bool SequencerComponent::isSimpleSequencer() { return false; }
int SequencerComponent::getTalusSliderCount() { return 0; }
void SequencerComponent::showModLane (bool) {}
juce::String SequencerComponent::getDefaultCustomModLaneButtonText() { return {}; }
std::optional<std::pair<juce::String, juce::String>> SequencerComponent::incrementCustomModLane() { return std::nullopt; }
void SequencerComponent::resetCustomModLane() {}

bool SequencerComponent::isModuleInChain (const MidiModule& module) const
{
    // Compares addresses only, so the reference is never read through, even when its module has
    // left the chain.
    return sequencerManager.withModuleList ([&]
    {
        for (int i = 0; i < sequencerManager.getNumModules(); ++i)
            if (sequencerManager.getModule (i) == &module)
                return true;

        return false;
    });
}

void SequencerComponent::keepClicksFromTakingFocus()
{
    // A named std::function, because a lambda can't call itself by name; the reference capture
    // holds only during this call.
    std::function<void (juce::Component&)> visit = [&visit] (juce::Component& component)
    {
        component.setMouseClickGrabsKeyboardFocus (false);
        component.setWantsKeyboardFocus (false);

        for (auto* child : component.getChildren())
            visit (*child);
    };

    visit (*this);
}
