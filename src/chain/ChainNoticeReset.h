#pragma once

#include <juce_data_structures/juce_data_structures.h>

class PitchSequencerManager;

// An undo record that forgets the chain's pending removal, insertion and move
// notices whenever it is done, undone or redone. A chain load records one at each
// end: replaying the load replaces the whole chain, and the bindings it restores
// in the same step already belong to the chain it leaves behind, so notices about
// the modules it removes and adds must not move or clear them.
class ChainNoticeReset : public juce::UndoableAction
{
public:
    explicit ChainNoticeReset (PitchSequencerManager& chain) : manager (chain) {}

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    PitchSequencerManager& manager;
};
