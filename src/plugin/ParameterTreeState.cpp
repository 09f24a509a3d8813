#include "plugin/ParameterTreeState.h"

#include "chain/PitchSequencerManager.h"

void ParameterTreeState::timerCallback()
{
    // The framework's own callback cannot be wrapped: copying the state writes the
    // changed values into the tree just as it does, at the timer's fixed rate.
    if (auto* chain = undoHistoryChain.load())
        chain->withUndoHistory ([this] { copyState(); });
}
