/*
 * Checks an image button in two ways: with a simulated pointer, for its cursor and the order of
 * its callbacks, and by painting it over a backdrop and reading the centre pixel, for the opacity
 * it draws its image with. The fixture records the callbacks by name in one list, so a test can
 * compare their order as well as their number.
 */
#include "support/Backdrop.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/StandardImageButton.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Fully opaque, so any background showing through the drawn image comes from the button's opacity.
const juce::Colour imageColour { 0xFFE02020u };

juce::Image makeImage()
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.clear (image.getBounds(), imageColour);
    return image;
}

// The image is declared before the button because members are built in that order and the button
// is built from it.
struct StandardImageButtonTest : ::testing::Test
{
    const DefaultLookAndFeel installed;
    juce::Image image = makeImage();
    StandardImageButton button { image };
    std::vector<juce::String> calls;

    StandardImageButtonTest()
    {
        button.onMouseDown = [this] { calls.push_back ("mouse down"); };
        button.onMouseUp = [this] { calls.push_back ("mouse up"); };
        button.onClick = [this] { calls.push_back ("click"); };
    }
};

bool showsHand (juce::Component& c)
{
    return c.getMouseCursor() == juce::MouseCursor::PointingHandCursor;
}
} // namespace

TEST_F (StandardImageButtonTest, MouseUpRunsBeforeTheClick)
{
    OnDesktop desktop (button, { 100, 100, 48, 48 });
    desktop.move ({ 24, 24 });
    EXPECT_TRUE (showsHand (button));

    desktop.click ({ 24, 24 });
    EXPECT_EQ (calls, (std::vector<juce::String> { "mouse down", "mouse up", "click" }));
}

TEST_F (StandardImageButtonTest, ADisabledButtonShowsTheHandButCallsNothing)
{
    button.setEnabled (false);
    OnDesktop desktop (button, { 100, 100, 48, 48 });

    desktop.move ({ 24, 24 });
    // The hand follows the hover even while disabled; only the callbacks are held back.
    EXPECT_TRUE (showsHand (button));

    desktop.click ({ 24, 24 });
    EXPECT_TRUE (calls.empty());

    desktop.leave();
    EXPECT_FALSE (showsHand (button));
}

TEST_F (StandardImageButtonTest, WithoutTheHandFlagHoverKeepsTheNormalCursor)
{
    // Set before the pointer enters, so the enter already finds the flag off.
    button.handCursor = false;
    OnDesktop desktop (button, { 100, 100, 48, 48 });
    desktop.move ({ 24, 24 });
    EXPECT_FALSE (showsHand (button));
}

// The home page's disabled transport buttons stay disabled however often they are
// painted, and are drawn in their own look, never dimmed.
TEST_F (StandardImageButtonTest, PaintingLeavesADisabledButtonDisabledAndUndimmed)
{
    button.setEnabled (false);
    Backdrop backdrop (button, { 0, 0, 40, 40 });

    // The second round would show a change that the first painting left behind in the button.
    for (int i = 0; i < 2; ++i)
    {
        const auto snapshot = backdrop.snapshot();
        EXPECT_TRUE (Pixels::near (snapshot.getPixelAt (20, 20), imageColour)) << Pixels::describe (snapshot.getPixelAt (20, 20));
        EXPECT_FALSE (button.isEnabled());
    }
}

TEST_F (StandardImageButtonTest, LooksSetTheImageOpacity)
{
    Backdrop backdrop (button, { 0, 0, 40, 40 });

    struct Row
    {
        StandardImageButton::Look look;
        juce::Button::ButtonState state;
        float opacity;
    };

    // The active look fades from 1.0 through 0.9 to 0.8 as the button is hovered and pressed; the
    // inactive one rises from 0.7 through 0.8 to 0.9.
    const Row rows[] = {
        { StandardImageButton::Look::active, juce::Button::buttonNormal, 1.0f },
        { StandardImageButton::Look::active, juce::Button::buttonOver, 0.9f },
        { StandardImageButton::Look::active, juce::Button::buttonDown, 0.8f },
        { StandardImageButton::Look::inactive, juce::Button::buttonNormal, 0.7f },
        { StandardImageButton::Look::inactive, juce::Button::buttonOver, 0.8f },
        { StandardImageButton::Look::inactive, juce::Button::buttonDown, 0.9f },
    };

    for (const auto& row : rows)
    {
        button.setLook (row.look);
        // Sets the state directly, so no pointer is needed.
        button.setState (row.state);
        const auto pixel = backdrop.snapshot().getPixelAt (20, 20);
        // At 0.8, for example, the expected red is 0.8 x 224, about 179, plus a fifth of the
        // background's red.
        const auto expected = Pixels::over (backdrop.palette.colour0, { imageColour.withAlpha (row.opacity) });
        EXPECT_TRUE (Pixels::near (pixel, expected)) << "look " << (int) row.look << ", state " << (int) row.state
                                                     << ": " << Pixels::describe (pixel);
    }
}
