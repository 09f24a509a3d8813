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

    const auto colour = slider.isEnabled() ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0x80);
    const auto area = slider.getLocalBounds().reduced (12).translated (0, textOffsetY);
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, colour, area, 3, 1.0f);
}
