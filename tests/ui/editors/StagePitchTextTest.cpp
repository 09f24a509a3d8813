/*
 * Checks, from one table, the text shown for a stage's pitch value. Each row gives the value, the
 * destination, the two unit flags and a scale, and the expected text shows which reading applies:
 * a note name, a signed interval or a scale degree.
 */
#include "ui/editors/StagePitchText.h"

#include <gtest/gtest.h>

TEST (StagePitchTextTest, ReadsAsIntervalNoteOrDegreeByDestinationRoleAndUnit)
{
    // With MIDI note names, the second number moves the printed octave: a value of 0 reads C3
    // here, where it is 3, and C0 with the major settings, where it is 0.
    const PitchSequencerManager::PitchSettings everyClass { 0, 3, ScaleOption::scaleCustom, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } };
    const PitchSequencerManager::PitchSettings major { 0, 0, ScaleOption::scaleCustom, { 0, 2, 4, 5, 7, 9, 11 } };
    const PitchSequencerManager::PitchSettings fifths { 0, -1, ScaleOption::scaleCustom, { 0, 7 } };

    struct Case
    {
        double value;
        UiCommon::ClientType destination;
        bool noteNames, degrees;
        // Held by reference, so the settings have to outlive the table.
        const PitchSequencerManager::PitchSettings& settings;
        const char* text;
    };

    const auto midi = UiCommon::midiOutput;
    const Case cases[] {
        // Generating: the note played, with the offset the scale left.
        { 3, midi, true, false, everyClass, "D#3 (+3)" },
        { -3, midi, true, false, everyClass, "A2 (-3)" },
        { 0, midi, true, false, everyClass, "C3" },
        { 0, midi, true, false, major, "C0" },
        { 1, midi, true, false, major, "C0" },
        { 2, midi, true, false, major, "D0 (+2)" },
        // A sibling: quantised, signed after the value as given.
        { 2, UiCommon::saltmere, true, false, fifths, "+0" },
        { 0, UiCommon::saltmere, false, false, fifths, "0" },
        { -2, UiCommon::kelpfold, false, true, fifths, "-5" },
        { -4, UiCommon::kelpfold, false, true, fifths, "-5" },
        { 5, UiCommon::saltmere, false, false, fifths, "+7" },
        // Transposing by scale tones.
        { 0, midi, false, true, major, "Root" },
        { -7, midi, false, true, major, "-Octave" },
        { 2, midi, false, true, major, "+3rd" },
        { 16, midi, false, true, major, "Out of range" },
        // Semitones, or branching: the value as it is.
        { 7, midi, false, false, major, "+7" },
        { 0, midi, false, false, major, "0" },
        { -5, midi, false, false, major, "-5" },
    };

    // The row's inputs are streamed into the message, since a failure in a loop would otherwise
    // not say which row it came from.
    for (const auto& c : cases)
        EXPECT_EQ (StagePitchText::make (c.value, c.destination, c.noteNames, c.degrees, c.settings), juce::String (c.text))
            << c.value << " to " << c.destination << " names " << c.noteNames << " degrees " << c.degrees;
}
