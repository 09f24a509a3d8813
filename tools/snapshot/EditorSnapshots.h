#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The module editors in the editor shell: the Step editor on the home view and its
// page for MIDI output (a stage switched off, four stage lengths set) and its page
// in looper-position mode with a sibling; the Shift and MIDI editors with three and
// seven loopers, the MIDI editor with a note just played.
void renderEditorSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
