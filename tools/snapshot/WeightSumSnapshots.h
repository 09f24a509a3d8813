#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Weight and Sum editors in the editor shell with MIDI output, each on the home
// view, on its module page and on the page with the stage lane open: a Weight module
// with four weighted stages, lane 0 on the second; a Sum module of five stages with
// the second and fourth on.
void renderWeightSumSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
