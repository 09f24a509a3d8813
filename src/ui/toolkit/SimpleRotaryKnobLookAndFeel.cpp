/*
 * Strokes a rotary slider as an arc and a pointer in one colour. Start and sweep come from
 * DialKnobLookAndFeel's constants, not from the angles passed in, and the arc and pointer share
 * them, so the pointer stays on the arc.
 */
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"

#include "ui/toolkit/DialKnobLookAndFeel.h"

#include <cmath>

SimpleRotaryKnobLookAndFeel::SimpleRotaryKnobLookAndFeel() = default;
SimpleRotaryKnobLookAndFeel::~SimpleRotaryKnobLookAndFeel() = default;

void SimpleRotaryKnobLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&,
                                              const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    DialKnobLookAndFeel::drawValueBubble (g, palette.colour0, tip, body);
}

int SimpleRotaryKnobLookAndFeel::getInset (int width) noexcept
{
    return width >= 90 ? 8 : (width >= 60 ? 6 : 4);
}

void SimpleRotaryKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float, float, juce::Slider& slider)
{
    // The inset follows the width alone, even where the height limits the radius. For 60 by 60 at
    // the origin, the inset is 6, the radius 24 and the centre's y 30 + 4 = 34, which puts the
    // arc's top at 10.
    const auto radius = (float) (juce::jmin (width / 2, height / 2) - getInset (width));
    const auto cx = (float) (x + width / 2);
    const auto cy = (float) (y + height / 2) + radius / 6.0f;
    const auto colour = slider.isEnabled() ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0x80);
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, DialKnobLookAndFeel::sweepStart,
                         DialKnobLookAndFeel::sweepStart + DialKnobLookAndFeel::sweepLength, true);
    g.setColour (colour);
    g.strokePath (track, stroke);

    // The framework's angles run clockwise from twelve; cos and sin count from three.
    const auto angle = DialKnobLookAndFeel::sweepStart + DialKnobLookAndFeel::sweepLength * sliderPos
                     - juce::MathConstants<float>::halfPi;
    const auto outer = radius;
    // The pointer is 16 px long at any size: in a 60 px knob it runs from 24 to 8 px off the
    // centre.
    const auto inner = radius - 16.0f;
    juce::Path pointer;
    // A framework angle of 0 has become minus a quarter turn: cos 0 and sin -1, which points up
    // because y grows downwards.
    pointer.startNewSubPath (cx + outer * std::cos (angle), cy + outer * std::sin (angle));
    pointer.lineTo (cx + inner * std::cos (angle), cy + inner * std::sin (angle));
    g.strokePath (pointer, stroke);
}
