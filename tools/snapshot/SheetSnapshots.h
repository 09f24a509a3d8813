#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The chain and looper sheets over the home page: the rearranging sheet with three
// modules while a row is dragged onto the lower half of the last, the looper
// directions with three and with seven loopers, and the glide popover.
void renderSheetSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
