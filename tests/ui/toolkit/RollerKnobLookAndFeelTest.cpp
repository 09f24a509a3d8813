#include "support/Backdrop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <gtest/gtest.h>

namespace
{
// A roller 40 x 30 at the origin over a backdrop in colour 1, so its box shows.
struct Dark : Backdrop
{
    using Backdrop::Backdrop;
    void paint (juce::Graphics& g) override { g.fillAll (palette.colour1); }
};

struct RollerKnobLookAndFeelTest : ::testing::Test
{
    RollerKnobLookAndFeelTest()
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 100.0, 1.0);
        knob.setLookAndFeel (&look);
    }

    ~RollerKnobLookAndFeelTest() override { knob.setLookAndFeel (nullptr); }

    const DefaultLookAndFeel installed;
    RollerKnobLookAndFeel look;
    StandardKnob knob;
    Dark backdrop { knob, { 0, 0, 40, 30 } };
};
} // namespace

TEST_F (RollerKnobLookAndFeelTest, BoxOutlineAndChevrons)
{
    const auto image = backdrop.snapshot();
    const juce::Colour grey (RollerKnobLookAndFeel::outlineColour);
    EXPECT_EQ (RollerKnobLookAndFeel::outlineColour, 0xFF8E989Bu);

    // Chevron apexes at the points (30, 9) and (30, 21), 4 px either side of the gap
    // around the middle row 15: the pixels just right of and above them.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (30, 9), grey, 10)) << Pixels::describe (image.getPixelAt (30, 9));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (30, 20), grey, 10)) << Pixels::describe (image.getPixelAt (30, 20));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (30, 7), look.palette.colour0));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (30, 22), look.palette.colour0));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (30, 15), look.palette.colour0)); // the gap

    // The outline on the box's straight edges, the box filled in colour 0 inside,
    // and the rounded corners leave the backdrop showing.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (20, 0), grey, 4));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (0, 15), grey, 4));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (39, 15), grey, 4));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (20, 29), grey, 4));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (4, 15), look.palette.colour0));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (0, 0), backdrop.palette.colour1));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (40, 15), backdrop.palette.colour1));
}

// The number sits in the box, cream, wider with the percent sign.
TEST_F (RollerKnobLookAndFeelTest, TheContentIsTheValueInCream)
{
    knob.setValue (3.0);
    const auto isCream = [this] (juce::Colour c) { return Pixels::near (c, look.palette.colour4, 60); };
    const auto plain = backdrop.snapshot();
    const auto firstPlain = Pixels::firstColumn (plain, { 2, 2, 24, 26 }, isCream);
    EXPECT_GT (firstPlain, 10);

    look.showPercentSign = true;
    const auto firstWithSign = Pixels::firstColumn (backdrop.snapshot(), { 2, 2, 24, 26 }, isCream);
    EXPECT_GT (firstWithSign, 2);
    EXPECT_LT (firstWithSign, firstPlain);
}
