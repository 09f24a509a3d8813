#include "ui/sheets/ModuleTypeComponent.h"

ModuleTypeComponent::ModuleTypeComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
}

ModuleTypeComponent::~ModuleTypeComponent() = default;

juce::Rectangle<int> ModuleTypeComponent::getPanelBounds() const
{
    return anchorBounds.withY (anchorBounds.getBottom()).withHeight (juce::jmax (0, getHeight() / 2));
}

void ModuleTypeComponent::clickedOutside()
{
    if (const auto callback = onClose)
        callback();
}

void ModuleTypeComponent::refreshState()
{
    repaint();
}
