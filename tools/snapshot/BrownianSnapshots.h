#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Brownian editor in the editor shell with MIDI output, after a seeded walk of
// fourteen steps: its module page (root C, octave 1, cascading) and its mini view.
void renderBrownianSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
