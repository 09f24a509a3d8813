#pragma once

#include "plugin/PluginProcessor.h"

#include <vector>

// Builds a chain of module types the way the user's edits build it: choosing MIDI
// output gives one Step module, the first module's type is changed (the change
// applies at the end of the next audio block, which runBlock plays) and every
// further module is appended behind the last. Shift and MIDI modules only stand
// alone. An empty list leaves the chain MIDI output starts with.
//
// Shared by the tests and the benchmark, so that both measure the chain they name.
namespace UserChain
{
using Type = PitchSequencerManager::SequencerType;

template <typename RunBlock>
void build (LumivaneAudioProcessor& processor, const std::vector<int>& types, RunBlock&& runBlock)
{
    processor.activateMidiOutput (false);

    if (types.empty())
        return;

    auto& chain = processor.sequencerManager;

    if (types.front() != PitchSequencerManager::stepType)
    {
        chain.setSequencerType (0, (Type) types.front(), false, true);
        runBlock();
    }

    for (size_t i = 1; i < types.size(); ++i)
        chain.addSequencer ((Type) types[i], false);
}

// The types of the chain as it plays, first module first.
inline std::vector<int> typesOf (PitchSequencerManager& chain)
{
    const auto view = chain.getChainView();
    std::vector<int> types;

    for (const auto& module : view.modules)
        types.push_back ((int) module.type);

    return types;
}
} // namespace UserChain
