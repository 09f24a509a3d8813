#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Probability, Chord, Channel and Limiter editors in the editor shell with MIDI
// output: the Probability module's page with five steps and its mini view, each
// after twelve incoming notes; the Chord and Channel editors at their defaults and
// half-way through the fade that follows a note; the Limiter with the range 40..96.
void renderUtilityEditorSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
