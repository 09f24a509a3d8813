/*
 * Adds a percentage text to the base class's dial, built afresh by getText from the slider's value
 * at every paint.
 */
#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a percentage: one decimal place below 0.999 (but not for 0).
class PercentDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    PercentDialKnobLookAndFeel();
    ~PercentDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::String getText (double value) const;
    Dimensions metrics;
    // Appended straight after the percent sign; while empty, the text ends at the sign.
    juce::String suffix;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PercentDialKnobLookAndFeel)
};
