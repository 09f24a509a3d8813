/*
 * Puts a button on the desktop, moves and clicks a simulated pointer over it, and checks its
 * cursor, hover state and click callback. Pointer positions count from the component's top left
 * corner, so { 10, 10 } lies inside a 120 x 40 button wherever it stands. The look is declared
 * first in each test and so is destroyed last, after the button that may still use it.
 */
#include "support/OnDesktop.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"

#include <gtest/gtest.h>

namespace
{
bool showsHand (juce::Component& c)
{
    // Reads the cursor set on the component itself, not the one the system shows.
    return c.getMouseCursor() == juce::MouseCursor::PointingHandCursor;
}
} // namespace

TEST (StandardButtonTest, TheHandShowsWhileHoveredAndEnabled)
{
    const DefaultLookAndFeel installed;
    StandardButton button;
    OnDesktop desktop (button, { 100, 100, 120, 40 });

    desktop.move ({ 10, 10 });
    EXPECT_TRUE (showsHand (button));
    EXPECT_TRUE (button.isOver());

    desktop.leave();
    EXPECT_FALSE (showsHand (button));
    EXPECT_FALSE (button.isOver());
}

TEST (StandardButtonTest, ADisabledButtonLeavesTheCursorAloneOnEnterAndMove)
{
    const DefaultLookAndFeel installed;
    StandardButton button;
    button.setEnabled (false);
    OnDesktop desktop (button, { 100, 100, 120, 40 });

    desktop.move ({ 10, 10 });
    EXPECT_FALSE (showsHand (button));
    // The first move enters the button; this one stays inside it, so it tests a plain move.
    desktop.move ({ 20, 12 });
    EXPECT_FALSE (showsHand (button));

    // Disabled through its parent just the same.
    juce::Component parent;
    StandardButton child;
    parent.addAndMakeVisible (child);
    child.setBounds (0, 0, 120, 40);
    // The child's own flag stays on: isEnabled() also asks the parents.
    parent.setEnabled (false);
    OnDesktop parentOnDesktop (parent, { 100, 200, 120, 40 });
    parentOnDesktop.move ({ 10, 10 });
    parentOnDesktop.move ({ 12, 10 });
    EXPECT_FALSE (showsHand (child));
}

TEST (StandardButtonTest, AButtonHeldDownKeepsItsCursorOnMove)
{
    const DefaultLookAndFeel installed;
    StandardButton button;
    OnDesktop desktop (button, { 100, 100, 120, 40 });
    desktop.move ({ 10, 10 });

    // Held down (as by the keyboard) with whatever cursor it has then.
    button.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    button.setState (juce::Button::buttonDown);
    desktop.move ({ 20, 12 });
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::CrosshairCursor);

    // With the button no longer down, the next move sets the hand again.
    button.setState (juce::Button::buttonOver);
    desktop.move ({ 30, 12 });
    EXPECT_TRUE (showsHand (button));
}

TEST (StandardButtonTest, ClicksReachTheCallbackOnlyWhileEnabled)
{
    const DefaultLookAndFeel installed;
    StandardButton button;
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    OnDesktop desktop (button, { 100, 100, 120, 40 });

    desktop.click ({ 10, 10 });
    EXPECT_EQ (clicks, 1);

    button.setEnabled (false);
    desktop.click ({ 10, 10 });
    // The count runs on from the first click, so 1 means the second added nothing.
    EXPECT_EQ (clicks, 1);
}
