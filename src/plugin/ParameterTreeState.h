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

    // A parameter whose value the tree takes without an undo record: a switch of
    // the transport is no edit, and undoing an edit must not start or stop it.
    // Set up before the tree's timer first runs.
    void keepOutOfUndoHistory (const juce::String& parameterId) { unrecordedParameters.addIfNotAlreadyThere (parameterId); }

    // The framework's copy of the state, whose writing of the values into the tree
    // leaves the parameters kept out of the undo history unrecorded. Hides the
    // framework's own so that every copy made through this class does.
    juce::ValueTree copyState();

private:
    void timerCallback() override;
    void writeUnrecordedValues();

    std::atomic<PitchSequencerManager*> undoHistoryChain { nullptr };
    juce::StringArray unrecordedParameters;
};
