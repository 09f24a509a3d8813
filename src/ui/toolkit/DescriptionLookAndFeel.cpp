/*
 * Paints a label by laying its text out as glyphs and drawing those. Measuring goes through the
 * same layOut, so heightFor agrees with what drawLabel shows at the same font and width.
 */
#include "ui/toolkit/DescriptionLookAndFeel.h"

DescriptionLookAndFeel::DescriptionLookAndFeel() = default;
DescriptionLookAndFeel::~DescriptionLookAndFeel() = default;

void DescriptionLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is edited its text editor shows the text, which would otherwise appear
    // twice.
    if (label.isBeingEdited())
        return;

    const auto colour = label.findColour (juce::Label::textColourId);
    g.setColour (label.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f));

    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
    layOut (label.getText(), getLabelFont (label), area, label.getJustificationType()).draw (g);
}

juce::BorderSize<int> DescriptionLookAndFeel::getLabelBorderSize (juce::Label& label)
{
    const auto border = label.getBorderSize();
    return { 0, border.getLeft(), 0, border.getRight() };
}

juce::GlyphArrangement DescriptionLookAndFeel::layOut (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                                                       juce::Justification justification)
{
    juce::GlyphArrangement lines;
    // The y passed is the first line's baseline, so the ascent is added to put the top of that
    // line at the area's top.
    lines.addJustifiedText (font, text, area.getX(), area.getY() + font.getAscent(), area.getWidth(),
                            justification.getOnlyHorizontalFlags());

    const auto height = lines.getBoundingBox (0, -1, true).getHeight();

    // A text taller than the area gets a negative shift: 60 in an area of 40 moves up by 10 when
    // centred and by 20 at the bottom.
    if (justification.testFlags (juce::Justification::verticallyCentred))
        lines.moveRangeOfGlyphs (0, -1, 0.0f, (area.getHeight() - height) / 2.0f);
    else if (justification.testFlags (juce::Justification::bottom))
        lines.moveRangeOfGlyphs (0, -1, 0.0f, area.getHeight() - height);

    return lines;
}

float DescriptionLookAndFeel::heightFor (const juce::String& text, const juce::Font& font, float width)
{
    return layOut (text, font, { 0.0f, 0.0f, width, 0.0f }, juce::Justification::topLeft).getBoundingBox (0, -1, true).getHeight();
}
