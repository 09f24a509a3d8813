/*
 * Draws the plain dial and sets over it the note value whose index is the slider's value,
 * truncated towards zero, so that 9.7 still reads "Quarter".
 */
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"

ClockOptionsDialKnobLookAndFeel::ClockOptionsDialKnobLookAndFeel() = default;
ClockOptionsDialKnobLookAndFeel::~ClockOptionsDialKnobLookAndFeel() = default;

juce::String ClockOptionsDialKnobLookAndFeel::getText (double value)
{
    static const char* const names[] = { "64th",    "32nd",    "16th T",    "16th",   "16th D", "8th T",
                                         "8th",     "8th D",   "Quarter T", "Quarter", "Quarter D", "Half T",
                                         "Half",    "Half D",  "Whole",     "Whole D", "2 bars", "3 bars",
                                         "4 bars",  "6 bars",  "8 bars",    "12 bars", "16 bars" };
    const auto n = truncatedValue (value);

    // Truncation takes -0.5 and NaN to 0, so both read "64th"; the table is left only from -1 down
    // or from 23 up.
    if (n < 0 || n >= (int) std::size (names))
        return "--";

    return names[n];
}

void ClockOptionsDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                        float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    // Three lines at a scale of 1 make drawValueText break between words and lower the font
    // instead of squeezing it.
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, palette.colour4,
                   { x + 16, y + 16, width - 32, height - 32 }, 3, 1.0f);
}
