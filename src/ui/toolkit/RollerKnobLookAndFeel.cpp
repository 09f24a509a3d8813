/*
 * Paints a rotary slider as a box with a number, showing the value as text alone: the slider's
 * position and angles are ignored. drawRotarySlider draws box, outline and chevrons, then hands
 * the value to the virtual drawKnobContent, which by default draws what getText returns.
 */
#include "ui/toolkit/RollerKnobLookAndFeel.h"

#include "ui/toolkit/DialKnobLookAndFeel.h"

RollerKnobLookAndFeel::RollerKnobLookAndFeel() = default;
RollerKnobLookAndFeel::~RollerKnobLookAndFeel() = default;

void RollerKnobLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                                        const juce::Rectangle<float>& body)
{
    DialKnobLookAndFeel::drawValueBubble (g, palette.colour0, tip, body);
}

void RollerKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                              float, float, juce::Slider& slider)
{
    const auto right = (float) (x + width);
    const auto cy = (float) (y + height / 2);

    juce::Path box;
    // The half-pixel inset centres the 1 px outline on whole pixels: at x 0 and width 60 the path
    // runs from 0.5 to 59.5, so its stroke fills 0 to 60. jmax keeps an empty size from going
    // negative.
    box.addRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (0, width - 1),
                             (float) juce::jmax (0, height - 1), 6.0f);
    g.setColour (palette.colour0);
    g.fillPath (box);

    // Stroked after the fill, which would otherwise cover the stroke's inner half. The chevrons
    // below reuse this colour.
    g.setColour (juce::Colour (outlineColour));
    g.strokePath (box, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Two chevrons 8 px wide, 4 px apart around the middle.
    g.drawLine (right - 14.0f, cy - 2.0f, right - 10.0f, cy - 6.0f, 1.0f);
    g.drawLine (right - 10.0f, cy - 6.0f, right - 6.0f, cy - 2.0f, 1.0f);
    g.drawLine (right - 14.0f, cy + 2.0f, right - 10.0f, cy + 6.0f, 1.0f);
    g.drawLine (right - 10.0f, cy + 6.0f, right - 6.0f, cy + 2.0f, 1.0f);

    // Comes last, so a subclass's content lies over the box and the chevrons.
    drawKnobContent (g, x, y, width, height, (float) slider.getValue());
}

juce::String RollerKnobLookAndFeel::getText (float value) const
{
    return juce::String ((double) value, 0) + (showPercentSign ? "%" : "");
}

void RollerKnobLookAndFeel::drawKnobContent (juce::Graphics& g, int x, int y, int width, int height, float value)
{
    g.setColour (palette.colour4);
    g.setFont (metrics.tinyFont);
    g.drawFittedText (getText (value), x, y, width, height, juce::Justification::centred, 1);
}
