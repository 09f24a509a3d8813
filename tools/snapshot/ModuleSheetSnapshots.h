#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The module sheets over the home page: the module type picker for MIDI output
// (appending) and for a sibling (changing its module), the role popover of a Step
// module in each of its three roles and of a Beat module, and the progression
// popover of a module advancing on time and of one advancing on incoming notes.
void renderModuleSheetSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
