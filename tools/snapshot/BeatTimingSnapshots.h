#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Beat and Timing editors in the editor shell: the Beat page with a Euclidean
// rhythm, a morphing one with locked stages and a playing stage, its note-length
// lane and its view on the home page; the Timing page in each mode (a delayed note
// flashing in humanize, nine custom steps) and its view on the home page.
void renderBeatTimingSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
