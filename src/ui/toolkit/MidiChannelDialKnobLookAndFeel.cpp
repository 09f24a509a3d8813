/*
 * Paints the dial first and then the channel text over it, so the text stays on top.
 */
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"

MidiChannelDialKnobLookAndFeel::MidiChannelDialKnobLookAndFeel() = default;
MidiChannelDialKnobLookAndFeel::~MidiChannelDialKnobLookAndFeel() = default;

// Tests the number after truncatedValue, so a slider value that it turns into 0 also reads as the
// word.
juce::String MidiChannelDialKnobLookAndFeel::getText (double value) const
{
    const auto n = truncatedValue (value);

    if (n == 0)
        return zeroMeansAll ? "All" : "Off";

    return juce::String (n);
}

void MidiChannelDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                       float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    // The text area is inset by 8 on each side: a dial 48 wide leaves 32.
    drawValueText (g, getText (slider.getValue()), metrics.captionFont, palette.colour4,
                   { x + 8, y + 8, width - 16, height - 16 }, 1, 0.0f);
}
