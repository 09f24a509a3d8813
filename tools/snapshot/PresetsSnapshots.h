#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The presets browser over the home page: the Stock tab with MIDI output, the User
// tab with a preset picked for Saltmere, and the name entry; and the assignable
// parameters sheet with two slots bound.
void renderPresetsSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
