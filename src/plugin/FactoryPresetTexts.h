#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The texts of the factory presets: one chain block per preset, in catalogue
// order, then the Kelpfold and the Saltmere settings blocks handed to a linked
// sibling. Module records are written by the engine's own record types, so each
// is a valid record of its module type.
class FactoryPresetTexts
{
public:
    static constexpr int numChainBlocks = 29;
    static constexpr int kelpfoldBlock = 29;
    static constexpr int saltmereBlock = 30;
    static constexpr int numTexts = 31;

    // All texts, built by the first call; leaves this thread's random generator
    // where it was.
    static std::array<juce::String, numTexts> build();
};
