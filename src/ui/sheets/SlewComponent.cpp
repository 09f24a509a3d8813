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

juce::Rectangle<float> SlewComponent::panelFor (juce::Rectangle<int> anchor, int popoverWidth)
{
    constexpr int m = 16;
    constexpr int d = 112;
    constexpr int t = 20;
    constexpr int width = d + 2 * m;
    const auto height = 2.5 * m + (d + t);
    return panelAbove (anchor, width, height, popoverWidth);
}

void SlewComponent::open (juce::Rectangle<int> anchor)
{
    anchorBounds = anchor;
    panel = panelFor (anchor, getWidth());
    glideKnob.setValue (sequencerManager.getSlideTime(), juce::dontSendNotification);
    resized();
    setVisible (true);
    toFront (true);
}
