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
    auto left = anchor.getX() + anchor.getWidth() / 2 - width / 2;

    if (left + width > sheetWidth - 2 * m)
        left = sheetWidth - 2 * m - width;

    const auto top = anchor.getY() - height - m;
    return { (float) left, (float) top, (float) width, (float) height };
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
