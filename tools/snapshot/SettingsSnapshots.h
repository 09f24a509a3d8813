#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The settings panel over the home page: MIDI output with transport syncing, MIDI
// output with playback by MIDI messages and Hold off, and a sibling with transport
// syncing.
void renderSettingsSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
