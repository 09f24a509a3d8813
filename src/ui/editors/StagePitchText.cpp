/*
 * Turns a stage's pitch value into text, trying the cases in order: a destination other than MIDI
 * output, then scale degrees, then note names, then a plain signed number. The first that applies
 * wins, so scale degrees override note names.
 */
#include "ui/editors/StagePitchText.h"

#include "common/VireonCommon.h"
#include "engine/MidiModule.h"

#include <cmath>

juce::String StagePitchText::make (double value, UiCommon::ClientType destination, bool showNoteNames, bool showScaleDegrees,
                                   const PitchSequencerManager::PitchSettings& settings)
{
    if (destination != UiCommon::midiOutput)
    {
        const auto quantised = VireonCommon::quantizeNote (value, settings.quantizerPitches);
        return value > 0.0 ? "+" + juce::String (quantised) : juce::String (quantised);
    }

    if (showScaleDegrees)
        return VireonCommon::getScalarToneName ((int) value, false);

    if (showNoteNames)
    {
        const auto base = settings.rootNote + MidiModule::getOctaveTerm (settings.octave);
        // The sounding note is quantised, not the bare interval: with base 60 and value 3, a scale
        // that moves 63 to 64 gives the name of 64 and "(+4)".
        const auto played = VireonCommon::quantizeNote (value + base, settings.quantizerPitches);
        const auto offset = played - base;
        const auto name = VireonCommon::midiNoteToName (played);

        if (offset == 0)
            return name;

        return name + " (" + (offset > 0 ? "+" : "") + juce::String (offset) + ")";
    }

    // A stage value is whole; anything else is written as it is.
    const auto text = value == std::floor (value) && std::abs (value) < 1.0e15 ? juce::String ((juce::int64) value)
                                                                               : juce::String (value);
    return value > 0.0 ? "+" + text : text;
}
