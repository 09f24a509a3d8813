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

juce::Rectangle<float> ReverseComponent::panelFor (juce::Rectangle<int> anchor, int rows, int sheetWidth)
{
    constexpr int m = 16;
    constexpr int t = 20;
    constexpr int width = 18 * t + 2 * m;
    const auto height = (double) (m * (rows + 1)) + rows * (1.5 * t);
    return panelAbove (anchor, width, height, sheetWidth);
}

void ReverseComponent::open (juce::Rectangle<int> anchor)
{
    anchorBounds = anchor;
    rowCount = sequencerManager.getPlaybackInfo().activeOutputCount;
    panel = panelFor (anchor, rowCount, getWidth());
    resized();
    refreshState();
    setVisible (true);
    toFront (true);
}
