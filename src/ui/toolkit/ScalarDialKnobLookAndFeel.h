#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a number of scale degrees ("+Octave", "-3rd").
class ScalarDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    ScalarDialKnobLookAndFeel();
    ~ScalarDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::String getText (double value) const;
    Dimensions metrics;
    juce::String zeroText { "Root" };
    // "+Oct" and "2 Oct" in place of "+Octave" and "2 Octaves".
    bool shortNames = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalarDialKnobLookAndFeel)
};
