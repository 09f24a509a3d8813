/*
 * Paints one segment of a joined row, first its box and then its text. The button's text doubles
 * as a state: both methods compare it with fixed labels to choose the fill, the text colour and
 * what is shown. Both also take the top and bottom insets off the height, so box and text stay
 * aligned.
 */
#include "ui/toolkit/NestledButtonLookAndFeel.h"

namespace
{
// Labels are matched by exact, case-sensitive comparison, so a button must carry precisely this
// text to get the marker.
const juce::String looperHere { "LOOPER HERE" };
const juce::String looperNotHere { "LOOPER NOT HERE" };
// Wrapped in CharPointer_UTF8 because juce::String takes a plain char literal as ASCII.
const juce::String upTriangle { juce::CharPointer_UTF8 ("\xe2\x96\xb4") };

bool isRandomText (const juce::String& text)
{
    return text == "Random" || text == "Rand" || text == "R";
}

// Divides each channel's distance from 255, so a divisor above 1 lightens: at 1.1 a channel of 0
// becomes 23 and 255 stays put. Alpha is kept.
juce::Colour brightened (juce::Colour colour, float divisor)
{
    const auto channel = [divisor] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (float) (255 - c) / divisor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace

NestledButtonLookAndFeel::NestledButtonLookAndFeel (float cornerSizeToUse, bool topLeft, bool topRight,
                                                    bool bottomLeft, bool bottomRight)
    : cornerSize (cornerSizeToUse),
      roundTopLeft (topLeft),
      roundTopRight (topRight),
      roundBottomLeft (bottomLeft),
      roundBottomRight (bottomRight)
{
}

NestledButtonLookAndFeel::~NestledButtonLookAndFeel() = default;

void NestledButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    // Clamped at 0 after each inset, so insets larger than the button give an empty box, not a
    // negative height.
    auto box = juce::Rectangle<float> (0.0f, (float) topInset, (float) w,
                                       (float) juce::jmax (juce::jmax (h - topInset, 0) - bottomInset, 0));

    if (halfPixelInset)
        box = { box.getX() + 0.25f, box.getY() + 0.25f, juce::jmax (box.getWidth() - 0.5f, 0.0f),
                juce::jmax (box.getHeight() - 0.5f, 0.0f) };

    const auto text = button.getButtonText();
    auto fill = palette.colour3;

    // The order matters: active overrides the label fills. The width test uses the inset box, so
    // an "Off" button 200 wide keeps the normal fill, but with halfPixelInset its box is 199.5 and
    // it is dimmed.
    if (active)
        fill = palette.colour3.withAlpha ((juce::uint8) 0xE6);
    else if ((text == "Off" && box.getWidth() < 200.0f) || text == looperNotHere)
        fill = palette.colour1.withAlpha ((juce::uint8) 0xA6);
    else if (isRandomText (text))
        fill = palette.colour1;

    // The pressed state only strengthens the highlight; without the highlight it changes nothing
    // here.
    if (shouldDrawButtonAsHighlighted)
        fill = brightened (fill, shouldDrawButtonAsDown ? 1.1f : 1.05f);

    juce::Path path;
    path.addRoundedRectangle (box.getX(), box.getY(), box.getWidth(), box.getHeight(), cornerSize, cornerSize,
                              roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight);
    g.setColour (fill);
    g.fillPath (path);
}

void NestledButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto innerHeight = button.getHeight() - topInset - bottomInset;
    const auto tall = (float) innerHeight > 1.5f * (float) metrics.margin;
    // The gap is 0.3 of the inner height, at most 6: a tall segment of 30 gives 9, cut to 6.
    const auto gap = tall ? juce::jmin ((int) (0.3f * (float) innerHeight), 6) : 0;
    const auto justification = tall ? juce::Justification::centredTop : juce::Justification::centred;

    const auto text = button.getButtonText();
    auto colour = palette.colour4;
    auto shown = text;

    // "Off" text is dimmed at any width, unlike its fill. The looper labels are swapped for the
    // triangle here, before the font is fitted, so the fit measures what is drawn.
    if (text == "Off" || isRandomText (text))
        colour = palette.colour4.withAlpha ((juce::uint8) 0xA6);
    else if (text == looperNotHere)
    {
        colour = palette.colour4.withAlpha ((juce::uint8) 0x59);
        shown = upTriangle;
    }
    else if (text == looperHere)
        shown = upTriangle;

    // Texts are never squeezed; one too wide for the button shows whole at a lower height.
    g.setFont (Dimensions::fitFont (w < 48 ? metrics.captionFont : metrics.smallFont, shown, (float) w - 8.0f));
    g.setColour (colour);
    // The gap comes off both ends of the height, while textOffset moves the text area without
    // shrinking it.
    g.drawFittedText (shown, 0, topInset + gap + textOffset, w, innerHeight - 2 * gap, justification, 1, 1.0f);
}
