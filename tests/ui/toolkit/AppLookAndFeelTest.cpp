#include "support/Backdrop.h"
#include "support/ClipProbe.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/toolkit/AppLookAndFeel.h"
#include "ui/toolkit/DefaultLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Text of the given number of copies of a word: wide texts made to measure.
juce::String repeated (const juce::String& word, int count)
{
    return juce::String::repeatedString (word, count);
}

// A text of letters and spaces whose tooltip bounds come out this wide.
juce::String textForTooltipWidth (AppLookAndFeel& look, int width)
{
    for (const auto* wide : { "m", "a", "o", "e" })
        for (const auto* narrow : { "i", "l", " ", "t", "r" })
            for (int wides = 0; wides < 12; ++wides)
                for (int narrows = 0; narrows < 24; ++narrows)
                {
                    const auto text = repeated (wide, wides) + repeated (narrow, narrows) + "x";
                    if (look.getTooltipBounds (text, {}, {}).getWidth() == width)
                        return text;
                }

    return {};
}
} // namespace

TEST (AppLookAndFeelTest, TooltipLinesAndBounds)
{
    AppLookAndFeel look;
    ASSERT_NE (look.getEmbeddedTypeface(), nullptr);
    EXPECT_EQ (look.getMaxTooltipWidth(), 603); // 627.2 - 24, truncated

    const auto font = juce::Font (look.getEmbeddedTypeface()).withHeight (20.0f);
    auto oneLiner = juce::String();
    while (font.getStringWidth (oneLiner) < 1000)
        oneLiner += "wide ";
    ASSERT_LT (font.getStringWidth (oneLiner), 1206);

    struct Row
    {
        juce::String text;
        int lines;
    };

    const Row rows[] = {
        { "Short", 1 },
        { oneLiner, 2 },          // 1000 / 603 + 1
        { "One\nTwo", 2 },
        { "", 0 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (look.calculateLinesPerText (row.text), row.lines) << row.text;

    // At most the maximum width wide, one line of 20 per line, all at (16, 16).
    EXPECT_EQ (look.getTooltipBounds ("", { 500, 400 }, { 0, 0, 784, 580 }), juce::Rectangle<int> (16, 16, 16, 16));
    EXPECT_EQ (look.getTooltipBounds (oneLiner, { 5, 5 }, {}), juce::Rectangle<int> (16, 16, 619, 56));

    const auto hundred = textForTooltipWidth (look, 116);
    ASSERT_TRUE (hundred.isNotEmpty()) << "no text 100 px wide";
    EXPECT_EQ (font.getStringWidth (hundred), 100);
    EXPECT_EQ (look.getTooltipBounds (hundred, { 700, 500 }, { 0, 0, 784, 580 }), juce::Rectangle<int> (16, 16, 116, 36));
}

// A disabled image button is drawn undimmed and stays disabled: the home page's
// disabled transport buttons show their own looks.
TEST (AppLookAndFeelTest, ImageButtonsAreNeverDimmedAndKeepTheirEnabledState)
{
    const DefaultLookAndFeel installed;
    const auto red = juce::Colour (0xFFE02020u);
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.clear (image.getBounds(), red);

    juce::ImageButton button;
    button.setImages (false, true, false, image, 1.0f, {}, image, 1.0f, {}, image, 1.0f, {});
    button.setEnabled (false);
    Backdrop backdrop (button, { 0, 0, 40, 40 });

    const auto snapshot = backdrop.snapshot();
    EXPECT_TRUE (Pixels::near (snapshot.getPixelAt (20, 20), red)) << Pixels::describe (snapshot.getPixelAt (20, 20));
    EXPECT_FALSE (button.isEnabled());
}

// Only the thumb, shrunk by a pixel on each side, brighter while the mouse is over
// the bar; a thumb 1 px thick is shrunk to nothing.
TEST (AppLookAndFeelTest, ScrollBarsDrawOnlyAThinThumb)
{
    AppLookAndFeel look;
    juce::ScrollBar bar (true);
    const Colors palette;
    const auto background = palette.colour0;

    const auto drawn = [&] (int width, bool over)
    {
        juce::Image image (juce::Image::RGB, 20, 100, false);
        image.clear (image.getBounds(), background);
        juce::Graphics g (image);
        look.drawScrollbar (g, bar, 0, 0, width, 100, true, 20, 40, over, false);
        return image;
    };

    for (const auto& [over, alpha] : { std::pair { false, 0x80 }, std::pair { true, 0xBF } })
    {
        const auto image = drawn (10, over);
        EXPECT_TRUE (Pixels::near (image.getPixelAt (5, 40), Pixels::over (background, { palette.colour4.withAlpha ((juce::uint8) alpha) })))
            << "over " << over << ": " << Pixels::describe (image.getPixelAt (5, 40));
        EXPECT_EQ (image.getPixelAt (5, 10), background); // no track
        EXPECT_EQ (image.getPixelAt (5, 80), background);
    }

    const auto thin = drawn (1, true);
    EXPECT_EQ (Pixels::brightest (thin, thin.getBounds()), background);
}

// A translucent black box as wide as the laid-out text plus the margin, and the text
// in cream starting half a margin in.
TEST (AppLookAndFeelTest, TooltipsDrawABoxFittedToTheirText)
{
    AppLookAndFeel look;
    const Colors palette;
    const auto background = palette.colour0;
    const juce::String text ("Quantise to the scale");
    const auto bounds = look.getTooltipBounds (text, {}, {});

    juce::Image image (juce::Image::RGB, bounds.getWidth() + 40, bounds.getHeight(), false);
    image.clear (image.getBounds(), background);
    {
        juce::Graphics g (image);
        look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }

    const auto box = Pixels::over (background, { juce::Colours::black.withAlpha ((juce::uint8) 0xA6) });
    EXPECT_TRUE (Pixels::near (image.getPixelAt (4, bounds.getHeight() / 2), box)) << Pixels::describe (image.getPixelAt (4, bounds.getHeight() / 2));
    EXPECT_EQ (image.getPixelAt (bounds.getWidth() + 10, bounds.getHeight() / 2), background);

    const auto isText = [] (juce::Colour c) { return c.getRed() > 180; };
    const auto left = Pixels::firstColumn (image, image.getBounds(), isText);
    EXPECT_GE (left, 8);
    EXPECT_LE (left, 11);
    EXPECT_TRUE (Pixels::near (Pixels::brightest (image, image.getBounds()), palette.colour4, 40));
}


// Pieces of a window repainted in one go far apart (a tick's many small repaints)
// reach the components through a clip of one rectangle: the framework's renderer cuts
// what it fills through a clip of several rectangles with a copy that may overlap
// itself. Only the pieces asked for are shown.
TEST (AppLookAndFeelTest, AWindowsRepaintIsDrawnThroughOneRectangle)
{
    const DefaultLookAndFeel installed;
    ClipProbe probe;
    OnDesktop desktop (probe, { 100, 100, 300, 200 });
    OnDesktop::runDispatchLoop (50);

    probe.paints = 0;

    for (int i = 0; i < 12; ++i)
        probe.repaint (i * 24, (i * 37) % 190, 6, 6);

    // The peer may hold the repaint back until the server has shown its last picture.
    desktop.getPeer().performAnyPendingRepaintsNow();
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&probe] { return probe.paints > 0; }, 2000));
    EXPECT_EQ (probe.cutClips, 0);
}
