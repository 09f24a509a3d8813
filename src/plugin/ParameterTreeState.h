#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PitchSequencerManager;

// The processor's parameter value tree. The framework writes the host's changes of
// parameter values into the tree from a timer on the message thread, and with an
// undo manager each write is recorded in the undo history. The processor shares
// that history with the chain, whose main lock guards it; here the timer writes
// under that lock, once the chain is known.
class ParameterTreeState : public juce::AudioProcessorValueTreeState
{
public:
    using juce::AudioProcessorValueTreeState::AudioProcessorValueTreeState;

    // The chain whose main lock guards the undo history; until it is set the values
    // wait in the parameters.
    void setChain (PitchSequencerManager& chain) noexcept { undoHistoryChain = &chain; }

private:
    void timerCallback() override;

    std::atomic<PitchSequencerManager*> undoHistoryChain { nullptr };
};
