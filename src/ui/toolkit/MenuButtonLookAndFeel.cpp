/*
 * Draws a menu row in two steps that JUCE's TextButton runs in order: the background with its
 * chevron, then the text. The background's opacity follows the inverted, pressed, highlighted and
 * enabled states, and each background paint also moves the animation on, so the highlight's speed
 * follows the number of repaints. Chevron and text share no layout object: both work out their
 * positions from half the margin and a chevron width of 12.
 */
#include "ui/toolkit/MenuButtonLookAndFeel.h"

// Reads palette while initialising lineColour, so palette must stay declared before lineColour in
// the class.
MenuButtonLookAndFeel::MenuButtonLookAndFeel()
    : lineColour (palette.colour4)
{
}

MenuButtonLookAndFeel::~MenuButtonLookAndFeel() = default;

void MenuButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = button.getHeight();
    const auto enabled = button.isEnabled();
    const auto base = inverted ? palette.colour0 : palette.colour4;

    int alpha = inverted ? 0xBF : 0x1A;

    if (shouldDrawButtonAsDown)
        alpha = inverted ? 0xE6 : 0x40;
    else if (shouldDrawButtonAsHighlighted)
        alpha = inverted ? 0xCC : 0x33;

    // A disabled row gets half the alpha of its state: 0x1A, which is 26, becomes 13.
    if (! enabled)
        alpha = juce::roundToInt ((float) alpha / 255.0f * 0.5f * 255.0f);

    const auto boxColour = base.withAlpha ((juce::uint8) alpha);

    if (animated)
    {
        const auto highlightAlpha = shouldDrawButtonAsDown ? 0x66 : (shouldDrawButtonAsHighlighted ? 0x59 : 0x40);
        // The gradient spans twice the row's width, from -0.5w to 1.5w, so step 18 of 36 puts the
        // highlight at the middle, 0.5w. animationSteps must be above 0, as it divides the step.
        juce::ColourGradient gradient (boxColour, -0.5f * w, 0.0f, boxColour, 1.5f * w, 0.0f, false);
        gradient.addColour ((double) animationStep / (double) animationSteps,
                            base.withAlpha ((juce::uint8) highlightAlpha));
        g.setGradientFill (gradient);
    }
    else
    {
        g.setColour (boxColour);
    }

    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) h, 6.0f);

    g.setColour (enabled ? lineColour : lineColour.withAlpha ((juce::uint8) 0x80));
    // The tip lies at x0 + 12; drawTextAfterChevron repeats this sum, so change both together.
    const auto x0 = (float) (metrics.margin / 2);
    const auto cy = (float) (h / 2);
    g.drawLine (x0, cy - 8.0f, x0 + 12.0f, cy, 2.0f);
    g.drawLine (x0, cy + 8.0f, x0 + 12.0f, cy, 2.0f);

    // Wraps to 0 after the last step, 35 of 36, and also when animationSteps has been set below
    // the current step.
    animationStep = animationStep + 1 >= animationSteps ? 0 : animationStep + 1;
}

void MenuButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.isEnabled() ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0x80));
    drawTextAfterChevron (g, button.getButtonText(), metrics.mediumFont, button.getLocalBounds(), metrics);
}

void MenuButtonLookAndFeel::drawTextAfterChevron (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                                                  juce::Rectangle<int> button, const Dimensions& metrics)
{
    const auto gap = (float) (metrics.margin / 2);
    const auto left = (float) button.getX() + gap + 12.0f + gap;
    const auto right = (float) button.getRight() - gap;
    const auto fitted = Dimensions::fitFont (font, text, right - left);
    const auto width = fitted.getStringWidthFloat (text);
    // The left limit is applied last and so wins. In a button 100 wide with a gap of 8, text may
    // run from 28 to 92: a width of 50 would centre at 25 and is moved to 28, while a width of 30
    // stays centred at 35.
    const auto x = juce::jmax (left, juce::jmin ((float) button.getCentreX() - width * 0.5f, right - width));

    g.setFont (fitted);
    g.drawText (text, juce::Rectangle<float> (x, (float) button.getY(), (float) button.getRight() - x, (float) button.getHeight()),
                juce::Justification::centredLeft, false);
}
