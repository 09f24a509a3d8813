/*
 * Draws a dimming layer with a rounded panel on top and hides itself when a press misses that
 * panel. Both paint and mouseDown ask getPanelBounds, so the drawn panel and the area that keeps
 * the sheet open agree. The static helpers serve sheets that place or paint a panel themselves.
 */
#include "ui/sheets/OverlaySheet.h"

OverlaySheet::OverlaySheet() = default;

OverlaySheet::~OverlaySheet() = default;

juce::Rectangle<int> OverlaySheet::getPanelBounds() const
{
    return {};
}

void OverlaySheet::clickedOutside() {}

void OverlaySheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x66));

    if (const auto panel = getPanelBounds(); ! panel.isEmpty())
    {
        g.setColour (colours.colour0);
        g.fillRoundedRectangle (panel.toFloat(), 8.0f);
    }
}

void OverlaySheet::mouseDown (const juce::MouseEvent& e)
{
    if (getPanelBounds().contains (e.getPosition()))
        return;

    setVisible (false);
    clickedOutside();
}

void OverlaySheet::paintSidePanel (juce::Graphics& g, int half, int height, const Colors& colors)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    g.fillRect (0, 0, half, height);
    g.setColour (colors.colour0.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (half, 0, half, height);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (half, 0, half + 2, height + 2);
}

juce::Rectangle<float> OverlaySheet::panelAbove (juce::Rectangle<int> anchor, int width, double height, int sheetWidth)
{
    constexpr int m = 16;
    auto left = anchor.getX() + anchor.getWidth() / 2 - width / 2;

    // For an anchor at x 300 and 40 wide, a 200 wide panel starts at 220. In a 400 wide sheet it
    // would end past 368, so left becomes 168.
    if (left + width > sheetWidth - 2 * m)
        left = sheetWidth - 2 * m - width;

    const auto top = anchor.getY() - height - m;
    return { (float) left, (float) top, (float) width, (float) height };
}
