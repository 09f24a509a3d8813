#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor shell as it opens: the start page over the drifting scenery, and the
// home page for MIDI output. The scenery has drifted for a minute of ticks from a
// fixed seed, so every run draws the same clouds and blots.
void renderShellSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
