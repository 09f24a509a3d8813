#include "ui/toolkit/IntDialKnobLookAndFeel.h"

IntDialKnobLookAndFeel::IntDialKnobLookAndFeel() = default;
IntDialKnobLookAndFeel::~IntDialKnobLookAndFeel() = default;

juce::String IntDialKnobLookAndFeel::getText (double value) const
{
    const auto n = truncatedValue (value);
    return prefix + juce::String (n) + (n == 1 ? singularSuffix : pluralSuffix);
}

void IntDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);

    // Up to three lines inside the disc, 3 px clear of the ring the arc is cut into.
    const auto colour = slider.isEnabled() ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0x80);
    const auto bounds = slider.getLocalBounds();
    const auto centre = bounds.toFloat().getCentre().translated (0.0f, (float) textOffsetY);
    const auto radius = (float) (juce::jmin (bounds.getWidth() / 2, bounds.getHeight() / 2) - 10) - 3.0f;
    g.setColour (colour);
    discText.layOut (getText (slider.getValue()), metrics.captionFont, centre, radius, 3).draw (g);
}
