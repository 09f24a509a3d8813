/*
 * Runs tables of values and expected texts through the getText functions of the knob looks,
 * without creating a knob or drawing anything. Whole-number texts truncate toward zero instead of
 * rounding, which is what many of the fractional rows are there to hold. Within a test the look or
 * settings object is reused, so a setting changed midway applies to every check after it.
 */
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"

#include <gtest/gtest.h>

#include <limits>

// The dials' and the roller's texts, as pure functions of the value and the look's
// settings.
namespace
{
struct Row
{
    double value;
    const char* text;
};

// A juce::String made from a plain char pointer expects ASCII, so texts with a plus-minus sign
// have to be passed as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (DialKnobTextsTest, IntTakesTheSingularSuffixForOneOnly)
{
    IntDialKnobLookAndFeel look;
    look.prefix = "x";
    look.singularSuffix = " step";
    look.pluralSuffix = " steps";

    // The suffix follows the truncated number, not the value: 1.9 becomes 1 and takes the
    // singular, while 0.99 becomes 0 and takes the plural.
    const Row rows[] = { { 1, "x1 step" }, { 1.9, "x1 step" }, { 0, "x0 steps" }, { 2, "x2 steps" },
                         { -1, "x-1 steps" }, { -1.5, "x-1 steps" }, { 0.99, "x0 steps" } };

    for (const auto& row : rows)
        EXPECT_EQ (look.getText (row.value), utf8 (row.text)) << row.value;

    // Values beyond int or not a number still give a number.
    EXPECT_EQ (look.getText (1.0e12), "x2147483647 steps");
    // Converting an out-of-range or NaN double straight to int is undefined in C++, so these
    // checks hold the results to the int maximum and to zero.
    EXPECT_EQ (look.getText (std::numeric_limits<double>::quiet_NaN()), "x0 steps");
}

TEST (DialKnobTextsTest, PercentHasOneDecimalPlaceBelowNearlyOneButNotForZero)
{
    PercentDialKnobLookAndFeel look;
    // The decimal place ends somewhere between 0.998 and 0.9995: the first rounds to 1.0, the
    // second is past the limit and truncates to 0. Negative values lie below the limit, so -3
    // keeps its decimal, but zero of either sign does not.
    const Row rows[] = { { 0.5, "0.5%" }, { 0, "0%" }, { -0.0, "0%" }, { 0.9995, "0%" }, { 0.998, "1.0%" },
                         { 99.9, "99%" }, { -3, "-3.0%" }, { 1, "1%" }, { 50.5, "50%" } };

    for (const auto& row : rows)
        EXPECT_EQ (look.getText (row.value), utf8 (row.text)) << row.value;

    look.suffix = " wet";
    EXPECT_EQ (look.getText (25), "25% wet");
}

TEST (DialKnobTextsTest, SecondsAreMillisecondsBelowOneSecond)
{
    SecondsDialKnobLookAndFeel look;
    // Below 1 the value is multiplied by 1000 and shows a decimal only if it needs one: 0.25 gives
    // 250ms, 0.0125 gives 12.5ms.
    const Row oneDecimal[] = { { 0.25, "250ms" }, { 0, "0ms" }, { 0.0125, "12.5ms" }, { 1, "1.0s" }, { 2.5, "2.5s" } };

    for (const auto& row : oneDecimal)
        EXPECT_EQ (look.getText (row.value), utf8 (row.text)) << row.value;

    look.decimalPlaces = 2;
    // The setting pads seconds only; 0.5 still reads 500ms.
    const Row twoDecimals[] = { { 1, "1.00s" }, { 2.5, "2.50s" }, { 0.5, "500ms" } };

    for (const auto& row : twoDecimals)
        EXPECT_EQ (look.getText (row.value), utf8 (row.text)) << row.value;
}

TEST (DialKnobTextsTest, ClockOptionsNameTheNoteValueOrDashes)
{
    // The value truncates to an index, so 8.7 picks entry 8 and not 9. Index 22 still has a name,
    // and the values just outside the range, -1 and 23, give dashes.
    const Row rows[] = { { 0, "64th" },   { 3, "16th" },     { 8.7, "Quarter T" }, { 9, "Quarter" },
                         { 15, "Whole D" }, { 22, "16 bars" }, { 23, "--" },         { -1, "--" } };

    for (const auto& row : rows)
        EXPECT_EQ (ClockOptionsDialKnobLookAndFeel::getText (row.value), utf8 (row.text)) << row.value;
}

TEST (DialKnobTextsTest, MidiChannelZeroIsAllOrOff)
{
    MidiChannelDialKnobLookAndFeel look;
    EXPECT_EQ (look.getText (0), "All");
    EXPECT_EQ (look.getText (16), "16");
    EXPECT_EQ (look.getText (1.5), "1");

    look.zeroMeansAll = false;
    EXPECT_EQ (look.getText (0), "Off");
    EXPECT_EQ (look.getText (16), "16");
}

TEST (DialKnobTextsTest, ScalarNamesDegreesWithTheirSign)
{
    ScalarDialKnobLookAndFeel look;
    // Names count the root as the first degree, so two steps away is a 3rd and seven is the
    // octave.
    const Row rows[] = { { 0, "Root" }, { 7, "+Octave" }, { -2, "-3rd" }, { 16, "Out of range" } };

    for (const auto& row : rows)
        EXPECT_EQ (look.getText (row.value), utf8 (row.text)) << row.value;

    look.zeroText = "Same";
    EXPECT_EQ (look.getText (0), "Same");

    look.shortNames = true;
    EXPECT_EQ (look.getText (-7), "-Oct");
    EXPECT_EQ (look.getText (15), "+2 Oct");
    EXPECT_EQ (look.getText (2), "+3rd");
}

TEST (DialKnobTextsTest, PitchByDisplayMode)
{
    PitchSequencerManager::PitchSettings settings;
    settings.rootNote = 0;
    settings.quantizerPitches = { 0, 2, 4, 5, 7, 9, 11 };

    struct PitchRow
    {
        double value;
        int mode, octave;
        const char* text;
    };

    // Mode 0 shows the truncated offset and mode 1 the quantised one; modes 2 and 3 do the same
    // with note names. Mode 4 places the note by the octave setting, and 5 and -1 give an empty
    // text. On a tie the earlier entry wins: 6 lies between 5 and 7 and becomes 5.
    const PitchRow rows[] = {
        { 0, 0, 0, "\xc2\xb1" "0" },
        { 5, 0, 0, "+5" },
        { -5, 0, 0, "-5" },
        { 5.9, 0, 0, "+5" },
        { 1, 1, 0, "\xc2\xb1" "0" }, // quantised to C, the entry met first
        { 6, 1, 0, "+5" },
        { 0, 1, 0, "\xc2\xb1" "0" },
        { 60, 2, 0, "C3" },
        { 61, 2, 0, "C#3" },
        { 61, 3, 0, "C3" },
        { 0, 4, -1, "C-1" }, // note 0
        { 0, 4, 0, "C0" },   // note 24: two octaves above octave -1
        { 0, 4, 1, "C1" },   // note 36
        { 1, 4, 0, "C0" },   // note 25, quantised
        { 0, 5, 0, "" },
        { 0, -1, 0, "" },
    };

    for (const auto& row : rows)
    {
        // The rows share one settings object, so the octave is written each time to keep a row
        // from inheriting the one before.
        settings.octave = row.octave;
        EXPECT_EQ (PitchDialKnobLookAndFeel::getText (row.value, row.mode, settings), utf8 (row.text))
            << row.value << " in mode " << row.mode << " at octave " << row.octave;
    }

    // The played note follows the root too.
    settings.rootNote = 2;
    // The list runs in scale order from the root, so its last entry wraps round to 1 and the
    // values do not ascend.
    settings.quantizerPitches = { 2, 4, 6, 7, 9, 11, 1 };
    settings.octave = 0;
    EXPECT_EQ (PitchDialKnobLookAndFeel::getText (0, 4, settings), "D0");
}

TEST (DialKnobTextsTest, RollerShowsTheShortestNumber)
{
    RollerKnobLookAndFeel look;
    // These fractions are exact in binary, so the cast to float cannot add stray digits to the
    // text.
    const Row rows[] = { { 3, "3" }, { 0.25, "0.25" }, { 0.5, "0.5" }, { 12.25, "12.25" }, { -2, "-2" } };

    for (const auto& row : rows)
        EXPECT_EQ (look.getText ((float) row.value), utf8 (row.text)) << row.value;

    look.showPercentSign = true;
    EXPECT_EQ (look.getText (3.0f), "3%");
}
