#pragma once

#include "ui/toolkit/Colors.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider as a disc with its value as an arc cut into the rim: a
// ring 2 px wide sweeping 270 degrees clockwise from half past seven to half past
// four. The subclasses add a centred text stating the value.
//
// Angles are the framework's: radians clockwise from twelve o'clock.
class DialKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DialKnobLookAndFeel();
    ~DialKnobLookAndFeel() override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    Colors palette;
    // The proportions of the sweep that the range's ends map to (a pair of range
    // dials splits the sweep in two).
    float arcStartProportion = 0.0f;
    float arcEndProportion = 1.0f;
    bool useDarkDisc = false;
    bool dimWhenDisabled = true;

    static constexpr float sweepStart = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float sweepLength = juce::MathConstants<float>::pi * 1.5f;

    // The value bubble shown while dragging, shared by every slider look of the
    // editor: a rounded bubble pointing at the tip, in the background colour.
    static void drawValueBubble (juce::Graphics&, juce::Colour background, const juce::Point<float>& tip,
                                 const juce::Rectangle<float>& body);

    // The value as the texts count it: truncated towards zero, NaN as 0, clamped
    // to the range of int.
    static int truncatedValue (double value) noexcept;

protected:
    // The standard dial: disc, value arc from half past seven, cover.
    void drawDial (juce::Graphics&, int x, int y, int width, int height, float sliderPos, const juce::Slider&) const;

    // A disc of radius r (the smaller half side) centred in the bounds, with a ring
    // between radius r - 10 and r - 8 filled in arcColour from one angle to another.
    static void drawDisc (juce::Graphics&, int x, int y, int width, int height, juce::Colour disc,
                          juce::Colour arcColour, float fromAngle, float toAngle);

    // Colour 4, at alpha 0x80 when the slider (or an ancestor) is disabled and
    // dimWhenDisabled is set.
    juce::Colour getArcColour (const juce::Slider&) const;

    // Text fitted into the area, centred, in colour 4 (or the given colour).
    static void drawValueText (juce::Graphics&, const juce::String& text, const juce::Font&, juce::Colour,
                               juce::Rectangle<int> area, int lines, float minimumHorizontalScale);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialKnobLookAndFeel)
};
