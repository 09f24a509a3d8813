#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The scale page in its two modes, generic MIDI (eight scales and a root) and a
// linked sibling (four scales), opened from a header control over the editor's
// plain background, as the home page opens it.
void renderScaleSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
