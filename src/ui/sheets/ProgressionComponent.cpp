#include "ui/sheets/ProgressionComponent.h"

ProgressionComponent::ProgressionComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
}

ProgressionComponent::~ProgressionComponent() = default;

juce::Rectangle<int> ProgressionComponent::getPanelBounds() const
{
    return anchorBounds.withTop (juce::jmax (0, anchorBounds.getY() - getHeight() / 2)).withBottom (anchorBounds.getY());
}

void ProgressionComponent::clickedOutside()
{
    isOpen = false;
    moduleIndex = -1;

    if (const auto callback = onClose)
        callback();
}

void ProgressionComponent::refreshState()
{
    repaint();
}
