/*
 * Puts a channel number or a word on the dial drawn by the base class, asking getText for it at
 * every paint.
 */
#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a MIDI channel; channel 0 reads "All" or "Off".
class MidiChannelDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    MidiChannelDialKnobLookAndFeel();
    ~MidiChannelDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::String getText (double value) const;
    Dimensions metrics;
    // Picks the word for 0: "All" when true, "Off" when false; read at each paint.
    bool zeroMeansAll = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiChannelDialKnobLookAndFeel)
};
