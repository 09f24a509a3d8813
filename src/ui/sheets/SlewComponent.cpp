#include "ui/sheets/SlewComponent.h"

SlewComponent::SlewComponent (PitchSequencerManager& manager, CommunicationManager& link)
    : sequencerManager (manager), communicationManager (link)
{
    glideKnob.setRange (0.0, 10.0);
}

SlewComponent::~SlewComponent() = default;

juce::Rectangle<int> SlewComponent::getPanelBounds() const
{
    return panel.toNearestInt();
}
