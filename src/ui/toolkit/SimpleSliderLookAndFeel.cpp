/*
 * Draws a vertical slider around its thumb: the circle is centred on sliderPos, and the track is
 * drawn in two pieces, above and below it. The marker's place comes from the slider's own value
 * mapping, so it lines up with where the thumb would stand at that value.
 */
#include "ui/toolkit/SimpleSliderLookAndFeel.h"

#include "ui/toolkit/DialKnobLookAndFeel.h"

SimpleSliderLookAndFeel::SimpleSliderLookAndFeel() = default;
SimpleSliderLookAndFeel::~SimpleSliderLookAndFeel() = default;

void SimpleSliderLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                                          const juce::Rectangle<float>& body)
{
    DialKnobLookAndFeel::drawValueBubble (g, palette.colour0, tip, body);
}

void SimpleSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float, float, juce::Slider::SliderStyle,
                                                juce::Slider& slider)
{
    const auto d = metrics.margin;
    const auto h = (float) (d / 2);
    const auto cx = (float) (x + width / 2);
    const auto top = (float) y;
    const auto bottom = (float) (y + height);
    constexpr auto thickness = 2.0f;

    g.setColour (palette.colour4);
    g.drawEllipse (cx - h, sliderPos - h, (float) d, (float) d, thickness);

    if (showCentreDot)
        g.fillEllipse (cx - 2.0f, sliderPos - 2.0f, 4.0f, 4.0f);

    // A track and its cap only where the thumb leaves room for them.
    if (sliderPos - h > top)
    {
        g.drawLine (cx - h, top, cx + h, top, thickness);
        // Each piece of track stops at the thumb's edge, because the circle isn't filled and a
        // line through it would show.
        g.drawLine (cx, top, cx, sliderPos - h, thickness);
    }

    if (bottom > sliderPos + h)
    {
        g.drawLine (cx - h, bottom, cx + h, bottom, thickness);
        g.drawLine (cx, sliderPos + h, cx, bottom, thickness);
    }

    if (showMarker)
    {
        // Hidden behind the thumb, the marker is left out.
        const auto my = slider.getPositionOfValue (markerValue);
        const auto inset = (float) (d / 6);

        // With a margin of 16 and the thumb at 100, a marker from 92 to 108 is skipped. Elsewhere
        // it is 12 px wide, as the inset of 2 on each side keeps it shorter than the 16 px caps.
        if (my < sliderPos - h || my > sliderPos + h)
            g.drawLine (cx - h + inset, my, cx + h - inset, my, thickness);
    }
}

juce::Font SimpleSliderLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return metrics.mediumFont;
}

juce::Slider::SliderLayout SimpleSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    // Only the text box moves 40 px left; the slider's own bounds stay, so the track and thumb
    // don't shift.
    layout.textBoxBounds.translate (-40, 0);
    return layout;
}
