#pragma once

#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DiscText.h"

// A dial stating a count, with a prefix and a suffix for one and for others.
// Its text dims while the slider is disabled, whatever dimWhenDisabled says.
class IntDialKnobLookAndFeel : public DialKnobLookAndFeel,
                               private juce::AsyncUpdater
{
public:
    IntDialKnobLookAndFeel();
    ~IntDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // prefix, the count, and the singular suffix for exactly 1, else the plural one.
    juce::String getText (double value) const;

    // Two dials that stand side by side set their texts at one height: the largest at
    // which the texts of both fit, as their values are now. A change of one redraws
    // the other when that height changes.
    static void shareTextHeight (IntDialKnobLookAndFeel& first, juce::Slider& firstDial, IntDialKnobLookAndFeel& second,
                                 juce::Slider& secondDial);

    Dimensions metrics;
    juce::String prefix;
    juce::String singularSuffix;
    juce::String pluralSuffix;
    int textOffsetY = 0;

private:
    void handleAsyncUpdate() override;

    // The height at which this dial's text fits, for its value now.
    float fittingHeight (juce::Slider&);

    DiscText discText, sharedHeightText;
    IntDialKnobLookAndFeel* partner = nullptr;
    juce::Component::SafePointer<juce::Slider> partnerDial;
    float drawnHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntDialKnobLookAndFeel)
};
