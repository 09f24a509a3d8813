/*
 * Checks how the combo box look lays out the closed box and which options it gives for the popup.
 * The first test selects a text of an exact width, then one too wide for the box, and reads the
 * layout after painting; the second asks for the popup options directly, without opening a menu.
 */
#include "support/Backdrop.h"
#include "support/ComboBoxLabel.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/LabelComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardComboBox.h"

#include <gtest/gtest.h>

namespace
{
// A text of letters this wide in the font, or empty when none is found.
juce::String textOfWidth (const juce::Font& font, int width)
{
    // Tries each wide and narrow letter pair with up to 11 and 23 repeats and returns the first
    // exact match.
    for (const auto* wide : { "m", "a", "o", "e" })
        for (const auto* narrow : { "i", "l", "t", "r" })
            for (int wides = 0; wides < 12; ++wides)
                for (int narrows = 0; narrows < 24; ++narrows)
                {
                    // The closing x keeps even the text with zero repeats from being empty, so an
                    // empty result can only mean that nothing matched.
                    const auto text = juce::String::repeatedString (wide, wides) + juce::String::repeatedString (narrow, narrows) + "x";
                    if (font.getStringWidth (text) == width)
                        return text;
                }

    return {};
}
} // namespace

// Text and chevron are centred together as one unit: a 100-px text in a box 150 wide
// starts at (150 - 116 - 4) / 2 = 15 and its chevron zone at 119.
TEST (LabelComboBoxLookAndFeelTest, TextAndChevronAreCentredAsOneUnit)
{
    const DefaultLookAndFeel installed;
    LabelComboBoxLookAndFeel look;
    StandardComboBox box;
    box.setLookAndFeel (&look);

    const auto hundred = textOfWidth (look.labelFont, 100);
    ASSERT_TRUE (hundred.isNotEmpty());
    const auto tooWide = juce::String::repeatedString ("m", 20);
    box.addItem (hundred, 1);
    box.addItem (tooWide, 2);

    Backdrop backdrop (box, { 0, 0, 150, 40 });
    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);

    box.setSelectedId (1, juce::dontSendNotification);
    // Paints once and runs the message loop for 20 ms before the second snapshot, so the checks
    // see the layout after any work the first paint queued.
    backdrop.snapshot();
    OnDesktop::runDispatchLoop (20);
    const auto settled = backdrop.snapshot();

    EXPECT_EQ (look.textWidth, 100);
    EXPECT_EQ (label->getBorderSize().getLeft(), 15);
    EXPECT_EQ (label->getBounds(), box.getLocalBounds());

    // The chevron's stroke starts 3 px into its zone (at 122), reaching about a pixel further left.
    const auto chevron = Pixels::firstColumn (settled, { 116, 0, 34, 40 }, [] (juce::Colour c) { return c.getRed() > 200; });
    // The text ends at 15 + 100 = 115, so searching from column 116 keeps its letters from being
    // taken for the chevron.
    EXPECT_NEAR (chevron, 121, 1);

    box.setSelectedId (2, juce::dontSendNotification);
    backdrop.snapshot();
    OnDesktop::runDispatchLoop (20);
    // With no room left to centre the unit, the left border stops at 0 instead of going negative.
    EXPECT_EQ (label->getBorderSize().getLeft(), 0);

    box.setLookAndFeel (nullptr);
}

TEST (LabelComboBoxLookAndFeelTest, PopupOpensAtLeastAsWideAsTheBoxWithRowsOfAtLeast32)
{
    const DefaultLookAndFeel installed;
    LabelComboBoxLookAndFeel look;
    juce::ComboBox box;
    // The only item has id 4, so passing its index, 0, in place of the id would fail the last two
    // checks.
    box.addItem ("Dorian", 4);
    box.setSelectedId (4, juce::dontSendNotification);
    box.setSize (150, 40);
    juce::Label label;

    for (const auto& [labelHeight, rowHeight] : { std::pair { 20, 32 }, std::pair { 40, 40 } })
    {
        label.setSize (150, labelHeight);
        const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getMinimumWidth(), 150);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getStandardItemHeight(), rowHeight);
        EXPECT_EQ (options.getItemThatMustBeVisible(), 4);
        EXPECT_EQ (options.getInitiallySelectedItemId(), 4);
    }
}
