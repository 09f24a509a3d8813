#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The start page in each of its states (no, one and four clients, an outdated
// client, the lost link, the reconnect overlay, the installer download's states),
// each drawn over a plain stand-in for the shell's sky and bottom bar.
void renderSplashSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
