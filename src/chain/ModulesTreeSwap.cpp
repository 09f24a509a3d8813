#include "chain/ModulesTreeSwap.h"

#include "chain/PitchSequencerManager.h"

#include <algorithm>
#include <iterator>

void ReleasedTrees::add (juce::ValueTree tree)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    trees.push_back (std::move (tree));
}

void ReleasedTrees::watch (juce::ValueTree tree)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    watched.push_back (std::move (tree));
}

std::vector<juce::ValueTree> ReleasedTrees::take()
{
    std::vector<juce::ValueTree> taken, looked;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        taken.swap (trees);
        looked.swap (watched);
    }

    // A tree only this list refers to can be reached by no one else: no reference
    // to it can come back meanwhile.
    const auto unreferenced = std::stable_partition (looked.begin(), looked.end(),
                                                     [] (const juce::ValueTree& tree) { return tree.getReferenceCount() > 1; });
    std::move (unreferenced, looked.end(), std::back_inserter (taken));
    looked.erase (unreferenced, looked.end());

    const juce::SpinLock::ScopedLockType sl (lock);
    watched.insert (watched.begin(), std::make_move_iterator (looked.begin()), std::make_move_iterator (looked.end()));
    return taken;
}

ModulesTreeSwap::ModulesTreeSwap (PitchSequencerManager& chain, juce::ValueTree replacement, std::shared_ptr<ReleasedTrees> bin)
    : manager (chain), other (std::move (replacement)), releasedTrees (std::move (bin))
{
}

ModulesTreeSwap::~ModulesTreeSwap()
{
    if (releasedTrees != nullptr && other.isValid())
        releasedTrees->add (std::move (other));
}

bool ModulesTreeSwap::perform()
{
    // The first time, the chain's modules are already those of the tree put in place.
    const auto firstTime = ! done;
    const auto added = other.getNumChildren();
    manager.swapModulesTree (other, ! firstTime);

    // Weighed once, as the records of each module removed and added would be: the
    // undo manager adds and subtracts the same size.
    if (firstTime)
        sizeInUnits = 32 * (added + other.getNumChildren() + 1);

    done = true;
    return true;
}

bool ModulesTreeSwap::undo()
{
    manager.swapModulesTree (other, true);
    return true;
}
