#include "support/Backdrop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"

#include <gtest/gtest.h>

// Style 1 is an underline only: no fill for hover or press. Other styles fill the
// inset area on hover and press. The area is inset by 4.5 px, so its bottom edge
// runs along row 35 of a 40-px button.
TEST (PageSwitcherButtonLookAndFeelTest, StyleOneDrawsOnlyItsLineOthersFillOnHoverAndPress)
{
    const DefaultLookAndFeel installed;
    PageSwitcherButtonLookAndFeel look;
    StandardButton button;
    button.setLookAndFeel (&look);
    Backdrop backdrop (button, { 0, 0, 100, 40 });
    const auto background = backdrop.palette.colour0;
    const auto cream = look.palette.colour4;

    struct Row
    {
        int style;
        juce::Button::ButtonState state;
        juce::Colour inside, line;
    };

    const Row rows[] = {
        { 1, juce::Button::buttonNormal, background, Pixels::over (background, { cream.withAlpha ((juce::uint8) 0xBF) }) },
        { 1, juce::Button::buttonOver, background, Pixels::over (background, { cream.withAlpha ((juce::uint8) 0xBF) }) },
        { 1, juce::Button::buttonDown, background, Pixels::over (background, { cream.withAlpha ((juce::uint8) 0xBF) }) },
        { 0, juce::Button::buttonNormal, background, background },
        { 0, juce::Button::buttonOver, Pixels::over (background, { cream.withAlpha ((juce::uint8) 0x1A) }), {} },
        { 2, juce::Button::buttonDown, Pixels::over (background, { cream.withAlpha ((juce::uint8) 0x33) }), {} },
    };

    for (const auto& row : rows)
    {
        look.style = row.style;
        button.setState (row.state);
        const auto snapshot = backdrop.snapshot();

        EXPECT_TRUE (Pixels::near (snapshot.getPixelAt (50, 20), row.inside))
            << "style " << row.style << ", state " << (int) row.state << ": " << Pixels::describe (snapshot.getPixelAt (50, 20));

        if (row.line != juce::Colour())
        {
            EXPECT_TRUE (Pixels::near (snapshot.getPixelAt (50, 35), row.line, 4))
                << "style " << row.style << ", state " << (int) row.state << " line: " << Pixels::describe (snapshot.getPixelAt (50, 35));
        }
    }

    button.setLookAndFeel (nullptr);
}

// Style 2 dims the text to half alpha; the text is drawn over the whole button.
TEST (PageSwitcherButtonLookAndFeelTest, StyleTwoDimsItsText)
{
    const DefaultLookAndFeel installed;
    PageSwitcherButtonLookAndFeel look;
    look.fullBounds = true;
    StandardButton button;
    button.setLookAndFeel (&look);
    button.setButtonText (juce::String::fromUTF8 ("\xe2\x96\x88")); // a full block: solid text pixels
    Backdrop backdrop (button, { 0, 0, 100, 40 });
    const auto background = backdrop.palette.colour0;

    for (const auto& [style, alpha] : { std::pair { 0, 0xFF }, std::pair { 2, 0x80 } })
    {
        look.style = style;
        const auto text = Pixels::brightest (backdrop.snapshot(), { 0, 0, 100, 40 });
        const auto expected = Pixels::over (background, { look.palette.colour4.withAlpha ((juce::uint8) alpha) });
        EXPECT_TRUE (Pixels::near (text, expected)) << "style " << style << ": " << Pixels::describe (text);
    }

    button.setLookAndFeel (nullptr);
}
