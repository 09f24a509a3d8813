#pragma once

#include "ui/toolkit/Colors.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the small lane knobs: an open 270-degree arc with a pointer from its rim
// inwards, sitting a sixth of its radius below the middle of the bounds. Nothing
// is filled.
class SimpleRotaryKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SimpleRotaryKnobLookAndFeel();
    ~SimpleRotaryKnobLookAndFeel() override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The gap between the bounds and the arc: 8 from 90 px wide, 6 from 60, else 4.
    static int getInset (int width) noexcept;

    Colors palette;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleRotaryKnobLookAndFeel)
};
