/*
 * Draws a dial through the base class's drawDial, then lays the value over it as the name of a
 * scale tone.
 */
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"

#include "common/VireonCommon.h"

ScalarDialKnobLookAndFeel::ScalarDialKnobLookAndFeel() = default;
ScalarDialKnobLookAndFeel::~ScalarDialKnobLookAndFeel() = default;

juce::String ScalarDialKnobLookAndFeel::getText (double value) const
{
    // Zero is tested after truncation, so whatever truncatedValue maps to 0 shows zeroText.
    const auto n = truncatedValue (value);
    return n == 0 ? zeroText : VireonCommon::getScalarToneName (n, shortNames);
}

void ScalarDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                  float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    // The text keeps 8 px from each side: a width of 60 leaves it 44.
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, palette.colour4,
                   { x + 8, y + 8, width - 16, height - 16 }, 1, 0.0f);
}
