#include "support/Backdrop.h"
#include "support/Dial.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <gtest/gtest.h>

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

// An 80 x 80 dial over -12..12: radius 40 about (40, 40), its ring at radius 30 to 32.
struct PitchDialKnobLookAndFeelTest : ::testing::Test
{
    PitchDialKnobLookAndFeelTest()
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (-12.0, 12.0, 1.0);
        knob.setLookAndFeel (&look);
    }

    ~PitchDialKnobLookAndFeelTest() override { knob.setLookAndFeel (nullptr); }

    const DefaultLookAndFeel installed;
    PitchSequencerManager chain;
    PitchDialKnobLookAndFeel look { chain };
    StandardKnob knob;
    Backdrop backdrop { knob, { 0, 0, 80, 80 } };
    const juce::Point<float> centre { 40.0f, 40.0f };
};
} // namespace

// Offsets sweep from the top: clockwise when raised, anticlockwise when lowered, a
// thin wedge for none. The other modes draw the standard dial from half past seven.
TEST_F (PitchDialKnobLookAndFeelTest, RelativeOffsetsSweepFromTheTop)
{
    struct Row
    {
        int mode;
        double value;
        float angle;
        bool lit;
    };

    const Row rows[] = {
        { 0, 0, 2.0f * pi, true },
        { 0, 0, 2.0f * pi - 0.15f, false },
        { 0, 0, 2.0f * pi + 0.15f, false },
        { 0, 5, 2.15f * pi, true },
        { 0, 5, 1.85f * pi, false },
        { 0, 5, 2.35f * pi, false },
        { 0, -5, 1.85f * pi, true },
        { 0, -5, 1.6f * pi, false },
        { 0, -5, 2.15f * pi, false },
        { 0, 12, 2.7f * pi, true },
        { 2, -5, 1.35f * pi, true },
        { 2, -5, 1.85f * pi, false },
        { 4, 0, 1.85f * pi, true },
    };

    for (const auto& row : rows)
    {
        look.displayMode = row.mode;
        knob.setValue (row.value);
        const auto pixel = Dial::at (backdrop.snapshot(), centre, 31.0f, row.angle);
        EXPECT_EQ (Dial::lit (pixel), row.lit) << "mode " << row.mode << ", value " << row.value << ", angle "
                                               << row.angle / pi << " pi: " << Pixels::describe (pixel);
    }
}

TEST_F (PitchDialKnobLookAndFeelTest, RelativeModeKeepsTheLightDiscAndDims)
{
    look.useDarkDisc = true;
    knob.setValue (12.0);
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (20, 60), look.palette.colour0)); // between ring and text
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (40, 9), look.palette.colour4));

    knob.setEnabled (false);
    const auto dimmed = Pixels::over (backdrop.palette.colour0, { look.palette.colour4.withAlpha ((juce::uint8) 0x80) });
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (40, 9), dimmed));

    // The standard dial of the other modes takes the dark disc.
    look.displayMode = 2;
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (20, 60), look.palette.colour1));
}

// The played note's name follows the chain's octave as it stands at each paint.
TEST_F (PitchDialKnobLookAndFeelTest, ThePlayedNoteFollowsTheChainsOctave)
{
    look.displayMode = PitchDialKnobLookAndFeel::PlayedNoteName;
    knob.setValue (0.0);
    const auto text = [this]
    {
        const auto image = backdrop.snapshot();
        return Pixels::firstColumn (image, { 12, 30, 56, 20 }, Dial::lit);
    };

    chain.setOctave (-1); // "C-1"
    const auto wide = text();
    chain.setOctave (0); // "C0"
    const auto narrow = text();
    chain.setOctave (-1);
    EXPECT_EQ (text(), wide);
    EXPECT_GT (narrow, wide);
    EXPECT_GT (wide, 12);
}
