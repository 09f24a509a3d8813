#pragma once

#include <juce_core/juce_core.h>

// The value text of a stage lane's note-length and velocity knobs: a prefix, the
// factor as a percentage in a double's default writing (up to six significant
// digits, no trailing zeros: 1.0 reads 100, 0.015 reads 1.5) and "%".
struct StageLevelText
{
    static juce::String make (const juce::String& prefix, double factor);

    // A number as a double is written by default: "3", "-5", "12.5".
    static juce::String number (double value);
};
