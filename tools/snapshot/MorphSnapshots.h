#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Morph editor in the editor shell: on the home view and on its page for MIDI
// output with eight and with sixteen stages (some locked, one switched off), its
// stage lane, and its page in looper-position mode with a sibling.
void renderMorphSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
