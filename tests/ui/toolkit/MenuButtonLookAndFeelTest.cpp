#include "support/Backdrop.h"
#include "support/DrawnText.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/MenuButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"

#include <gtest/gtest.h>

namespace
{
struct MenuButtonLookAndFeelTest : ::testing::Test
{
    MenuButtonLookAndFeelTest() { button.setLookAndFeel (&look); }
    ~MenuButtonLookAndFeelTest() override { button.setLookAndFeel (nullptr); }

    const DefaultLookAndFeel installed;
    MenuButtonLookAndFeel look;
    StandardButton button;
    Backdrop backdrop { button, { 0, 0, 200, 40 } };
};
} // namespace

// The box's alpha by state, halved (and rounded) when disabled; sampled between the
// chevron and the empty text.
TEST_F (MenuButtonLookAndFeelTest, BoxAlphaFollowsStateInversionAndEnablement)
{
    struct Row
    {
        bool inverted, enabled;
        juce::Button::ButtonState state;
        int alpha;
    };

    const Row rows[] = {
        { false, true, juce::Button::buttonNormal, 26 },
        { false, true, juce::Button::buttonOver, 51 },
        { false, true, juce::Button::buttonDown, 64 },
        { false, false, juce::Button::buttonNormal, 13 },
        { true, true, juce::Button::buttonNormal, 191 },
        { true, true, juce::Button::buttonDown, 230 },
        { true, false, juce::Button::buttonNormal, 96 },
    };

    for (const auto& row : rows)
    {
        look.inverted = row.inverted;
        button.setEnabled (row.enabled);
        button.setState (row.state);

        const auto base = row.inverted ? look.palette.colour0 : look.palette.colour4;
        const auto expected = Pixels::over (backdrop.palette.colour0, { base.withAlpha ((juce::uint8) row.alpha) });
        const auto pixel = backdrop.snapshot().getPixelAt (100, 6);
        EXPECT_TRUE (Pixels::near (pixel, expected)) << "alpha " << row.alpha << ": " << Pixels::describe (pixel)
                                                     << " instead of " << Pixels::describe (expected);
    }
}

TEST_F (MenuButtonLookAndFeelTest, EveryBackgroundPaintAdvancesTheStepAnimatedOrNot)
{
    for (int i = 1; i <= 35; ++i)
        backdrop.snapshot();

    EXPECT_EQ (look.animationStep, 35);
    backdrop.snapshot();
    EXPECT_EQ (look.animationStep, 0); // wraps on reaching 36

    look.animated = true;
    backdrop.snapshot();
    EXPECT_EQ (look.animationStep, 1);
}

// The animated highlight sits at step / steps of a gradient twice the button's width
// from -0.5 w: at step 18 of 36, over the button's middle.
TEST_F (MenuButtonLookAndFeelTest, AnimatedHighlightFollowsTheStep)
{
    look.animated = true;
    look.animationStep = 18;
    const auto snapshot = backdrop.snapshot();

    const auto middle = snapshot.getPixelAt (100, 6);
    const auto edge = snapshot.getPixelAt (190, 6);
    const auto highlight = Pixels::over (backdrop.palette.colour0, { look.palette.colour4.withAlpha ((juce::uint8) 0x40) });
    EXPECT_TRUE (Pixels::near (middle, highlight, 3)) << Pixels::describe (middle);
    EXPECT_LT (edge.getRed(), middle.getRed());
}

// Every menu text keeps one clear gap after the chevron's tip and before the right
// edge, whole and unsqueezed, in the widths the panels give it: centred where it has
// room, moved right of the chevron where it has not, and lowered by a pixel at most
// where even that room is a little short.
TEST_F (MenuButtonLookAndFeelTest, TextsKeepAGapAfterTheChevron)
{
    struct Row
    {
        const char* text;
        int width;
    };

    const Row rows[] = { { "Presets", 328 },
                         { "Assignable Parameters", 328 },
                         { "Load preset", 328 },
                         { "Load preset and client data", 328 },
                         { "Save preset and client data", 328 },
                         { "Open presets folder", 328 },
                         { "Disconnect from MIDI output", 328 },
                         { "Disconnect from Saltmere", 328 },
                         { "Create new preset", 218 } };

    const auto chevronTip = (float) (look.metrics.margin / 2 + 12);
    const auto gap = (float) (look.metrics.margin / 2);

    for (const auto& row : rows)
    {
        button.setBounds (0, 0, row.width, 32);
        button.setButtonText (row.text);
        const DrawnText drawn (button);
        const auto ink = drawn.ink();
        EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (row.text));
        EXPECT_TRUE (drawn.isWhole()) << row.text;
        EXPECT_FALSE (drawn.isSqueezed()) << row.text;
        EXPECT_GE (drawn.smallestHeight(), row.width > 300 ? 23.5f : 23.0f) << row.text;
        EXPECT_GE (ink.getX(), chevronTip + gap - 1.0f) << row.text;
        EXPECT_LE (ink.getRight(), (float) row.width - gap + 1.0f) << row.text;

        // A short text stays in the middle of the button.
        if (ink.getWidth() + 2.0f * (chevronTip + gap) < (float) row.width)
        {
            EXPECT_NEAR (ink.getCentreX(), (float) row.width / 2.0f, 2.0f) << row.text;
        }
    }
}
