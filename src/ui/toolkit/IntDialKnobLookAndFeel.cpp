/*
 * Draws a count inside a dial and keeps two partnered dials at one text height. Each paint fits
 * its own text, has the partner fit its text too, and draws at the smaller height. When the
 * partner last drew at another height, its repaint is queued, and the two settle once both have
 * drawn at the same one.
 */
#include "ui/toolkit/IntDialKnobLookAndFeel.h"

namespace
{
// Up to three lines inside the disc, 3 px clear of the ring the arc is cut into.
juce::Point<float> textCentre (const juce::Slider& slider, int offsetY)
{
    return slider.getLocalBounds().toFloat().getCentre().translated (0.0f, (float) offsetY);
}

float textRadius (const juce::Slider& slider)
{
    const auto bounds = slider.getLocalBounds();
    // An 80 by 90 slider gives min (40, 45) - 10 - 3 = 27.
    return (float) (juce::jmin (bounds.getWidth() / 2, bounds.getHeight() / 2) - 10) - 3.0f;
}
} // namespace

IntDialKnobLookAndFeel::IntDialKnobLookAndFeel() = default;

IntDialKnobLookAndFeel::~IntDialKnobLookAndFeel()
{
    // A paint may have left a repaint of the partner queued, which must not arrive after this
    // object is gone.
    cancelPendingUpdate();
}

juce::String IntDialKnobLookAndFeel::getText (double value) const
{
    // The suffix is chosen from the number shown, not from the raw value, so the two agree.
    const auto n = truncatedValue (value);
    return prefix + juce::String (n) + (n == 1 ? singularSuffix : pluralSuffix);
}

void IntDialKnobLookAndFeel::shareTextHeight (IntDialKnobLookAndFeel& first, juce::Slider& firstDial, IntDialKnobLookAndFeel& second,
                                              juce::Slider& secondDial)
{
    // The partner is a plain pointer, while partnerDial turns null when its slider is deleted,
    // which ends the sharing.
    first.partner = &second;
    first.partnerDial = &secondDial;
    second.partner = &first;
    second.partnerDial = &firstDial;
}

float IntDialKnobLookAndFeel::fittingHeight (juce::Slider& slider)
{
    // Fits at the full caption font, not at the shared height, so that the text can grow again
    // when the other dial's gets shorter.
    discText.layOut (getText (slider.getValue()), metrics.captionFont, textCentre (slider, textOffsetY), textRadius (slider), 3);
    return discText.getHeight();
}

void IntDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);

    const auto colour = slider.isEnabled() ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0x80);
    const auto text = getText (slider.getValue());
    const auto centre = textCentre (slider, textOffsetY);
    const auto radius = textRadius (slider);
    const auto* glyphs = &discText.layOut (text, metrics.captionFont, centre, radius, 3);
    auto shared = discText.getHeight();

    if (partner != nullptr && partnerDial != nullptr)
    {
        shared = juce::jmin (shared, partner->fittingHeight (*partnerDial));

        // If this text fits at 14 and the partner's at 11, both are drawn at 11. The smaller
        // layout has its own DiscText, so discText keeps its full-size one for the next paint.
        if (shared < discText.getHeight())
            glyphs = &sharedHeightText.layOut (text, metrics.captionFont.withHeight (shared), centre, radius, 3);

        // The other dial follows once this paint is over.
        if (! juce::approximatelyEqual (partner->drawnHeight, shared))
            triggerAsyncUpdate();
    }

    // The partner's next paint compares its shared height with this one and queues nothing when
    // they match, so the repaints end.
    drawnHeight = shared;
    g.setColour (colour);
    glyphs->draw (g);
}

void IntDialKnobLookAndFeel::handleAsyncUpdate()
{
    if (partnerDial != nullptr)
        partnerDial->repaint();
}
