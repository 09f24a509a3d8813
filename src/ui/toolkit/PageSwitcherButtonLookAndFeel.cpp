/*
 * Paints a flat button whose style number selects between an underline and a hover fill, then its
 * text. The background reads fullBounds to choose its area and the text reads it to choose its
 * font, so that flag changes both.
 */
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"

PageSwitcherButtonLookAndFeel::PageSwitcherButtonLookAndFeel() = default;
PageSwitcherButtonLookAndFeel::~PageSwitcherButtonLookAndFeel() = default;

void PageSwitcherButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                          const juce::Colour&, bool shouldDrawButtonAsHighlighted,
                                                          bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // Insets 4.5 on every side: a 50 x 30 button fills 41 x 21. Buttons under 9 across give 0, not
    // a negative size.
    const auto area = fullBounds ? juce::Rectangle<float> (0.0f, 0.0f, w, h)
                                 : juce::Rectangle<float> (4.5f, 4.5f, juce::jmax (w - 9.0f, 0.0f),
                                                           juce::jmax (h - 9.0f, 0.0f));

    if (style == 1)
    {
        g.setColour (palette.colour4.withAlpha ((juce::uint8) 0xBF));
        g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getBottom(), 1.0f);
        // Style 1 ends here, so it shows no hover or pressed state.
        return;
    }

    // Alpha 0 at rest leaves the button's ground unpainted.
    const auto alpha = shouldDrawButtonAsDown ? 0x33 : (shouldDrawButtonAsHighlighted ? 0x1A : 0x00);
    g.setColour (palette.colour4.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (area, 6.0f);
}

void PageSwitcherButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colour = useCustomTextColour ? customTextColour : palette.colour4;
    // withAlpha replaces the alpha, so any transparency in customTextColour is ignored.
    g.setColour (colour.withAlpha ((juce::uint8) (style == 2 ? 0x80 : 0xFF)));
    g.setFont (fullBounds ? metrics.smallFont : (largeText ? metrics.titleFont : metrics.largeFont));
    // The cast drops the fraction: an offset of 1.9 moves the text by 1.
    g.drawFittedText (button.getButtonText(), 0, (int) textYOffset, button.getWidth(), button.getHeight(),
                      juce::Justification::centred, 1, 1.0f);
}
