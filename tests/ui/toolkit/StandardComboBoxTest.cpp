/*
 * Checks a combo box that has its own look: the cursor and tooltips as the pointer enters and
 * leaves, then how the text label inside the box treats clicks and takes its font height. Both
 * tests declare the look before the box, so the box is destroyed first.
 */
#include "support/ComboBoxLabel.h"
#include "support/OnDesktop.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"

#include <gtest/gtest.h>

// A disabled box offers no help: hovering it clears the tooltip of the box and of
// its text, and leaving it gives the help text back.
TEST (StandardComboBoxTest, HoverShowsTheHandWhenEnabledAndWithholdsHelpWhenDisabled)
{
    const DefaultLookAndFeel installed;
    StandardComboBoxLookAndFeel look;
    StandardComboBox box;
    box.setLookAndFeel (&look);
    box.addItem ("Major", 1);
    box.setHelpText ("The scale notes are quantised to");
    OnDesktop desktop (box, { 100, 100, 200, 40 });
    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), look.palette.colour4);

    desktop.move ({ 20, 20 });
    EXPECT_TRUE (box.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (box.getTooltip(), "The scale notes are quantised to");
    desktop.leave();
    EXPECT_TRUE (box.getMouseCursor() == juce::MouseCursor::NormalCursor);

    box.setEnabled (false);
    // The pointer left before the box was disabled, so this move enters a box that is already
    // disabled.
    desktop.move ({ 20, 20 });
    EXPECT_TRUE (box.getMouseCursor() == juce::MouseCursor::NormalCursor);
    EXPECT_EQ (box.getTooltip(), "");
    EXPECT_EQ (label->getTooltip(), "");

    desktop.leave();
    EXPECT_EQ (box.getTooltip(), "The scale notes are quantised to");
    EXPECT_EQ (label->getTooltip(), "The scale notes are quantised to");

    // The box does not own its look, so it lets go of it before both locals end.
    box.setLookAndFeel (nullptr);
}

TEST (StandardComboBoxTest, TheTextLabelLetsClicksThroughToTheBox)
{
    const DefaultLookAndFeel installed;
    StandardComboBoxLookAndFeel look;
    StandardComboBox box;
    box.setLookAndFeel (&look);
    box.setSize (200, 40);
    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);

    // Both start as true, so a false below must come from the label.
    bool self = true, children = true;
    label->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 28.0f);

    look.compact = true;
    // The box keeps its size, so nothing else here lays it out again after the switch to compact;
    // this call takes the height from 28 to 24.
    box.resized();
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 24.0f);
    box.setLookAndFeel (nullptr);
}
