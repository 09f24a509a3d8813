/*
 * Draws a dial through the base class's drawDial, then writes the slider's value across its full
 * bounds as a time.
 */
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"

SecondsDialKnobLookAndFeel::SecondsDialKnobLookAndFeel() = default;
SecondsDialKnobLookAndFeel::~SecondsDialKnobLookAndFeel() = default;

juce::String SecondsDialKnobLookAndFeel::getText (double value) const
{
    // The unit follows the unrounded value: 0.25 gives "250ms", and exactly 1.0 gives "1.0s" with
    // one decimal place.
    if (value < 1.0)
        return juce::String (value * 1000.0, 0) + "ms";

    return juce::String (value, decimalPlaces) + "s";
}

void SecondsDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, palette.colour4, { x, y, width, height },
                   1, 0.0f);
}
