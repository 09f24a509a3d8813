/*
 * Checks what code outside the chain can read and change, on a chain that starts with one Step
 * module. The helpers reach a module by index and answer with a neutral value when there is none;
 * an edit passes through the module into the undo history and the stored tree, at once or after a
 * debounce. The views and settings read from the chain are copies, so the tests change the chain
 * afterwards and look at the copy again. The last test uses a chain of its own, without the
 * fixture.
 */
#include "support/ChainFixture.h"

#include <thread>

// The ways into the chain from outside: the module helpers, the edit entry and the
// copy of what the views show.
namespace
{
using Chain = PitchSequencerManager;

struct ChainAccessTest : ChainFixture
{
    // The module's state as the tree keeps it, which undo works from. Comparing it with getState()
    // tells whether an edit has been recorded yet or lives only in the module.
    juce::String storedState (int index)
    {
        return manager.modulesTree.getChild (index)[Chain::moduleDataProperty][Chain::moduleDataStateIndex].toString();
    }
};
} // namespace

TEST_F (ChainAccessTest, ModuleHelpersReachOnlyAModuleThatIsThere)
{
    manager.addSequencer (Chain::weightType, true);
    ASSERT_EQ (manager.getNumModules(), 2);
    EXPECT_EQ (manager.getModuleType (1), Chain::weightType);
    EXPECT_NE (manager.getModuleId (1), manager.getModuleId (0));

    // With two modules, 2 is the first index past the end.
    for (const auto outside : { -1, 2, 100 })
    {
        EXPECT_EQ (manager.getModuleType (outside), Chain::noModule) << outside;
        EXPECT_EQ (manager.getModuleId (outside), -1) << outside;
        EXPECT_EQ (manager.getModule (outside), nullptr) << outside;
        // A function that returns nothing makes withModule return whether it ran; one that returns
        // a value makes it return an optional, empty when there was no module.
        EXPECT_FALSE (manager.withModule (outside, [] (MidiModule&) {})) << outside;
        EXPECT_FALSE (manager.withModule (outside, [] (MidiModule& m) { return m.moduleType; }).has_value()) << outside;
    }

    // An empty optional never equals a value, so these two also prove that the function ran. The
    // second form is handed the module's type as well.
    EXPECT_EQ (manager.withModule (1, [] (MidiModule& m) { return m.moduleType; }), MidiModule::modify);
    EXPECT_EQ (manager.withModule (1, [] (MidiModule&, Chain::SequencerType type) { return type; }), Chain::weightType);

    // fn runs with the module's lock held: no other thread takes it meanwhile.
    auto takenElsewhere = true;
    EXPECT_TRUE (manager.withModule (0, [&takenElsewhere] (MidiModule& module)
    {
        // The attempt needs another thread: a re-entrant lock would let the thread that holds it
        // in again.
        std::thread other ([&]
        {
            takenElsewhere = module.getLock().tryEnter();

            if (takenElsewhere)
                module.getLock().exit();
        });
        // Joined inside the function, while withModule still holds the lock; later, the attempt
        // could succeed and prove nothing.
        other.join();
    }));
    // It started as true, so this also fails when the function was never called.
    EXPECT_FALSE (takenElsewhere);
}

TEST_F (ChainAccessTest, AnEditIsOneNamedStepAtOnceOrAfterTheDebounce)
{
    ASSERT_TRUE (manager.editModule (0, "generate settings", MidiModule::StateChange::atOnce,
                                     [] (MidiModule& module) { module.generateMode.velocity = 0.25; }));
    // No messages were pumped since the edit: the step and the stored state are there when
    // editModule returns.
    EXPECT_EQ (undoManager.getUndoDescription(), "generate settings");
    EXPECT_DOUBLE_EQ (stepAt (0).generateMode.velocity, 0.25);
    EXPECT_EQ (storedState (0), manager.getModule (0)->getState());

    ASSERT_TRUE (manager.editModule (0, "Step pitch #1", MidiModule::StateChange::debounced,
                                     [] (MidiModule& module) { dynamic_cast<StepSequencerMidiModule&> (module).data.stages[0].pitch = 7; }));
    // The module has the new pitch straight away, but the history still ends with the earlier step
    // until the debounce is over.
    EXPECT_EQ (stepAt (0).data.stages[0].pitch, 7);
    EXPECT_EQ (undoManager.getUndoDescription(), "generate settings");

    // A second edit within the debounce joins the first: one step, the later name.
    manager.getModule (0)->edit ("Step pitch #2", MidiModule::StateChange::debounced,
                                 [] (MidiModule& module) { dynamic_cast<StepSequencerMidiModule&> (module).data.stages[1].pitch = 5; });
    // Waits for the name to change at all, not for the expected one, so a step recorded under the
    // first name fails the next check instead of running out the wait.
    pumpMessagesUntil ([this] { return undoManager.getUndoDescription() != "generate settings"; });
    EXPECT_EQ (undoManager.getUndoDescription(), "Step pitch #2");
    EXPECT_EQ (storedState (0), manager.getModule (0)->getState());

    // A single undo takes back both pitches, which shows that the two edits were recorded as one
    // step.
    manager.withUndoHistory ([this] { undoManager.undo(); });
    EXPECT_EQ (stepAt (0).data.stages[0].pitch, 0);
    EXPECT_EQ (stepAt (0).data.stages[1].pitch, 0);

    // The chain holds one module, so index 1 is the first outside it, and the function must not be
    // called.
    EXPECT_FALSE (manager.editModule (1, "nothing", MidiModule::StateChange::atOnce, [] (MidiModule&) { FAIL(); }));
}

TEST_F (ChainAccessTest, TheViewIsACopyOfOneMoment)
{
    manager.addSequencer (Chain::beatType, true);
    manager.setSlideTimeFromEditor (1.5);
    manager.setLooperReverse (6, VireonReverseSetting::reverseReverse, true);
    manager.playSequence (false);
    // Eight blocks of 512 samples, which bring the playing chain to position 4096.
    run (4096, 512);

    const auto view = manager.getChainView();
    ASSERT_EQ (view.modules.size(), 2u);

    for (int i = 0; i < 2; ++i)
    {
        const auto& module = view.modules[(size_t) i];
        EXPECT_EQ (module.type, manager.getModuleType (i));
        EXPECT_EQ (module.moduleId, manager.getModuleId (i));
        EXPECT_EQ (module.summary.role, manager.getModule (i)->moduleType);
        EXPECT_EQ (module.summary.sequenceLength, manager.getModule (i)->getSequenceLength());
    }

    EXPECT_EQ (view.modules[0].summary.role, MidiModule::generate);
    EXPECT_EQ (view.modules[1].summary.role, MidiModule::modify);
    EXPECT_TRUE (view.playing);
    EXPECT_EQ (view.chainPosition, 4096);
    EXPECT_EQ (view.playbackInfo.bpm, 120.0);
    EXPECT_EQ (view.playbackInfo.quantizerPitches, (juce::Array<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_DOUBLE_EQ (view.slideTime, 1.5);
    EXPECT_EQ (view.looperReverse[6], (int) VireonReverseSetting::reverseReverse);

    // Later changes leave the copy as it was.
    manager.deleteSequencer (1);
    manager.stopChain();
    // The chain is down to one module and stopped by now.
    EXPECT_EQ (view.modules.size(), 2u);
    EXPECT_TRUE (view.playing);
}

// Root, octave, scale option and pitch set come together in one copy, each as the
// chain's operations left it.
TEST_F (ChainAccessTest, PitchSettingsAreCopiedTogether)
{
    manager.setQuantizerPitches ({ 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    // Set after the scale, as the new root moves the pitches already there: each goes up by 2 and
    // wraps at 12, so 0 becomes 2 and 11 becomes 1. The order is kept, which is why the 1 comes
    // last.
    manager.setRootNote (2);
    manager.setOctave (3);

    auto settings = manager.getPitchSettings();
    EXPECT_EQ (settings.rootNote, 2);
    EXPECT_EQ (settings.octave, 3);
    EXPECT_EQ (settings.scaleOption, ScaleOption::scaleMajor);
    EXPECT_EQ (settings.quantizerPitches, (juce::Array<int> { 2, 4, 6, 7, 9, 11, 1 }));

    // A copy: changing it or the chain afterwards leaves the other alone.
    settings.quantizerPitches.clear();
    EXPECT_EQ (manager.getPitchSettings().quantizerPitches.size(), 7);
    manager.setQuantizerPitches ({ 3 }, ScaleOption::scaleCustom);
    manager.setOctave (-1);
    const auto later = manager.getPitchSettings();
    // Pitches set while the root is 2 are taken as given: the 3 is not moved up, and the root
    // stays.
    EXPECT_EQ (later.quantizerPitches, (juce::Array<int> { 3 }));
    EXPECT_EQ (later.scaleOption, ScaleOption::scaleCustom);
    EXPECT_EQ (later.octave, -1);
    EXPECT_EQ (later.rootNote, 2);
    EXPECT_TRUE (settings.quantizerPitches.isEmpty());
}

TEST (ChainLooperCountTest, TheActiveLooperCountIsReadableWithoutALock)
{
    PitchSequencerManager chain;
    chain.prepareForSibling();
    EXPECT_EQ (chain.getActiveLooperCount(), 3);
    chain.setActiveLooperCount (9);
    // 9 is brought down to the upper limit of 7, and the playback info carries the limited count
    // too. The 5 further down is within range and stays.
    EXPECT_EQ (chain.getActiveLooperCount(), 7);
    EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, 7);
    chain.setActiveLooperCount (5);
    EXPECT_EQ (chain.getActiveLooperCount(), 5);
}
