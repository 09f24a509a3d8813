#include "support/Backdrop.h"
#include "support/Dial.h"
#include "support/DrawnText.h"
#include "support/Pixels.h"
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

// A 100 x 60 dial: radius 30 about (50, 30), its ring between radius 20 and 22.
struct DialKnobLookAndFeelTest : ::testing::Test
{
    DialKnobLookAndFeelTest()
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setLookAndFeel (&look);
    }

    ~DialKnobLookAndFeelTest() override { knob.setLookAndFeel (nullptr); }

    bool litAt (float angle) { return Dial::lit (Dial::at (backdrop.snapshot(), centre, 21.0f, angle)); }

    const DefaultLookAndFeel installed;
    DialKnobLookAndFeel look;
    StandardKnob knob;
    Backdrop backdrop { knob, { 0, 0, 100, 60 } };
    const juce::Point<float> centre { 50.0f, 30.0f };
};
} // namespace

TEST_F (DialKnobLookAndFeelTest, TheDiscComesFromTheSmallerSideAndIsCentred)
{
    look.useDarkDisc = true;
    knob.setValue (1.0);
    const auto image = backdrop.snapshot();
    const auto disc = look.palette.colour1;
    const auto background = backdrop.palette.colour0;

    EXPECT_TRUE (Pixels::near (image.getPixelAt (50, 30), disc)); // the cover
    EXPECT_TRUE (Pixels::near (image.getPixelAt (50, 1), disc));  // 29 up, 29 down, 28 left and right
    EXPECT_TRUE (Pixels::near (image.getPixelAt (50, 58), disc));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (22, 30), disc));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (77, 30), disc));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (17, 30), background)); // 33 left and right
    EXPECT_TRUE (Pixels::near (image.getPixelAt (83, 30), background));

    // The full sweep: the ring is lit at the top and at both sides, not at the bottom.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (50, 9), look.palette.colour4));
    EXPECT_TRUE (Dial::lit (Dial::at (image, centre, 21.0f, -pi / 2)));
    EXPECT_TRUE (Dial::lit (Dial::at (image, centre, 21.0f, pi / 2)));
    EXPECT_FALSE (Dial::lit (Dial::at (image, centre, 21.0f, pi)));
    EXPECT_FALSE (Dial::lit (Dial::at (image, centre, 17.0f, 0.0f))); // inside the cover
}

// Angle table: where the arc reaches for a position and a pair of proportions.
TEST_F (DialKnobLookAndFeelTest, TheArcSweepsFromHalfPastSevenByPositionAndProportions)
{
    struct Row
    {
        float start, end;
        double position;
        float angle;
        bool lit;
    };

    constexpr auto halfPastSeven = 1.25f * pi;
    const Row rows[] = {
        // A sliver of 5 % of the sweep at the bottom of the range.
        { 0.0f, 1.0f, 0.0, halfPastSeven + 0.0375f * pi, true },
        { 0.0f, 1.0f, 0.0, halfPastSeven + 0.2f * pi, false },
        { 0.0f, 1.0f, 0.0, halfPastSeven - 0.1f * pi, false },
        { 0.0f, 1.0f, 0.5, 2.0f * pi - 0.15f, true },
        { 0.0f, 1.0f, 0.5, 2.0f * pi + 0.15f, false },
        // The upper half: from half past seven always, its end from the top to half past four.
        { 0.5f, 1.0f, 0.0, halfPastSeven + 0.1f, true },
        { 0.5f, 1.0f, 0.0, 2.0f * pi - 0.1f, true },
        { 0.5f, 1.0f, 0.0, 2.0f * pi + 0.25f, false },
        { 0.5f, 1.0f, 0.5, 2.375f * pi - 0.1f, true },
        { 0.5f, 1.0f, 0.5, 2.375f * pi + 0.15f, false },
        { 0.5f, 1.0f, 1.0, 2.75f * pi - 0.1f, true },
        // The lower half ends at the top.
        { 0.0f, 0.5f, 1.0, 2.0f * pi - 0.1f, true },
        { 0.0f, 0.5f, 1.0, 2.0f * pi + 0.15f, false },
    };

    for (const auto& row : rows)
    {
        look.arcStartProportion = row.start;
        look.arcEndProportion = row.end;
        knob.setValue (row.position);
        EXPECT_EQ (litAt (row.angle), row.lit) << row.start << "-" << row.end << " at " << row.position
                                               << ", angle " << row.angle / pi << " pi";
    }
}

TEST_F (DialKnobLookAndFeelTest, TheArcDimsWhenDisabledUnlessTold)
{
    knob.setValue (1.0);
    const auto dimmed = Pixels::over (backdrop.palette.colour0, { look.palette.colour4.withAlpha ((juce::uint8) 0x80) });

    knob.setEnabled (false);
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (50, 9), dimmed));

    look.dimWhenDisabled = false;
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (50, 9), look.palette.colour4));

    // Disabled through an ancestor just the same.
    look.dimWhenDisabled = true;
    knob.setEnabled (true);
    backdrop.setEnabled (false);
    EXPECT_TRUE (Pixels::near (backdrop.snapshot().getPixelAt (50, 9), dimmed));
}

// Only the count's text dims with the knob, and whatever dimWhenDisabled says; the
// others never dim. Sampled as the brightest pixel of the text inside the ring.
TEST_F (DialKnobLookAndFeelTest, OnlyTheIntTextDimsWhenDisabled)
{
    PitchSequencerManager chain;
    IntDialKnobLookAndFeel intLook;
    PercentDialKnobLookAndFeel percentLook;
    SecondsDialKnobLookAndFeel secondsLook;
    ClockOptionsDialKnobLookAndFeel clockLook;
    MidiChannelDialKnobLookAndFeel channelLook;
    ScalarDialKnobLookAndFeel scalarLook;
    PitchDialKnobLookAndFeel pitchLook (chain);

    struct Row
    {
        DialKnobLookAndFeel& look;
        double value;
        bool dims;
    };

    const Row rows[] = { { intLook, 11, true },     { percentLook, 11, false }, { secondsLook, 1, false },
                         { clockLook, 14, false },  { channelLook, 11, false }, { scalarLook, 0, false },
                         { pitchLook, 1, false } };

    knob.setRange (0.0, 20.0, 1.0);
    knob.setEnabled (false);
    const auto cream = look.palette.colour4;
    const auto dimmed = Pixels::over (backdrop.palette.colour0, { cream.withAlpha ((juce::uint8) 0x80) });
    const juce::Rectangle<int> textArea (36, 22, 29, 17);

    for (const auto& row : rows)
    {
        row.look.dimWhenDisabled = false;
        knob.setLookAndFeel (&row.look);
        knob.setValue (row.value);
        const auto text = Pixels::brightest (backdrop.snapshot(), textArea);
        EXPECT_TRUE (Pixels::near (text, row.dims ? dimmed : cream, 8))
            << row.value << ": " << Pixels::describe (text);
    }

    knob.setEnabled (true);
    knob.setLookAndFeel (&intLook);
    EXPECT_TRUE (Pixels::near (Pixels::brightest (backdrop.snapshot(), textArea), cream, 8));
    knob.setLookAndFeel (nullptr);
}

namespace
{
// The lines of a drawn text, each without white space: a glyph drawn left of the
// one before it starts a new line.
juce::StringArray drawnLines (const DrawnText& drawn)
{
    juce::StringArray lines;
    auto left = std::numeric_limits<float>::max();

    for (const auto& glyph : drawn.glyphs)
    {
        if (glyph.character == 0)
            continue;

        if (glyph.ink.getX() < left)
            lines.add ({});

        lines.getReference (lines.size() - 1) += juce::String::charToString (glyph.character);
        left = glyph.ink.getX();
    }

    return lines;
}

// Whether every line holds whole words of the text, in order.
bool breaksBetweenWords (const juce::StringArray& lines, const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \n", "");
    words.removeEmptyStrings();
    int next = 0;

    for (const auto& line : lines)
    {
        juce::String joined;

        while (next < words.size() && joined.length() < line.length())
            joined += words[next++];

        if (joined != line)
            return false;
    }

    return next == words.size();
}
} // namespace

// Texts on several lines break between words only, and show whole, at the dial
// sizes the editors use: a word too wide for the dial is set smaller, never split.
TEST_F (DialKnobLookAndFeelTest, TextsBreakBetweenWordsOnly)
{
    ClockOptionsDialKnobLookAndFeel clockLook;
    IntDialKnobLookAndFeel everyLook, changesLook, notesLook, offsetLook, stepsLook;
    everyLook.prefix = "Every ";
    everyLook.singularSuffix = " loop";
    everyLook.pluralSuffix = " loops";
    changesLook.singularSuffix = "\nchange";
    changesLook.pluralSuffix = "\nchanges";
    changesLook.textOffsetY = -4;
    notesLook.pluralSuffix = " notes";
    offsetLook.pluralSuffix = " offset";
    stepsLook.pluralSuffix = " steps";

    struct Look
    {
        DialKnobLookAndFeel& look;
        juce::Range<double> values;
        std::function<juce::String (double)> text;
    };

    const Look looks[] = {
        { clockLook, { 0, 22 }, [] (double v) { return ClockOptionsDialKnobLookAndFeel::getText (v); } },
        { everyLook, { 1, 16 }, [&] (double v) { return everyLook.getText (v); } },
        { changesLook, { 0, 16 }, [&] (double v) { return changesLook.getText (v); } },
        { notesLook, { 0, 32 }, [&] (double v) { return notesLook.getText (v); } },
        { offsetLook, { 0, 32 }, [&] (double v) { return offsetLook.getText (v); } },
        { stepsLook, { 8, 16 }, [&] (double v) { return stepsLook.getText (v); } },
    };

    knob.setRange (-1.0, 40.0, 1.0);

    for (const auto& row : looks)
    {
        knob.setLookAndFeel (&row.look);

        for (const auto size : { 64, 80, 112 })
        {
            knob.setBounds (0, 0, size, size);

            for (auto value = row.values.getStart(); value <= row.values.getEnd(); ++value)
            {
                knob.setValue (value, juce::dontSendNotification);
                const DrawnText drawn (knob);
                const auto text = row.text (value);
                const auto lines = drawnLines (drawn);
                EXPECT_TRUE (breaksBetweenWords (lines, text))
                    << text << " on a dial of " << size << ": " << lines.joinIntoString (" / ");
                EXPECT_TRUE (drawn.isWhole()) << text << " on a dial of " << size;
                EXPECT_FALSE (drawn.isSqueezed()) << text << " on a dial of " << size;
            }
        }
    }

    knob.setLookAndFeel (&look);
}
