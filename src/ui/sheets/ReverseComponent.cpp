#include "ui/sheets/ReverseComponent.h"

ReverseComponent::ReverseComponent (PitchSequencerManager& manager, CommunicationManager& link)
    : sequencerManager (manager), communicationManager (link)
{
}

ReverseComponent::~ReverseComponent() = default;

juce::Rectangle<int> ReverseComponent::getPanelBounds() const
{
    return panel.toNearestInt();
}

void ReverseComponent::refreshState()
{
    repaint();
}
