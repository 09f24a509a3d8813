#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a slider as a roller: a small rounded box with its number inside and a
// pair of up and down chevrons at its right edge. Subclasses show other texts by
// replacing drawKnobContent.
class RollerKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RollerKnobLookAndFeel();
    ~RollerKnobLookAndFeel() override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The text inside the box.
    virtual void drawKnobContent (juce::Graphics&, int x, int y, int width, int height, float value);

    // The number in the framework's shortest form (3, 0.5, 12.25), "%" appended when set.
    juce::String getText (float value) const;

    bool showPercentSign = false;
    Colors palette;
    Dimensions metrics;

    // The outline's and chevrons' grey-blue, apart from the palette.
    static constexpr juce::uint32 outlineColour = 0xFF8E989B;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RollerKnobLookAndFeel)
};
