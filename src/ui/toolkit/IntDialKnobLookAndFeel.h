#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DiscText.h"

// A dial stating a count, with a prefix and a suffix for one and for others.
// Its text dims while the slider is disabled, whatever dimWhenDisabled says.
class IntDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    IntDialKnobLookAndFeel();
    ~IntDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // prefix, the count, and the singular suffix for exactly 1, else the plural one.
    juce::String getText (double value) const;
    Dimensions metrics;
    juce::String prefix;
    juce::String singularSuffix;
    juce::String pluralSuffix;
    int textOffsetY = 0;

private:
    DiscText discText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntDialKnobLookAndFeel)
};
