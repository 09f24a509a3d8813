/*
 * Drives a rotary knob with a simulated pointer and checks two things: which cursor it has while
 * hovered, left or disabled, and where its release callback falls among the slider's own drag
 * callbacks. The fixture gives the knob a range of 0 to 100 and no text box.
 */
#include "support/OnDesktop.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <gtest/gtest.h>

namespace
{
struct StandardKnobTest : ::testing::Test
{
    StandardKnobTest()
    {
        // In this style dragging up raises the value, which the drag test relies on.
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 100.0);
    }

    bool showsUpDown() { return knob.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor; }

    const DefaultLookAndFeel installed;
    StandardKnob knob;
};
} // namespace

TEST_F (StandardKnobTest, TheUpDownCursorShowsWhileHoveredAndEnabled)
{
    OnDesktop desktop (knob, { 100, 100, 80, 80 });

    desktop.move ({ 40, 40 });
    EXPECT_TRUE (showsUpDown());

    desktop.leave();
    // ParentCursor means the knob shows whatever cursor its parent has.
    EXPECT_TRUE (knob.getMouseCursor() == juce::MouseCursor::ParentCursor);
}

TEST_F (StandardKnobTest, ADisabledKnobLeavesTheCursorAloneButLeavingRestoresTheInheritedOne)
{
    // The crosshair is neither the hover cursor nor the inherited one, so finding it later shows
    // that the move set no cursor.
    knob.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    knob.setEnabled (false);
    OnDesktop desktop (knob, { 100, 100, 80, 80 });

    desktop.move ({ 40, 40 });
    EXPECT_TRUE (knob.getMouseCursor() == juce::MouseCursor::CrosshairCursor);
    desktop.leave();
    EXPECT_TRUE (knob.getMouseCursor() == juce::MouseCursor::ParentCursor);

    // Disabled through its parent just the same.
    juce::Component parent;
    StandardKnob child;
    child.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    parent.addAndMakeVisible (child);
    child.setBounds (0, 0, 80, 80);
    parent.setEnabled (false);
    OnDesktop parentOnDesktop (parent, { 100, 200, 80, 80 });
    parentOnDesktop.move ({ 40, 40 });
    EXPECT_TRUE (child.getMouseCursor() == juce::MouseCursor::CrosshairCursor);
}

// The owner hears of the release while the slider still holds its drag.
TEST_F (StandardKnobTest, TheReleaseCallbackRunsBeforeTheSliderEndsItsDrag)
{
    std::vector<juce::String> events;
    knob.onDragStart = [&] { events.push_back ("drag start"); };
    knob.onDragEnd = [&] { events.push_back ("drag end"); };
    knob.onMouseUp = [&] { events.push_back ("mouse up"); };
    // Halfway through the range, so the drag has room to raise the value.
    knob.setValue (50.0);
    OnDesktop desktop (knob, { 100, 100, 80, 80 });

    desktop.press ({ 40, 40 });
    // The y falls from 40 to 20 over the two drags, which is upwards.
    desktop.drag ({ 40, 30 });
    desktop.drag ({ 40, 20 });
    desktop.release ({ 40, 20 });

    EXPECT_EQ (events, (std::vector<juce::String> { "drag start", "mouse up", "drag end" }));
    EXPECT_GT (knob.getValue(), 50.0);

    // Without a callback the release is the slider's own.
    knob.onMouseUp = nullptr;
    // Emptied so that the next comparison sees this click alone; even without movement it starts
    // and ends a drag.
    events.clear();
    desktop.click ({ 40, 40 });
    EXPECT_EQ (events, (std::vector<juce::String> { "drag start", "drag end" }));
}
