#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a note value by its index, "64th" to "16 bars".
class ClockOptionsDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    ClockOptionsDialKnobLookAndFeel();
    ~ClockOptionsDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // "--" for an index outside 0..22.
    static juce::String getText (double value);
    Dimensions metrics;


private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClockOptionsDialKnobLookAndFeel)
};
