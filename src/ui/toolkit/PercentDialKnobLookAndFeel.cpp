/*
 * Draws the dial, then the percentage over it in an area inset by 8 on each side.
 */
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"

#include "common/Approximately.h"

PercentDialKnobLookAndFeel::PercentDialKnobLookAndFeel() = default;
PercentDialKnobLookAndFeel::~PercentDialKnobLookAndFeel() = default;

juce::String PercentDialKnobLookAndFeel::getText (double value) const
{
    // 0.5 reads "0.5%", and negative values take this branch too: -5 reads "-5.0%". Zero is tested
    // approximately, so a tiny remainder does not read "0.0%".
    const auto number = value < 0.999 && ! Approximately::equal (value, 0.0) ? juce::String (value, 1)
                                                                             : juce::String (truncatedValue (value));
    // No space is added, so a suffix that needs one must begin with it.
    return number + "%" + suffix;
}

void PercentDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, palette.colour4,
                   { x + 8, y + 8, width - 16, height - 16 }, 1, 0.0f);
}
