#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_core/juce_core.h>

// The text of a stage pitch slider (Step, Morph, Weight and Brownian editors): a
// signed interval, the name of the note the module plays, or a scale degree, as
// the destination and the module's role and unit say.
struct StagePitchText
{
    // showNoteNames: the module generates; showScaleDegrees: it transposes by
    // scale tones. A sibling destination ignores both and shows the value
    // quantised to the scale, signed after the unquantised value.
    static juce::String make (double value, UiCommon::ClientType destination, bool showNoteNames, bool showScaleDegrees,
                              const PitchSequencerManager::PitchSettings& settings);

};
