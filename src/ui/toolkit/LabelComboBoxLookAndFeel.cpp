/*
 * Centres a combo box's text and chevron as one unit and draws its popup rows. The label's inset
 * comes from the stored textWidth, while painting measures the current text; when the two differ,
 * a relayout is requested, and updateLayoutState stores the new width and tells whether it
 * changed.
 */
#include "ui/toolkit/LabelComboBoxLookAndFeel.h"

LabelComboBoxLookAndFeel::LabelComboBoxLookAndFeel()
    : labelFont (metrics.smallFont)
{
}

LabelComboBoxLookAndFeel::~LabelComboBoxLookAndFeel() = default;

int LabelComboBoxLookAndFeel::getUnitLeft (int boxWidth, int widthOfText) const
{
    // The 4 is the gap between text and chevron. With a box of 200, a text of 80 and an arrowWidth
    // of 20, the unit starts at (200 - 100 - 4) / 2 = 48; a text too wide for the box starts at 0.
    return juce::jmax ((boxWidth - (arrowWidth + widthOfText) - 4) / 2, 0);
}

juce::Font LabelComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return labelFont;
}

void LabelComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (box.getLocalBounds());
    // Only the left side is inset, by the stored width, so updateLayoutState has to run before
    // this for a new text.
    label.setBorderSize ({ 0, getUnitLeft (box.getWidth(), textWidth), 0, 0 });
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (labelFont);
}

juce::PopupMenu::Options LabelComboBoxLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                  juce::Label& label)
{
    // Rows are as tall as the label, which fills the box, but at least 32 px.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jmax (label.getHeight(), 32));
}

bool LabelComboBoxLookAndFeel::updateLayoutState (juce::ComboBox& box)
{
    const auto width = labelFont.getStringWidth (box.getText());

    if (width == textWidth)
        return false;

    textWidth = width;
    return true;
}

void LabelComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                             juce::ComboBox& box)
{
    // The chevron follows the text at once; the text's inset follows on the
    // message loop.
    const auto widthOfText = labelFont.getStringWidth (box.getText());

    // Bounds are not changed in the middle of a paint, so this only asks for it.
    if (widthOfText != textWidth)
        relayoutAfterPaint (box);

    // In the same example the chevron starts at 48 + 80 + 4 = 132 and ends at 152, leaving 48 on
    // the right as on the left.
    const auto ax = (float) (getUnitLeft (width, widthOfText) + widthOfText + 4);
    const auto aw = (float) arrowWidth;
    const auto cy = (float) (height / 2);

    juce::Path chevron;
    chevron.startNewSubPath (ax + 3.0f, cy - 2.0f);
    chevron.lineTo (ax + aw / 2.0f, cy + 3.0f);
    chevron.lineTo (ax + aw - 3.0f, cy - 2.0f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (box.isEnabled() ? 0xE6 : 0x33)));
    g.strokePath (chevron, juce::PathStrokeType (2.5f));
}

// Separator, tick, submenu, shortcut and icon are ignored: each item is drawn as a plain row of
// text, and only the highlight changes its look.
void LabelComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                                  bool isHighlighted, bool, bool, const juce::String& text,
                                                  const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // Colour 0 darkened by 0.2.
    g.setColour (isHighlighted ? juce::Colour (0xFF69362Bu) : palette.colour0);
    g.fillRect (area);

    g.setFont (labelFont);
    g.setColour (palette.colour4);
    // The text starts at x = 8 and ends at the row's right edge; the lower limit keeps the width
    // from going negative in a very narrow row.
    g.drawFittedText (getPopupText (text),
                      juce::Rectangle<int> (8, area.getY(), juce::jmax (area.getRight() - 8, 0), area.getHeight()),
                      juce::Justification::centredLeft, 1);
}
