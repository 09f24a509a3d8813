#include "support/Backdrop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"

#include <gtest/gtest.h>

namespace
{
struct NestledButtonLookAndFeelTest : ::testing::Test
{
    NestledButtonLookAndFeelTest() { button.setLookAndFeel (&look); }
    ~NestledButtonLookAndFeelTest() override { button.setLookAndFeel (nullptr); }

    juce::Image drawn (const juce::String& text, int width, int height)
    {
        button.setButtonText (text);
        Backdrop backdrop (button, { 0, 0, width, height });
        return backdrop.snapshot();
    }

    const DefaultLookAndFeel installed;
    const Colors palette;
    NestledButtonLookAndFeel look { 6.0f, false, false, false, false };
    StandardButton button;
};

juce::Colour brightenedBy (juce::Colour c, float divisor)
{
    const auto channel = [divisor] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (float) (255 - v) / divisor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

// The fill, sampled at the left edge away from the centred text.
TEST_F (NestledButtonLookAndFeelTest, FillsFollowTheLabelTable)
{
    const auto dim1 = palette.colour1.withAlpha ((juce::uint8) 0xA6);
    const auto dense3 = palette.colour3.withAlpha ((juce::uint8) 0xE6);

    struct Row
    {
        const char* text;
        int width;
        bool active;
        juce::Button::ButtonState state;
        juce::Colour fill;
    };

    const Row rows[] = {
        { "Step", 96, false, juce::Button::buttonNormal, palette.colour3 },
        { "Step", 96, true, juce::Button::buttonNormal, dense3 },
        { "Off", 96, true, juce::Button::buttonNormal, dense3 },
        { "Off", 199, false, juce::Button::buttonNormal, dim1 },
        { "Off", 200, false, juce::Button::buttonNormal, palette.colour3 }, // wide "Off" is like any label
        { "LOOPER NOT HERE", 220, false, juce::Button::buttonNormal, dim1 },
        { "LOOPER HERE", 96, false, juce::Button::buttonNormal, palette.colour3 },
        { "Random", 96, false, juce::Button::buttonNormal, palette.colour1 },
        { "Rand", 96, false, juce::Button::buttonNormal, palette.colour1 },
        { "R", 40, false, juce::Button::buttonNormal, palette.colour1 },
        { "Step", 96, false, juce::Button::buttonOver, brightenedBy (palette.colour3, 1.05f) },
        { "Step", 96, false, juce::Button::buttonDown, brightenedBy (palette.colour3, 1.1f) },
    };

    for (const auto& row : rows)
    {
        look.active = row.active;
        button.setButtonText (row.text);
        Backdrop backdrop (button, { 0, 0, row.width, 40 });
        button.setState (row.state);
        const auto pixel = backdrop.snapshot().getPixelAt (3, 30);
        const auto expected = Pixels::over (palette.colour0, { row.fill });
        EXPECT_TRUE (Pixels::near (pixel, expected)) << row.text << " " << row.width << " px, state " << (int) row.state
                                                     << ": " << Pixels::describe (pixel) << " instead of " << Pixels::describe (expected);
    }
}

// The looper labels show only a small triangle, cream or dimmed to 0x59; the dimmed
// labels' texts are at 0xA6.
TEST_F (NestledButtonLookAndFeelTest, SpecialLabelsDrawTheirOwnTextAndAlpha)
{
    struct Row
    {
        const char* text;
        juce::Colour fill;
        int textAlpha;
    };

    const Row rows[] = {
        { "LOOPER HERE", palette.colour3, 0xFF },
        { "LOOPER NOT HERE", palette.colour1.withAlpha ((juce::uint8) 0xA6), 0x59 },
        { "Off", palette.colour1.withAlpha ((juce::uint8) 0xA6), 0xA6 },
        { "Random", palette.colour1, 0xA6 },
        { "Step", palette.colour3, 0xFF },
    };

    for (const auto& row : rows)
    {
        const auto image = drawn (row.text, 160, 40);
        const auto text = Pixels::brightest (image, { 0, 0, 160, 40 });
        const auto expected = Pixels::over (palette.colour0, { row.fill, palette.colour4.withAlpha ((juce::uint8) row.textAlpha) });
        EXPECT_TRUE (Pixels::near (text, expected, 3)) << row.text << ": " << Pixels::describe (text)
                                                       << " instead of " << Pixels::describe (expected);
    }

    // Only the triangle: far narrower than the words would be.
    const auto isText = [&] (juce::Colour c) { return c.getRed() > 200; };
    const auto image = drawn ("LOOPER HERE", 160, 40);
    const auto left = Pixels::firstColumn (image, { 0, 0, 160, 40 }, isText);
    ASSERT_GE (left, 0);
    EXPECT_GT (left, 60);
}

// Taller than 24 px inside, the text sits at the top with a gap of 0.3 of the height,
// at most 6; otherwise it is centred.
TEST_F (NestledButtonLookAndFeelTest, TextGapAtTheTopOfTallButtonsCentredInLowOnes)
{
    const auto text = juce::String::fromUTF8 ("\xe2\x96\x88"); // a full block: its top is the text's top
    const auto isText = [] (juce::Colour c) { return c.getRed() > 200; };

    // The block's own top when drawn from the top or centred in a 20 px line, as the
    // button draws it with its smallFont.
    const auto topWhenDrawn = [&] (juce::Rectangle<int> area, juce::Justification justification)
    {
        juce::Image image (juce::Image::RGB, 100, 64, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (look.metrics.smallFont);
        g.drawFittedText (text, area, justification, 1, 1.0f);
        return Pixels::firstRow (image, image.getBounds(), isText);
    };

    struct Row
    {
        int height, topInset;
        int expectedTop;
    };

    const Row rows[] = {
        { 40, 0, topWhenDrawn ({ 0, 6, 100, 28 }, juce::Justification::centredTop) },   // gap 6 (12 limited to 6)
        { 24, 0, topWhenDrawn ({ 0, 0, 100, 24 }, juce::Justification::centred) },      // 24 is not taller than 24
        { 44, 20, topWhenDrawn ({ 0, 20, 100, 24 }, juce::Justification::centred) },    // inner height 24, below the inset
    };

    for (const auto& row : rows)
    {
        look.topInset = row.topInset;
        const auto image = drawn (text, 100, row.height);
        EXPECT_EQ (Pixels::firstRow (image, { 0, 0, 100, row.height }, isText), row.expectedTop)
            << row.height << " px high, inset " << row.topInset;
    }

    EXPECT_EQ (topWhenDrawn ({ 0, 6, 100, 28 }, juce::Justification::centredTop),
               topWhenDrawn ({ 0, 0, 100, 28 }, juce::Justification::centredTop) + 6);
}
