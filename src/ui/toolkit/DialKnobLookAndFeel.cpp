/*
 * Paints rotary sliders and their value bubble in the palette's colours. drawDial turns the
 * slider's position into an angle and hands it to drawDisc, which layers disc, pie and cover; a
 * subclass then sets its text on top with drawValueText. The public fields are read at each paint,
 * so a change shows at the next repaint.
 */
#include "ui/toolkit/DialKnobLookAndFeel.h"

#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/WordWrap.h"

#include <cmath>

DialKnobLookAndFeel::DialKnobLookAndFeel() = default;
DialKnobLookAndFeel::~DialKnobLookAndFeel() = default;

void DialKnobLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                                      const juce::Rectangle<float>& body)
{
    drawValueBubble (g, palette.colour0, tip, body);
}

void DialKnobLookAndFeel::drawValueBubble (juce::Graphics& g, juce::Colour background, const juce::Point<float>& tip,
                                           const juce::Rectangle<float>& body)
{
    const auto area = body.reduced (0.5f);
    const juce::Rectangle<float> tipArea (tip.x, tip.y, 1.0f, 1.0f);
    // The arrow is drawn only when its tip lies within the maximum area, so that area is stretched
    // to take in a 1 px square at the tip.
    const auto maximumArea = body.isEmpty() ? tipArea : body.getUnion (tipArea);

    juce::Path bubble;
    // Corner radius and arrow width shrink with a small body: one of 100 x 40 gets corners of 8
    // and an arrow 15 wide.
    bubble.addBubble (area, maximumArea, tip,
                      juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f),
                      juce::jmin (15.0f, body.getWidth() * 0.2f));

    g.setColour (background.withAlpha ((juce::uint8) 0xCC));
    g.fillPath (bubble);
}

int DialKnobLookAndFeel::truncatedValue (double value) noexcept
{
    // NaN would pass through the clamp, and converting NaN or a value outside int's range is
    // undefined, so both are dealt with before the cast. 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan (value))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                               value);
}

// The two angles the slider passes are ignored: the sweep comes from the class's constants, so
// other rotary parameters do not change the drawing.
void DialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
}

void DialKnobLookAndFeel::drawDial (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    const juce::Slider& slider) const
{
    // A sliver stays visible at the bottom of the range.
    const auto p = juce::jmax (0.05f, sliderPos);
    // With proportions 0 and 1, position 0.5 ends the arc at 225 + 135 = 360 degrees, twelve
    // o'clock. With 0.5 and 1 the same position gives 0.75. The arc itself begins at sweepStart in
    // either case; the proportions move only its end.
    const auto q = arcStartProportion + (arcEndProportion - arcStartProportion) * p;

    drawDisc (g, x, y, width, height, useDarkDisc ? palette.colour1 : palette.colour0, getArcColour (slider),
              sweepStart, sweepStart + sweepLength * q);
}

void DialKnobLookAndFeel::drawDisc (juce::Graphics& g, int x, int y, int width, int height, juce::Colour disc,
                                    juce::Colour arcColour, float fromAngle, float toAngle)
{
    const auto r = (float) juce::jmin (width / 2, height / 2);
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    const auto square = [&] (float radius)
    {
        // In bounds less than 20 px across, the inner radii would turn negative; at 0 those shapes
        // are empty.
        radius = juce::jmax (0.0f, radius);
        return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    };

    g.setColour (disc);
    g.fillEllipse (square (r));

    // The pie reaches to the centre, so the cover has to come last, in the disc's own opaque
    // colour. For a half side of 50 the disc has radius 50, the pie 42 and the cover 40.
    juce::Path arc;
    arc.addPieSegment (square (r - 8.0f), fromAngle, toAngle, 0.0f);
    g.setColour (arcColour);
    g.fillPath (arc);

    // The cover leaves a ring 2 px wide of the pie visible.
    g.setColour (disc);
    g.fillEllipse (square (r - 10.0f));
}

juce::Colour DialKnobLookAndFeel::getArcColour (const juce::Slider& slider) const
{
    if (! slider.isEnabled() && dimWhenDisabled)
        return palette.colour4.withAlpha ((juce::uint8) 0x80);

    return palette.colour4;
}

void DialKnobLookAndFeel::drawValueText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                                         juce::Colour colour, juce::Rectangle<int> area, int lines,
                                         float minimumHorizontalScale)
{
    g.setColour (colour);

    if (lines <= 1 || minimumHorizontalScale < 1.0f)
    {
        // One line, which the framework may narrow: a word too wide for the dial
        // lowers the font first.
        auto fitted = font;

        // A lowered font carries over to the next word, so a later word can only lower it further.
        for (const auto& word : juce::StringArray::fromTokens (text, " \n", ""))
            fitted = Dimensions::fitFont (fitted, word, (float) area.getWidth() - 2.0f);

        g.setFont (fitted);
        g.drawFittedText (text, area, juce::Justification::centred, lines, minimumHorizontalScale);
        return;
    }

    // Lines break between words only and nothing is narrowed: the font is lowered
    // (to half its height at most) until the lines fit the area's width and height.
    const auto width = (float) area.getWidth();
    auto fitted = font;
    auto wrapped = WordWrap::wrap (text, fitted, width, lines);

    const auto lowest = 0.5f * font.getHeight();
    const auto room = (float) area.getHeight();

    // Each pass lowers the font by at least half a point or reaches the lowest height, so the loop
    // ends even when the text never fits.
    while ((wrapped.width > width || (float) wrapped.lines.size() * fitted.getHeight() > room)
           && fitted.getHeight() > lowest)
    {
        // Widths follow the height nearly in proportion: jump close, then step.
        auto next = fitted.getHeight() - 0.5f;

        if (wrapped.width > width)
            next = juce::jmin (next, fitted.getHeight() * width / wrapped.width);

        if ((float) wrapped.lines.size() * fitted.getHeight() > room)
            next = juce::jmin (next, room / (float) wrapped.lines.size());

        fitted.setHeight (juce::jmax (lowest, next));
        // A smaller font can take more words per line, so both the width and the number of lines
        // have to be found again.
        wrapped = WordWrap::wrap (text, fitted, width, lines);
    }

    g.setFont (fitted);
    const auto lineHeight = fitted.getHeight();
    // A line still too wide at the lowest height is drawn whole across the area's edges.
    const auto lineWidth = juce::jmax ((float) area.getWidth(), wrapped.width + 2.0f);
    // The block of lines is centred as a whole: three lines of 16 about a centre at 50 start at
    // 26.
    auto top = (float) area.getCentreY() - lineHeight * (float) wrapped.lines.size() * 0.5f;

    for (const auto& line : wrapped.lines)
    {
        const juce::Rectangle<float> box ((float) area.getCentreX() - lineWidth * 0.5f, top, lineWidth, lineHeight);
        g.drawText (line, box, juce::Justification::centred, false);
        top += lineHeight;
    }
}
