#include "support/AllocationCounter.h"
#include "support/ChainFixture.h"

#include <atomic>
#include <thread>

namespace
{
using juce::MidiMessage;

struct ChainEditingTest : ChainFixture
{
    juce::String lastStepName() { return undoManager.getUndoDescription(); }

    void undo()
    {
        manager.withUndoHistory ([this] { undoManager.undo(); });
    }

    void redo()
    {
        manager.withUndoHistory ([this] { undoManager.redo(); });
    }

    // One block with a buffer of its own, sized ahead: the allocations the chain
    // makes in it.
    std::size_t allocationsInOneBlock()
    {
        quietBlock.ensureSize (4096);
        quietBlock.clear();
        std::size_t allocations = 0;

        // On a thread of its own, as a host's audio thread.
        std::thread audio ([this, &allocations]
        {
            AllocationCounter counter;
            manager.processBlock (quietBlock, 512, true);
            allocations = counter.count();
        });

        audio.join();
        return allocations;
    }

    juce::MidiBuffer quietBlock;

    std::vector<int> treeIds()
    {
        std::vector<int> ids;
        for (const auto& child : manager.modulesTree)
            ids.push_back ((int) child[PitchSequencerManager::moduleIdProperty]);
        return ids;
    }

    juce::var treeData (int index)
    {
        return manager.modulesTree.getChild (index)[PitchSequencerManager::moduleDataProperty];
    }

    std::vector<int> moduleIds()
    {
        std::vector<int> ids;
        for (int i = 0; i < manager.getNumModules(); ++i)
            ids.push_back (manager.getModuleId (i));
        return ids;
    }
};

// A second chain beside the test's own, to compare with.
struct TwinChain : ChainEditingTest
{
    void TestBody() override {}
};
} // namespace

TEST_F (ChainEditingTest, AppendIsOneStepAndGivesTheModuleItsRole)
{
    manager.addSequencer (PitchSequencerManager::stepType, false);
    ASSERT_EQ (manager.getNumModules(), 2);
    EXPECT_EQ (lastStepName(), "add module");
    EXPECT_EQ (manager.getModule (0)->moduleType, MidiModule::generate);
    EXPECT_EQ (manager.getModule (1)->moduleType, MidiModule::modify);
    EXPECT_EQ (manager.modulesTree.getNumChildren(), 2);
    EXPECT_EQ ((int) manager.modulesTree.getChild (1)[PitchSequencerManager::moduleIdProperty], manager.getModuleId (1));

    // Types outside the range change nothing.
    manager.addSequencer ((PitchSequencerManager::SequencerType) 14, false);
    manager.addSequencer (PitchSequencerManager::noModule, false);
    EXPECT_EQ (manager.getNumModules(), 2);
}

TEST_F (ChainEditingTest, AppendedRegularModuleCatchesUpWithTheChain)
{
    manager.transportPositionMoved (0.0, 2.0); // one second at 120 bpm
    ASSERT_EQ (manager.getChainPosition(), 48000);
    manager.addSequencer (PitchSequencerManager::stepType, true);
    EXPECT_EQ (stepAt (1).data.position[0], 2);
    EXPECT_DOUBLE_EQ (stepAt (1).stepAccumulator, 48000.0);
}

TEST_F (ChainEditingTest, AppendedRegularModulesKeepUpWithTheBlocksPlayedWhileTheyWereMadeReady)
{
    // Blocks run on another thread while modules are added: each added module is
    // made ready for the chain's position at one moment and put in place at a later
    // one, and must have moved on by every sample played in between.
    manager.playSequence (false);
    std::atomic<bool> adding { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([this, &adding, &blocks]
    {
        juce::MidiBuffer block;

        while (adding)
        {
            block.clear();
            manager.processBlock (block, 32, true);
            ++blocks;
        }
    });

    for (int i = 0; i < 24; ++i)
    {
        // Each add starts once the blocks have moved on since the one before.
        for (const auto seen = blocks.load(); blocks.load() == seen;)
            std::this_thread::yield();

        manager.addSequencer (PitchSequencerManager::stepType, true);
    }

    adding = false;
    audio.join();
    ASSERT_EQ (manager.getNumModules(), 25);
    const auto position = (double) manager.getChainPosition();

    for (int i = 1; i < manager.getNumModules(); ++i)
        EXPECT_DOUBLE_EQ (stepAt (i).stepAccumulator, position) << "module " << i;
}

TEST_F (ChainEditingTest, InsertWaitsForTheNextBlockAndPausesThePlayingChain)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.addSequencer (PitchSequencerManager::stepType, true);
    stepAt (2).setModuleType (MidiModule::add, false, true);
    manager.playSequence (false);

    manager.insertSequencer (2, PitchSequencerManager::stepType, std::nullopt, std::nullopt, false);
    EXPECT_EQ (manager.getNumModules(), 3);
    EXPECT_FALSE (manager.isPlaying());

    run (512, 512);
    ASSERT_EQ (manager.getNumModules(), 4);
    EXPECT_EQ (lastStepName(), "module insert");
    EXPECT_EQ (manager.getModule (2)->moduleType, MidiModule::modify); // took the add role, as modify
    EXPECT_EQ (manager.getModule (3)->moduleType, MidiModule::add);
    EXPECT_TRUE (manager.isPlaying());
    EXPECT_TRUE (manager.insertNotice.load());
    EXPECT_TRUE (manager.chainEditNotice.load());

    // An insert whose index is gone by then is dropped, yet the chain resumes.
    manager.insertSequencer (3, PitchSequencerManager::stepType, std::nullopt, std::nullopt, false);
    manager.clearSequencers();
    run (512, 512);
    EXPECT_TRUE ((manager.getNumModules() == 0));
    EXPECT_TRUE (manager.isPlaying());
}

// A view holds the module list while it builds its editors (another thread here,
// until the block is over): a block with an insert, a move and a type change
// queued does not wait for it, and the edits land in the first block after.
TEST_F (ChainEditingTest, QueuedEditsWaitForABlockThatFindsTheModuleListFree)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.insertSequencer (1, PitchSequencerManager::chordType, std::nullopt, std::nullopt, false);
    manager.rearrangeSequencers (0, 1, false);
    manager.setSequencerType (0, PitchSequencerManager::channelType, false, true);

    std::atomic<bool> held { false }, blockDone { false }, gaveUp { false };
    std::thread view ([&]
    {
        manager.withModuleList ([&]
        {
            held = true;
            const auto until = juce::Time::getMillisecondCounter() + 10000;

            while (! blockDone && juce::Time::getMillisecondCounter() < until)
                std::this_thread::yield();

            gaveUp = ! blockDone;
        });
    });

    while (! held)
        std::this_thread::yield();

    run (512, 512);
    blockDone = true;
    view.join();

    // The block ended while the view still held the list, with the edits left.
    EXPECT_FALSE (gaveUp.load());
    EXPECT_EQ (manager.getNumModules(), 2);

    // The inserted module stays before the one it was inserted before, where its
    // entry went in the tree when it was asked for.
    run (512, 512);
    ASSERT_EQ (manager.getNumModules(), 3);
    EXPECT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    EXPECT_EQ (manager.getModuleType (1), PitchSequencerManager::stepType);
    EXPECT_EQ (manager.getModuleType (2), PitchSequencerManager::channelType);
}

// No audio device, or a host that stopped calling the plug-in: no block comes, and
// the message loop makes the queued edits itself, as a block would have, the
// playing chain resuming after them.
TEST_F (ChainEditingTest, QueuedEditsLandWithoutABlockWhenNoneComes)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.playSequence (false);
    run (512, 512);

    manager.insertSequencer (1, PitchSequencerManager::chordType, std::nullopt, std::nullopt, false);
    manager.rearrangeSequencers (0, 1, false);
    manager.setSequencerType (0, PitchSequencerManager::channelType, false, true);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return manager.getNumModules() == 3; }));
    EXPECT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    EXPECT_EQ (manager.getModuleType (1), PitchSequencerManager::stepType);
    EXPECT_EQ (manager.getModuleType (2), PitchSequencerManager::channelType);
    EXPECT_EQ (treeIds(), moduleIds());
    EXPECT_TRUE (manager.isPlaying());
    EXPECT_TRUE (manager.typeChangeNotice.load());
    EXPECT_TRUE (manager.insertNotice.load());
    EXPECT_TRUE (manager.rearrangeListNotice.load());
}

TEST_F (ChainEditingTest, MovesAreRecordedWhenAskedAndTheBlockPutsTheChainInTheTreesOrder)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.addSequencer (PitchSequencerManager::stepType, true);
    const auto before = moduleIds();
    allocationsInOneBlock();

    // Each move is an undo step at once, in the tree; the chain waits for the block,
    // which makes both, one after the other.
    manager.rearrangeSequencers (0, 2, false);
    EXPECT_EQ (lastStepName(), "rearrange");
    manager.rearrangeSequencers (2, 1, false);
    EXPECT_EQ (moduleIds(), before);
    const std::vector<int> moved { before[1], before[0], before[2] };
    EXPECT_EQ (treeIds(), moved);

    EXPECT_EQ (allocationsInOneBlock(), 0u);
    EXPECT_EQ (moduleIds(), moved);
    EXPECT_TRUE (manager.chainEditNotice.load());

    undo();
    run (512, 512);
    EXPECT_EQ (moduleIds(), (std::vector<int> { before[1], before[2], before[0] }));
    EXPECT_EQ (treeIds(), moduleIds());

    // A module deleted while a move waits leaves the chain and the tree together.
    manager.rearrangeSequencers (0, 2, false);
    manager.deleteSequencer (0); // the chain's first, not the tree's
    run (512, 512);
    EXPECT_EQ (moduleIds(), (std::vector<int> { before[2], before[0] }));
    EXPECT_EQ (treeIds(), moduleIds());

    // A move outside the chain is refused at once.
    manager.chainEditNotice = false;
    manager.rearrangeSequencers (0, 5, false);
    run (512, 512);
    EXPECT_FALSE (manager.chainEditNotice.load());
}

TEST_F (ChainEditingTest, DeleteNeedsTwoModulesAndEndsTheDeletedModulesNotes)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    stepAt (1).setModuleType (MidiModule::generate, false, true);
    stepAt (1).data.stages[0].pitch = 7;
    manager.playSequence (false);
    run (512, 512);
    ASSERT_EQ (stepAt (1).generatedNotes.size(), 1);

    manager.deleteSequencer (1);
    EXPECT_EQ (manager.getNumModules(), 1);
    EXPECT_EQ (lastStepName(), "delete module");
    EXPECT_TRUE (manager.chainEditNotice.load());

    // The removed module's sounding note ends in the next block.
    const auto output = run (512, 512);
    const auto ended = std::count_if (output.begin(), output.end(), [] (const TimedEvent& e)
                                      { return e.isNoteOff() && e.message.getNoteNumber() == 79; });
    EXPECT_EQ (ended, 1);

    manager.deleteSequencer (0);
    EXPECT_EQ (manager.getNumModules(), 1);
}

// An undone delete puts the module back at the next block; a redo before that
// block takes it out of the tree again, and the chain must not then take it in
// (while a host bypasses the plug-in, or no block runs, the edits pile up so).
TEST_F (ChainEditingTest, ADeleteUndoneAndRedoneBeforeTheBlockLeavesTheChainAsItsTree)
{
    const struct
    {
        const char* name;
        int undos, redos;
    } cases[] = {
        { "undone and redone", 1, 1 },
        { "undone, redone and undone", 2, 1 },
        { "undone twice and redone twice", 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        manager.clearSequencers();
        manager.modulesTree.removeAllChildren (nullptr);
        undoManager.clearUndoHistory();
        manager.addSequencer (PitchSequencerManager::stepType, false);
        manager.addSequencer (PitchSequencerManager::chordType, false);
        manager.addSequencer (PitchSequencerManager::probabilityType, false);
        run (512, 512);
        ASSERT_EQ (treeIds(), moduleIds());

        manager.deleteSequencer (1);

        for (int i = 0; i < juce::jmax (c.undos, c.redos); ++i)
        {
            if (i < c.undos)
                undo();

            if (i < c.redos)
                redo();
        }

        run (512, 512);
        EXPECT_EQ (moduleIds(), treeIds());
    }
}

TEST_F (ChainEditingTest, ClearingEndsEverySoundingNote)
{
    manager.playSequence (false);
    run (512, 512);
    ASSERT_EQ (stepAt (0).generatedNotes.size(), 1);

    manager.clearSequencers();
    const auto output = run (512, 512);
    ASSERT_EQ (output.size(), 1u);
    EXPECT_TRUE (output[0].isNoteOff());
    EXPECT_EQ (output[0].message.getNoteNumber(), 72);
}

TEST_F (ChainEditingTest, ModuleEditsBecomeNamedStepsAndUndoLoadsTheState)
{
    auto& step = stepAt (0);
    step.setSequenceValue (3, 14, false);
    pumpMessagesUntil ([&] { return lastStepName() == "Step pitch #4"; });
    EXPECT_EQ (lastStepName(), "Step pitch #4");

    step.declareStateChanged ("");
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 0); // unchanged state: no record

    step.data.stages[0].pitch = 5;
    step.declareStateChanged ("");
    EXPECT_EQ (lastStepName(), "module config");

    manager.sendModulePending = false;
    undo();
    EXPECT_EQ (stepAt (0).data.stages[0].pitch, 0);
    EXPECT_TRUE (manager.sendModulePending.load());
    redo();
    EXPECT_EQ (stepAt (0).data.stages[0].pitch, 5);

    // An id that no child carries changes nothing.
    const auto steps = undoManager.getNumActionsInCurrentTransaction();
    manager.updateModuleState (-5, "<MODULE/>", "x", false);
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), steps);
}

TEST_F (ChainEditingTest, UndoAndRedoOfEverySequenceGiveBackTheChainXml)
{
    std::vector<juce::String> snapshots { chainXml() };

    const auto settle = [this] { run (512, 512); };

    manager.addSequencer (PitchSequencerManager::stepType, false);
    snapshots.push_back (chainXml());

    stepAt (1).setSequenceValue (0, 9, false);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return lastStepName() == "Step pitch #1"; }));
    snapshots.push_back (chainXml());

    manager.insertSequencer (1, PitchSequencerManager::stepType, std::nullopt, std::nullopt, false);
    settle();
    snapshots.push_back (chainXml());

    manager.rearrangeSequencers (2, 0, false);
    settle();
    snapshots.push_back (chainXml());

    manager.deleteSequencer (1);
    settle();
    snapshots.push_back (chainXml());

    manager.setRootNote (2);
    snapshots.push_back (chainXml());

    for (auto i = (int) snapshots.size() - 1; i > 0; --i)
    {
        undo();
        settle();
        EXPECT_EQ (chainXml(), snapshots[(size_t) i - 1]) << "after undoing to " << i - 1;
    }

    for (size_t i = 1; i < snapshots.size(); ++i)
    {
        redo();
        settle();
        EXPECT_EQ (chainXml(), snapshots[i]) << "after redoing to " << i;
    }
}

TEST_F (ChainEditingTest, TypeChangesWaitForTheBlockAndCarryTheSharedSettings)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    auto& step = stepAt (1);
    step.setModuleType (MidiModule::add, false, true);
    auto generate = step.generateMode;
    generate.velocity = 0.3;
    step.setGenerateMode (generate, false);
    step.setModifyMode (MidiModule::semitones, false, true);

    manager.setSequencerType (1, PitchSequencerManager::weightType, false, true);
    EXPECT_EQ (manager.getModuleType (1), PitchSequencerManager::stepType);

    run (512, 512);
    ASSERT_EQ (manager.getModuleType (1), PitchSequencerManager::weightType);
    auto& weight = *manager.getModule (1);
    EXPECT_EQ (undoManager.getUndoDescription(), "change module type");
    EXPECT_DOUBLE_EQ (weight.generateMode.velocity, 0.3);
    EXPECT_EQ (weight.modifyMode, MidiModule::semitones);
    EXPECT_EQ (weight.moduleType, weight.getAcceptedModuleTypes().contains (MidiModule::add) ? MidiModule::add : MidiModule::modify);
    EXPECT_TRUE (manager.typeChangeNotice.load());
    EXPECT_TRUE (manager.chainEditNotice.load());
}

// A queued type change is made ready, recorded and written into the tree by the
// thread that asks; the block only swaps the module in, and the result is the
// same as a change made at once.
TEST_F (ChainEditingTest, ATypeChangeIsRecordedWhenAskedAndTheBlockOnlySwapsItIn)
{
    const auto setUp = [] (ChainEditingTest& chain)
    {
        chain.manager.addSequencer (PitchSequencerManager::beatType, true);
        chain.manager.addSequencer (PitchSequencerManager::stepType, true);
        auto& step = chain.stepAt (2);
        step.setModuleType (MidiModule::add, false, true);
        auto generate = step.generateMode;
        generate.velocity = 0.3;
        step.setGenerateMode (generate, false);
        step.setModifyMode (MidiModule::semitones, false, true);
        chain.manager.playSequence (false);
        chain.allocationsInOneBlock();
    };

    setUp (*this);
    const auto id = manager.getModuleId (2);
    manager.setSequencerType (2, PitchSequencerManager::weightType, false, true);
    EXPECT_EQ (lastStepName(), "change module type");
    EXPECT_EQ ((int) treeData (2)[0], (int) PitchSequencerManager::weightType);
    EXPECT_EQ (manager.getModuleType (2), PitchSequencerManager::stepType);

    // The message queue emptied, as a message thread keeps it: the framework's
    // queue then holds no storage, and a post from the block would allocate.
    auto drained = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([drained] { drained->store (true); });
    ASSERT_TRUE (pumpMessagesUntil ([drained] { return drained->load(); }));

    EXPECT_EQ (allocationsInOneBlock(), 0u);
    ASSERT_EQ (manager.getModuleType (2), PitchSequencerManager::weightType);
    EXPECT_EQ (manager.getModuleId (2), id);
    EXPECT_EQ (treeData (2)[1].toString(), manager.getModule (2)->getState());
    EXPECT_TRUE (manager.typeChangeNotice.load());
    EXPECT_EQ (manager.typeChangeIndex.load(), 2);
    EXPECT_TRUE (manager.sendModulePending.load());
    EXPECT_EQ (manager.getModule (2)->getSummary().playState, (int) MidiModule::playing);

    // The same change made at once, as with a sibling, gives the same chain.
    TwinChain atOnce;
    setUp (atOnce);
    atOnce.manager.setSequencerTypeImpl ({ PitchSequencerManager::weightType, 2, false, std::nullopt });
    EXPECT_EQ (atOnce.lastStepName(), "change module type");
    EXPECT_EQ (atOnce.chainXml(), chainXml());
    EXPECT_EQ (atOnce.treeData (2)[1].toString(), treeData (2)[1].toString());

    // Undone before the block swaps it in, the change is never made.
    manager.setSequencerType (2, PitchSequencerManager::chordType, false, true);
    undo();
    run (512, 512);
    EXPECT_EQ (manager.getModuleType (2), PitchSequencerManager::weightType);
    EXPECT_EQ ((int) treeData (2)[0], (int) PitchSequencerManager::weightType);

    // Two changes of one module before a block: the second carries over what the
    // first would have, and the chain ends as the tree does.
    manager.setSequencerType (2, PitchSequencerManager::chordType, false, true);
    manager.setSequencerType (2, PitchSequencerManager::stepType, false, true);
    run (512, 512);
    ASSERT_EQ (manager.getModuleType (2), PitchSequencerManager::stepType);
    EXPECT_DOUBLE_EQ (manager.getModule (2)->getSummary().generateMode.velocity, 0.3);
    EXPECT_EQ (treeData (2)[1].toString(), manager.getModule (2)->getState());
    undo();
    run (512, 512);
    EXPECT_EQ (manager.getModuleType (2), PitchSequencerManager::chordType);
}

TEST_F (ChainEditingTest, ShiftAndMidiModulesOnlyStandAlone)
{
    manager.addSequencer (PitchSequencerManager::shiftType, false);
    manager.addSequencer (PitchSequencerManager::midiType, false);
    EXPECT_EQ (manager.getNumModules(), 1);

    manager.setSequencerType (0, PitchSequencerManager::shiftType, false, true);
    run (512, 512);
    EXPECT_EQ (manager.getModuleType (0), PitchSequencerManager::shiftType);

    manager.clearSequencers();
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.setSequencerType (0, PitchSequencerManager::midiType, false, true);
    run (512, 512);
    EXPECT_EQ (manager.getModuleType (0), PitchSequencerManager::stepType);
}

TEST_F (ChainEditingTest, UndoingATypeChangeBringsBackTheModuleWithItsSettings)
{
    auto& step = stepAt (0);
    step.data.setLength (5);
    step.data.stages[3].pitch = 9;
    step.declareStateChanged ("Step pitch #4");
    const auto before = chainXml();

    manager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
    run (512, 512);
    ASSERT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    const auto after = chainXml();

    undo();
    run (512, 512);
    ASSERT_EQ (manager.getModuleType (0), PitchSequencerManager::stepType);
    EXPECT_EQ (stepAt (0).data.stages[3].pitch, 9);
    EXPECT_EQ (stepAt (0).data.length, 5);
    EXPECT_EQ (chainXml(), before);

    redo();
    run (512, 512);
    EXPECT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    EXPECT_EQ (chainXml(), after);
}

TEST_F (ChainEditingTest, AModuleReplacedOnTheAudioThreadTakesNoWaitingChangeAlong)
{
    auto& step = stepAt (0);
    auto generate = step.generateMode;
    generate.velocity = 0.3;
    step.setGenerateMode (generate, false); // declared only after the debounce

    manager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
    std::thread audio ([this] { run (512, 512); });
    audio.join();

    // The replaced module is deleted here, on the message thread; its waiting
    // change never reaches the module that took its place.
    pumpMessages (400);
    ASSERT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    EXPECT_EQ (undoManager.getUndoDescription(), "change module type");
    EXPECT_EQ (manager.modulesTree.getChild (0)[PitchSequencerManager::moduleDataProperty][1].toString(),
               manager.getModule (0)->getState());
}

TEST_F (ChainEditingTest, AModuleThatLeftTheChainDeclaresNothingMore)
{
    // An editor still holds the Step module when the audio thread replaces it.
    auto& step = stepAt (0);
    manager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
    std::thread audio ([this] { run (512, 512); });
    audio.join();
    ASSERT_EQ (manager.getModuleType (0), PitchSequencerManager::chordType);
    const auto stored = manager.modulesTree.getChild (0)[PitchSequencerManager::moduleDataProperty][1].toString();

    // Edits made on it before the message thread deletes it reach nobody.
    step.setSequenceValue (0, 9, false);
    step.edit ("generate settings", MidiModule::StateChange::atOnce, [] (MidiModule& m) { m.generateMode.velocity = 0.1; });
    pumpMessages (400);

    EXPECT_EQ (undoManager.getUndoDescription(), "change module type");
    EXPECT_EQ (manager.modulesTree.getChild (0)[PitchSequencerManager::moduleDataProperty][1].toString(), stored);
}

// The audio thread sets modules aside for deletion on the message thread (a queued
// module whose place has gone, a replaced module, a loaded preset's predecessors):
// the list they wait in has room for all of them, whatever the count.
TEST_F (ChainEditingTest, ModulesTheBlockSetsAsideFitTheRoomMadeForThem)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    juce::MidiBuffer block;
    block.ensureSize (1024);

    // Warm up, the set-aside path included.
    manager.setSequencerType (1, PitchSequencerManager::morphType, true, true);
    manager.deleteSequencer (1);
    manager.processBlock (block, 512, true);
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.processBlock (block, 512, true);

    // Type changes queued for the second module, which is deleted before the block.
    for (int i = 0; i < 40; ++i)
        manager.setSequencerType (1, i % 2 == 0 ? PitchSequencerManager::morphType : PitchSequencerManager::weightType, true, true);

    manager.deleteSequencer (1);

    AllocationCounter counter;
    manager.processBlock (block, 512, true);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (manager.getNumModules(), 1);
}

// While a view shows the modules, every module that leaves the chain waits for
// the view to take it, however it left; without a view it is deleted by the
// message loop.
TEST_F (ChainEditingTest, RemovedModulesWaitForTheViewThatShowsThem)
{
    const auto removedBy = [this] (const std::function<void()>& removal)
    {
        manager.addSequencer (PitchSequencerManager::morphType, false);
        manager.addSequencer (PitchSequencerManager::weightType, false);
        const auto* last = manager.getModule (manager.getNumModules() - 1);
        removal();
        pumpMessages (20);
        const auto taken = manager.takeRemovedModules();
        return std::any_of (taken.begin(), taken.end(), [last] (const auto& m) { return m.get() == last; });
    };

    const auto lastIndex = [this] { return manager.getNumModules() - 1; };

    const std::pair<const char*, std::function<void()>> removals[] = {
        { "delete", [&] { manager.deleteSequencer (lastIndex()); } },
        { "undone append", [&] { undo(); } },
        { "type change", [&] { manager.setSequencerType (lastIndex(), PitchSequencerManager::chordType, false, true); run (512, 512); } },
        { "state load", [&] {
              juce::XmlElement root ("STATE");
              manager.writeToXml (&root);
              manager.readFromXml (&root, false);
          } },
    };

    manager.addModuleViewer();

    for (const auto& [name, removal] : removals)
        EXPECT_TRUE (removedBy (removal)) << name;

    // Each removal's notice was raised by the time its module could be taken.
    EXPECT_TRUE (manager.chainStructureNotice.exchange (false));
    EXPECT_TRUE (manager.typeChangeNotice.exchange (false));

    manager.removeModuleViewer();

    for (const auto& [name, removal] : removals)
        EXPECT_FALSE (removedBy (removal)) << name;
}

TEST_F (ChainEditingTest, EndingARecordingDropsTheRequestAndTheArmedRecording)
{
    manager.armRecording (0);
    manager.endRecording();
    run (512, 512);
    EXPECT_FALSE (manager.recording.load());

    manager.armRecording (0);
    run (512, 512);
    ASSERT_TRUE (manager.recording.load());
    manager.endRecording();
    EXPECT_FALSE (manager.recording.load());
    EXPECT_FALSE (manager.recordArmed.load());
}

// The chain reset as the views read it without a lock follows every way it changes.
TEST_F (ChainEditingTest, TheLockFreeChainResetFollowsEditsUndoAndLoads)
{
    const auto matches = [this] {
        const auto info = manager.getPlaybackInfo();
        const auto shown = manager.getSequenceLength();
        return shown.type == info.sequenceLengthType && shown.bars == info.sequenceLengthBars;
    };

    manager.setSequenceLengthBars (7);
    EXPECT_TRUE (matches());
    EXPECT_EQ (manager.getSequenceLength().bars, 7);
    const auto saved = chainXml();

    manager.setSequenceLengthFree();
    EXPECT_EQ (manager.getSequenceLength().type, 1);
    undo();
    EXPECT_EQ (manager.getSequenceLength().type, 2);
    manager.setSequenceLengthBars (3);
    undo();
    EXPECT_EQ (manager.getSequenceLength().bars, 7);
    EXPECT_TRUE (matches());

    manager.setSequenceLengthBars (2);
    manager.setSequenceLengthFree();
    manager.readFromXml (juce::parseXML (saved).get(), false);
    EXPECT_TRUE (matches());
    EXPECT_EQ (manager.getSequenceLength().bars, 7);
    EXPECT_EQ (manager.getSequenceLength().type, 2);
}
