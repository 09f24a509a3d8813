/*
 * Extends the dial base with a time as its text, set up through public fields that are read at
 * each paint.
 */
#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a time: milliseconds below one second, else seconds.
class SecondsDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    SecondsDialKnobLookAndFeel();
    ~SecondsDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::String getText (double value) const;
    Dimensions metrics;
    // Digits after the point from one second up, so 2.5 shows as "2.50s" when this is 2.
    // Milliseconds don't use it.
    int decimalPlaces = 1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecondsDialKnobLookAndFeel)
};
