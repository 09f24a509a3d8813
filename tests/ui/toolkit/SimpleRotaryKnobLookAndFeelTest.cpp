/*
 * Renders a rotary knob over a backdrop and reads single pixels to check where its arc and pointer
 * are drawn. Each test computes the expected geometry from the knob's width, using the same radius
 * and lowered centre, then compares pixels on and beside the strokes. The knob's value and enabled
 * state are changed between snapshots, so a later check builds on what an earlier one left.
 */
#include "support/Backdrop.h"
#include "support/Dial.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <gtest/gtest.h>

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

// The look belongs to the caller and must outlive this object; the destructor detaches it from the
// knob. The backdrop is declared after the knob it shows, so it is destroyed first.
struct LaneKnob
{
    LaneKnob (SimpleRotaryKnobLookAndFeel& look, int size)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setLookAndFeel (&look);
        backdrop = std::make_unique<Backdrop> (knob, juce::Rectangle<int> (0, 0, size, size));
    }

    ~LaneKnob() { knob.setLookAndFeel (nullptr); }

    StandardKnob knob;
    std::unique_ptr<Backdrop> backdrop;
};
} // namespace

// The arc's radius is the smaller half side less the inset, about a centre a sixth
// of it below the middle: its top row moves with the inset.
TEST (SimpleRotaryKnobLookAndFeelTest, InsetsByWidth)
{
    const DefaultLookAndFeel installed;
    SimpleRotaryKnobLookAndFeel look;

    struct Row
    {
        int width, inset;
    };

    // The widths sit on both sides of the two limits: the inset goes from 8 to 6 below 90, and
    // from 6 to 4 below 60.
    for (const auto& row : { Row { 90, 8 }, Row { 89, 6 }, Row { 60, 6 }, Row { 59, 4 }, Row { 30, 4 } })
    {
        EXPECT_EQ (SimpleRotaryKnobLookAndFeel::getInset (row.width), row.inset) << row.width;

        LaneKnob lane (look, row.width);
        // Width 90 gives a radius of 45 - 8 = 37 and a top of 45 + 6.17 - 37 = 14.17, so row 14 is
        // lit. Rows 12 and 16 are dark, which also bounds the stroke's thickness.
        const auto radius = (float) (row.width / 2 - row.inset);
        const auto top = (float) (row.width / 2) + radius / 6.0f - radius;
        const auto image = lane.backdrop->snapshot();
        const auto column = row.width / 2;
        EXPECT_TRUE (Dial::lit (image.getPixelAt (column, (int) std::floor (top)))) << row.width;
        EXPECT_FALSE (Dial::lit (image.getPixelAt (column, (int) std::floor (top) - 2))) << row.width;
        EXPECT_FALSE (Dial::lit (image.getPixelAt (column, (int) std::floor (top) + 2))) << row.width;
    }
}

TEST (SimpleRotaryKnobLookAndFeelTest, ThePointerFollowsThePositionAndDimsWhenDisabled)
{
    const DefaultLookAndFeel installed;
    SimpleRotaryKnobLookAndFeel look;
    LaneKnob lane (look, 90); // radius 37 about (45, 45 + 37 / 6)
    const juce::Point<float> centre (45.0f, 45.0f + 37.0f / 6.0f);

    struct Row
    {
        double position;
        float angle;
    };

    // Angles run clockwise from the top: lower left, top, lower right.
    const Row rows[] = { { 0.0, 1.25f * pi }, { 0.5, 0.0f }, { 1.0, 0.75f * pi } };

    for (const auto& row : rows)
    {
        lane.knob.setValue (row.position);
        const auto image = lane.backdrop->snapshot();

        // Radius 29 is 8 px inside the arc, so only the pointer can light these points, and just
        // the one at its own angle.
        for (const auto& other : rows)
            EXPECT_EQ (Dial::lit (Dial::at (image, centre, 29.0f, other.angle)), &other == &row)
                << "position " << row.position << ", angle " << other.angle / pi << " pi";

        // Nothing is filled.
        EXPECT_TRUE (Pixels::near (image.getPixelAt (45, 51), lane.backdrop->palette.colour0));
    }

    const auto trackTop = juce::Point<int> (45, 14);
    EXPECT_TRUE (Pixels::near (lane.backdrop->snapshot().getPixelAt (trackTop.x, trackTop.y), look.palette.colour4));

    // The value is still 1.0 from the last row, so the pointer is read at 0.75 pi below.
    lane.knob.setEnabled (false);
    const auto dimmed = Pixels::over (lane.backdrop->palette.colour0,
                                      { look.palette.colour4.withAlpha ((juce::uint8) 0x80) });
    const auto image = lane.backdrop->snapshot();
    EXPECT_TRUE (Pixels::near (image.getPixelAt (trackTop.x, trackTop.y), dimmed));
    const auto pointer = Dial::at (image, centre, 29.0f, 0.75f * pi);
    // The slanted pointer has softened edges, hence the wider tolerance.
    EXPECT_TRUE (Pixels::near (pointer, dimmed, 12)) << Pixels::describe (pointer);
}
