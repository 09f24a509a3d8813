#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The home page in the editor shell, for MIDI output (a chain of Step, Beat and
// Chord modules) and for a linked sibling (one Step module, four loopers playing
// forward, reverse, auto and forward, a glide of 250 ms), each on the home view and
// on the shown module's page. The scenery drifts from a fixed seed as in the shell's
// pictures. With a saved state (the host's binary state), also the home view the
// state opens on: "home-state".
void renderHomeSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render,
                          const std::optional<juce::MemoryBlock>& savedState);
