#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every drop-down menu of the editor open over the editor shell, as a click on its
// box opens it: the scale page's scale, the Timing, Beat, Limiter and Channel pages'
// boxes, the role sheet's gate length and rearrange boxes, the progression sheet's
// advance box and the assignable parameters sheet's first box ("menu-...").
void renderMenuSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render);
