#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class PitchSequencerManager;

// Trees that undo records let go of, kept until the chain empties the bin on a
// thread holding none of its locks: the undo manager deletes its oldest steps
// under the main lock, and a whole chain's tree, state texts included, takes a
// while to free. Shared by the chain and its records, so that a record deleted
// after the chain (the undo manager may outlive it) still has somewhere to put
// its tree.
class ReleasedTrees
{
public:
    void add (juce::ValueTree tree);

    // Keeps a tree that undo records hold (a module's entry added or removed with
    // its record) until nothing else refers to it.
    void watch (juce::ValueTree tree);

    // The trees put in so far and the watched ones nothing else refers to any
    // more, for the caller to drop once it holds no lock.
    std::vector<juce::ValueTree> take();

private:
    juce::SpinLock lock;
    std::vector<juce::ValueTree> trees, watched;
};

// An undo record that replaces the chain's whole modules tree with another one,
// as a loaded chain does: done, it puts the other tree in place and keeps the one
// it replaced; undone or redone, it swaps them back, and the chain builds the
// modules of the tree then in place once the main lock is released. One record
// instead of one per module removed and added, so that replaying a load under the
// main lock only swaps two trees.
class ModulesTreeSwap : public juce::UndoableAction
{
public:
    ModulesTreeSwap (PitchSequencerManager& chain, juce::ValueTree replacement, std::shared_ptr<ReleasedTrees> bin);
    ~ModulesTreeSwap() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return sizeInUnits; }

private:
    PitchSequencerManager& manager;
    juce::ValueTree other;
    std::shared_ptr<ReleasedTrees> releasedTrees;
    bool done = false;
    int sizeInUnits = 0;
};
