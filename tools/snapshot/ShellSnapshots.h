#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor window as it opens: the start page over the drifting scenery, and the
// home page for MIDI output. The scenery has drifted for a minute of ticks from a
// fixed seed, so every run draws the same clouds and blots. renderWindow draws a
// window at the scale it was opened at.
void renderShellSnapshots (double scale, const std::function<void (juce::Component&, const juce::String&, double)>& renderWindow);
