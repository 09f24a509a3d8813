#include "ui/sheets/SequencerSelectComponent.h"

SequencerSelectComponent::SequencerSelectComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
    secondaryButton.onClick = [this] {
        const auto callback = onSecondary;
        setVisible (false);

        if (callback)
            callback();
    };

    addChildComponent (secondaryButton);
}

SequencerSelectComponent::~SequencerSelectComponent() = default;

juce::Rectangle<int> SequencerSelectComponent::getPanelBounds() const
{
    return getLocalBounds().withSizeKeepingCentre (juce::jmin (544, getWidth()), juce::jmin (400, getHeight()));
}

void SequencerSelectComponent::resized()
{
    const auto panel = getPanelBounds();
    secondaryButton.setBounds (panel.getX() + (panel.getWidth() - 240) / 2, panel.getBottom() - 60, 240, 44);
}

void SequencerSelectComponent::open (bool chain, std::function<void (SequencerType)> select,
                                     std::function<void()> secondary, bool isNew)
{
    chainMode = chain;
    onSelect = std::move (select);
    onSecondary = std::move (secondary);
    secondaryButton.setButtonText (isNew ? "Cancel" : "Delete this sequencer");
    secondaryButton.setVisible (isNew || sequencerManager.getNumModules() > 1);
    resized();
    setVisible (true);
    toFront (false);
}

void SequencerSelectComponent::select (SequencerType type)
{
    const auto callback = onSelect;

    if (callback)
        callback (type);

    setVisible (false);
}
