#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginIds.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"

namespace
{
struct AssignmentTest : ProcessorFixture
{
    AssignmentTest() { processor.activateMidiOutput (false); }

    PitchSequencerManager& chain() { return processor.sequencerManager; }

    void move (int slot, float value) { setParameter (assignableParameterIds[(size_t) slot], value); }

    // The value as the parameter tree reports it, without the parameter's 0.01 steps.
    void report (int slot, float value) { processor.parameterChanged (assignableParameterIds[(size_t) slot], value); }

    juce::String hostName (int slot) { return processor.getAssignableParameter (slot)->getName (100); }
};
} // namespace

TEST_F (AssignmentTest, TheHostSeesThirtyEightParametersInOrder)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 38);

    const auto* play = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[0]);
    EXPECT_EQ (play->paramID, "externalPlay");
    EXPECT_EQ (play->getName (100), "PLAY");
    EXPECT_TRUE (play->isAutomatable());

    for (int i = 1; i <= 32; ++i)
    {
        const auto* p = dynamic_cast<LumivaneAudioProcessor::AssignableParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, "assignableParameterId" + juce::String (i));
        EXPECT_EQ (p->getName (100), "Assignable (" + juce::String (i) + ")");
        EXPECT_EQ (static_cast<const juce::AudioProcessorParameter*> (p)->getDefaultValue(), 0.5f);
        EXPECT_TRUE (p->isAutomatable());
    }

    const auto* channel1 = dynamic_cast<juce::AudioParameterInt*> (params[33]);
    EXPECT_EQ (channel1->paramID, "midiOutputChannel1");
    EXPECT_EQ (channel1->getName (100), "MIDI Channel - Output 1");
    EXPECT_EQ (channel1->getRange().getStart(), 1);
    EXPECT_FALSE (channel1->isAutomatable());
    EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (params[34])->getRange().getStart(), 0);
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[37])->paramID, "max4LiveToggleTransport");
    EXPECT_FALSE (params[37]->isAutomatable());

    EXPECT_EQ (processor.getAssignableParameter (11)->getName (5), "Assig");
    EXPECT_EQ (processor.getAssignableParameter (11)->getName (0), "");
}

TEST_F (AssignmentTest, GlobalDestinationsMapTheParameterValue)
{
    processor.setNewParameterOption (0, std::nullopt, 0, "Octave");
    processor.setNewParameterOption (1, std::nullopt, 1, "Glide time");
    processor.setNewParameterOption (2, std::nullopt, 2, "Looper 1 Reverse");
    EXPECT_EQ (hostName (0), "Octave");

    const std::pair<float, int> octaves[] { { 0.06f, 0 }, { 0.0625f, 1 }, { 0.5f, 4 }, { 0.9375f, 8 }, { 1.0f, 8 } };

    // The octave waits for the next audio block, which holds the chain's main lock.
    for (const auto& [value, octave] : octaves)
    {
        report (0, value);
        block();
        EXPECT_EQ (chain().getPlaybackInfo().octave, octave) << value;
    }

    EXPECT_TRUE (processor.octaveChangedFlag.load());

    report (1, 0.3f);
    EXPECT_NEAR (chain().getSlideTime(), 1.5, 1e-6);
    report (1, 1.0f);
    EXPECT_EQ (chain().getSlideTime(), 5.0);

    const std::pair<float, int> directions[] { { 0.39f, 2 }, { 0.4f, 0 }, { 0.6f, 0 }, { 0.61f, 1 } };

    for (const auto& [value, direction] : directions)
    {
        report (2, value);
        EXPECT_EQ (chain().getLooperReverse()[(size_t) (0)], direction) << value;
    }

    EXPECT_FALSE (processor.undoManager.canRedo());
}

TEST_F (AssignmentTest, ModuleBindingsDriveTheirModuleAndAreNamedAfterIt)
{
    chain().addSequencer (PitchSequencerManager::stepType, true);
    processor.setNewParameterOption (3, 1, 6, "Step 3 pitch");
    EXPECT_EQ (hostName (3), "2: Step 3 pitch");
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "assign parameter");

    move (3, 0.75f);
    auto& step = dynamic_cast<StepSequencerMidiModule&> (*chain().getModule (1));
    EXPECT_EQ (step.data.stages[2].pitch, 12);

    // The same setting cannot be bound twice.
    processor.setNewParameterOption (4, 1, 6, "Step 3 pitch");
    EXPECT_FALSE (processor.parameterBindings.getAssignment (4).active);

    processor.disableParameterOption (3);
    EXPECT_EQ (hostName (3), "Assignable (4)");
    step.data.stages[2].pitch = 0;
    move (3, 0.75f);
    EXPECT_EQ (step.data.stages[2].pitch, 0);
}

TEST_F (AssignmentTest, NothingIsAppliedBeforeADestinationIsChosen)
{
    LumivaneAudioProcessor fresh;
    fresh.setNewParameterOption (0, std::nullopt, 0, "Octave");
    const auto octave = fresh.sequencerManager.getPlaybackInfo().octave;
    fresh.parameters.getParameter (assignableParameterId1)->setValueNotifyingHost (1.0f);
    EXPECT_EQ (fresh.sequencerManager.getPlaybackInfo().octave, octave);
}

TEST_F (AssignmentTest, BindingsFollowTheirModulesThroughChainEdits)
{
    chain().addSequencer (PitchSequencerManager::stepType, true);
    chain().addSequencer (PitchSequencerManager::stepType, true);
    processor.setNewParameterOption (0, 0, 6, "a");
    processor.setNewParameterOption (1, 1, 6, "b");
    processor.setNewParameterOption (2, 2, 6, "c");

    const auto indexes = [this]
    {
        std::vector<int> result;
        for (int i = 0; i < 3; ++i)
        {
            const auto slot = processor.parameterBindings.getAssignment (i);
            result.push_back (slot.active ? slot.sequencerIndex.value_or (-1) : -9);
        }
        return result;
    };

    chain().insertSequencer (1, PitchSequencerManager::stepType, std::nullopt, std::nullopt, false);
    block();
    EXPECT_EQ (indexes(), (std::vector<int> { 0, 2, 3 }));

    chain().rearrangeSequencers (0, 2, false);
    block();
    EXPECT_EQ (indexes(), (std::vector<int> { 2, 1, 3 }));

    // Deleting the module at 1 removes its binding; the ones behind move up.
    chain().deleteSequencer (1);
    block();
    EXPECT_EQ (indexes(), (std::vector<int> { 1, -9, 2 }));
}

TEST_F (AssignmentTest, AssignmentsSaveAndLoad)
{
    processor.setNewParameterOption (0, std::nullopt, 1, "Glide time");
    processor.setNewParameterOption (5, 0, 2, "Sequence speed");

    juce::XmlElement parent ("STATE");
    processor.storeParameterAssignments (&parent);
    ASSERT_EQ (parent.getNumChildElements(), 2);
    EXPECT_EQ (parent.getChildElement (1)->getStringAttribute ("sequencer"), "0");
    EXPECT_FALSE (parent.getChildElement (0)->hasAttribute ("sequencer"));

    auto* ignored = parent.createNewChildElement ("ASSIGNMENT");
    ignored->setAttribute ("id", 40);

    processor.disableParameterOption (0);
    processor.disableParameterOption (5);
    processor.loadParameterAssignments (&parent, false);
    EXPECT_TRUE (processor.parameterBindings.getAssignment (0).active);
    EXPECT_FALSE (processor.parameterBindings.getAssignment (0).sequencerIndex.has_value());
    EXPECT_EQ (processor.parameterBindings.getAssignment (5).sequencerIndex, 0);
    EXPECT_EQ (hostName (5), "1: Sequence speed");

    juce::XmlElement empty ("STATE");
    processor.loadParameterAssignments (&empty, false);
    EXPECT_FALSE (processor.parameterBindings.getAssignment (0).active);
    EXPECT_EQ (hostName (5), "Assignable (6)");
}

// After a load the host is told, in five passes a second apart, that the names of
// the assignable parameters changed. Hosts tear their side of the plug-in down on
// the message thread: a notice sent from another thread could reach a host object
// while it is being destroyed.
TEST_F (AssignmentTest, HostsHearOfNewNamesAfterALoadOnTheMessageThreadOnly)
{
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { note(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            note();
            nameNotices += details.parameterInfoChanged ? 1 : 0;
        }

        void note()
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++callsOffTheMessageThread;
        }

        std::atomic<int> nameNotices { 0 }, callsOffTheMessageThread { 0 };
    } host;

    processor.setNewParameterOption (0, std::nullopt, 1, "Glide time");
    juce::XmlElement saved ("STATE");
    processor.storeParameterAssignments (&saved);

    processor.addListener (&host);
    processor.loadParameterAssignments (&saved, false);
    const auto noticesOfTheLoadItself = host.nameNotices.load();

    // The first pass at once, the second a second later.
    pumpMessagesUntil ([&] { return host.nameNotices.load() - noticesOfTheLoadItself >= 2; }, 10000);
    processor.removeListener (&host);

    EXPECT_GE (host.nameNotices.load() - noticesOfTheLoadItself, 2);
    EXPECT_EQ (host.callsOffTheMessageThread.load(), 0);
    EXPECT_EQ (hostName (0), "Glide time");
}

namespace
{
// The host's side of the parameters: each value change of an assignable parameter,
// and whether it came inside a gesture, on the message thread.
struct ParameterHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        onMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
        changes.push_back ({ index, value, gestures > 0 });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --gestures; }

    struct Change
    {
        int index;
        float value;
        bool inGesture;
    };

    std::vector<Change> changes;
    int gestures = 0;
    bool onMessageThread = true;
};

int stepPitch (PitchSequencerManager& chain, int stage)
{
    return chain.withModule (0, [stage] (MidiModule& m) { return static_cast<StepSequencerMidiModule&> (m).data.stages[(size_t) stage].pitch; })
        .value_or (-99);
}

void setStepPitch (PitchSequencerManager& chain, int stage, int pitch)
{
    chain.editModule (0, "Step pitch", MidiModule::StateChange::atOnce,
                      [=] (MidiModule& m) { static_cast<StepSequencerMidiModule&> (m).data.stages[(size_t) stage].pitch = pitch; });
}
} // namespace

// A bound parameter shows its setting whatever changed it (an edit, an undo or redo,
// a preset load), so the host saves what the plug-in plays: the host hears of it
// on the message thread, as a gesture, and the setting stays exactly as it was.
TEST_F (AssignmentTest, ABoundParameterFollowsItsSettingWhateverChangesIt)
{
    processor.setNewParameterOption (0, 0, 4, "Step 1 pitch");
    auto& parameter = *static_cast<juce::AudioProcessorParameter*> (processor.getAssignableParameter (0));
    ParameterHost host;
    processor.addListener (&host);

    // Pitch p shows (p + 24) / 48 in the parameter's 0.01 steps.
    const auto shows = [&] (float value)
    { return pumpMessagesUntil ([&] { return std::abs (parameter.getValue() - value) < 1.0e-5f; }, 2000); };

    setStepPitch (chain(), 0, 5);
    EXPECT_TRUE (shows (0.6f));
    EXPECT_EQ (stepPitch (chain(), 0), 5);

    EXPECT_TRUE (processor.undo());
    EXPECT_TRUE (shows (0.5f));
    EXPECT_TRUE (processor.redo());
    EXPECT_TRUE (shows (0.6f));

    // A preset's bound settings stand, and the parameters show them; an edit of
    // the same setting before the load is not applied over them.
    setStepPitch (chain(), 0, -7);
    ASSERT_TRUE (shows (0.35f));
    juce::XmlElement preset ("PRESET");
    chain().writeToXml (&preset);
    processor.storeParameterAssignments (&preset);
    setStepPitch (chain(), 0, 9);
    ASSERT_TRUE (shows (0.69f));

    processor.loadPreset ("p", preset.toString(), std::nullopt);
    EXPECT_TRUE (shows (0.35f));
    pumpMessages (1300); // the passes after the load
    EXPECT_EQ (stepPitch (chain(), 0), -7);

    processor.removeListener (&host);
    ASSERT_FALSE (host.changes.empty());
    EXPECT_TRUE (host.onMessageThread);

    for (const auto& change : host.changes)
    {
        if (change.index == 1)
        {
            EXPECT_TRUE (change.inGesture) << change.value;
        }
    }

    // The host's automation still moves the setting.
    move (0, 0.75f);
    EXPECT_EQ (stepPitch (chain(), 0), 12);
}

// Host automation is the host's to keep: a host change of an assignable parameter
// makes no undo step. Recorded, its undo would move the setting to wherever the
// parameter stood before (the middle, after a restore), not to where the setting was.
TEST_F (AssignmentTest, AHostChangeOfABoundParameterMakesNoUndoStep)
{
    processor.setNewParameterOption (0, 0, 4, "Step 1 pitch");
    processor.undoManager.clearUndoHistory();
    const auto entry = processor.parameters.state.getChildWithProperty ("id", assignableParameterId1);

    move (0, 0.75f);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (float) entry["value"] == 0.75f; }));
    EXPECT_EQ (stepPitch (chain(), 0), 12);
    EXPECT_FALSE (processor.getUndoState().canUndo);
}

// The Standalone with no audio device never prepares the processor nor runs a block,
// and a host may stop calling it: the chain's edits land all the same, and the
// bindings follow them, the edits the chain makes at once as well as the ones
// waiting for a block.
TEST (AssignmentWithoutBlocks, BindingsFollowChainEditsWhenNoBlockComes)
{
    for (const auto prepared : { true, false })
    {
        LumivaneAudioProcessor processor;

        if (prepared)
            processor.prepareToPlay (48000.0, 512);

        processor.activateMidiOutput (false);
        auto& chain = processor.sequencerManager;
        chain.addSequencer (PitchSequencerManager::stepType, true);
        processor.setNewParameterOption (0, 1, 6, "a");

        const auto boundIndex = [&processor]
        {
            const auto slot = processor.parameterBindings.getAssignment (0);
            return slot.active ? slot.sequencerIndex.value_or (-1) : -9;
        };

        chain.insertSequencer (1, PitchSequencerManager::stepType, std::nullopt, std::nullopt, false);
        chain.setSequencerType (0, PitchSequencerManager::timingType, false, true);
        pumpMessagesUntil ([&] { return chain.getNumModules() == 3 && chain.getModuleType (0) == PitchSequencerManager::timingType && boundIndex() == 2; });
        EXPECT_EQ (chain.getNumModules(), 3) << prepared;
        EXPECT_EQ (chain.getModuleType (0), PitchSequencerManager::timingType) << prepared;
        EXPECT_EQ (boundIndex(), 2) << prepared;

        // The module inserted before the bound one leaves at once.
        chain.deleteSequencer (1);
        pumpMessagesUntil ([&] { return boundIndex() == 1; });
        EXPECT_EQ (boundIndex(), 1) << prepared;
    }
}

// A binding is made for the chain as the user sees it: edits the chain made just
// before it, whose notices still wait for a block (or for the edits' timer when no
// block comes), must not move or clear it afterwards.
TEST_F (AssignmentTest, ABindingMadeAfterAnEditStaysOnTheModuleBound)
{
    const struct
    {
        const char* edit;
        std::function<void (PitchSequencerManager&)> make;
    } cases[] {
        { "type of module 0 changed at once", [] (auto& c) { c.setSequencerTypeImpl ({ PitchSequencerManager::beatType, 0, false, {} }); } },
        { "module 0 deleted", [] (auto& c) { c.deleteSequencer (0); } },
    };

    for (const auto& c : cases)
    {
        chain().clearSequencers();
        chain().addSequencer (PitchSequencerManager::stepType, true);
        chain().addSequencer (PitchSequencerManager::stepType, true);
        c.make (chain());
        const auto boundId = chain().getModuleId (0);
        processor.setNewParameterOption (0, 0, 6, "a");
        block();

        const auto slot = processor.parameterBindings.getAssignment (0);
        EXPECT_TRUE (slot.active) << c.edit;
        EXPECT_EQ (slot.sequencerIndex.value_or (-1), 0) << c.edit;
        EXPECT_EQ (chain().getModuleId (0), boundId) << c.edit;
        processor.disableParameterOption (0);
    }
}

// Without blocks (no audio device, a host that stopped calling), edits come faster
// than the edits' timer ticks: two deletions within 100 ms, or undo and redo held
// down, which repeat every 33 ms. Every binding stays on the module the user bound
// (found by its id wherever it went), or is cleared with it, exactly as when a
// block follows each edit.
TEST (AssignmentWithoutBlocks, EditsWithinOneTickLeaveEveryBindingOnItsModule)
{
    using Chain = PitchSequencerManager;
    const auto step = Chain::stepType;

    const struct
    {
        const char* edits;
        std::function<void (LumivaneAudioProcessor&, Chain&)> make;
        std::vector<bool> kept; // for the modules bound at 0, 1, 2 and 3
    } cases[] {
        { "two deletions of module 0", [] (auto&, Chain& c) { c.deleteSequencer (0); c.deleteSequencer (0); }, { false, false, true, true } },
        { "three deletions of module 0", [] (auto&, Chain& c) { for (int i = 0; i < 3; ++i) c.deleteSequencer (0); }, { false, false, false, true } },
        { "module 1 deleted, one inserted at 1", [step] (auto&, Chain& c) { c.deleteSequencer (1); c.insertSequencer (1, step, {}, {}, false); },
          { true, false, true, true } },
        { "one inserted at 0, module 2 deleted", [step] (auto&, Chain& c) { c.insertSequencer (0, step, {}, {}, false); c.deleteSequencer (2); },
          { true, true, false, true } },
        { "two inserted at 1", [step] (auto&, Chain& c) { c.insertSequencer (1, step, {}, {}, false); c.insertSequencer (1, step, {}, {}, false); },
          { true, true, true, true } },
        { "module 0 moved to 3 twice", [] (auto&, Chain& c) { c.rearrangeSequencers (0, 3, false); c.rearrangeSequencers (0, 3, false); },
          { true, true, true, true } },
        { "module 3 moved to 0, then module 1 moved to 2", [] (auto&, Chain& c)
          {
              c.rearrangeSequencers (3, 0, false);
              c.rearrangeSequencers (1, 2, false);
          },
          { true, true, true, true } },
        { "module 0 deleted, undone and redone", [] (LumivaneAudioProcessor& p, Chain& c) { c.deleteSequencer (0); p.undo(); p.redo(); },
          { false, true, true, true } },
        { "two deletions undone", [] (LumivaneAudioProcessor& p, Chain& c) { c.deleteSequencer (0); c.deleteSequencer (0); p.undo(); p.undo(); },
          { false, false, true, true } },
        { "an insert undone and redone", [step] (LumivaneAudioProcessor& p, Chain& c) { c.insertSequencer (1, step, {}, {}, false); p.undo(); p.redo(); },
          { true, true, true, true } },
        { "a move undone and redone, module 2 deleted", [] (LumivaneAudioProcessor& p, Chain& c)
          {
              c.rearrangeSequencers (0, 2, false);
              p.undo();
              p.redo();
              p.undo();
              c.deleteSequencer (2);
          },
          { true, true, false, true } },
    };

    for (const auto& c : cases)
    {
        LumivaneAudioProcessor processor;
        processor.activateMidiOutput (false);
        auto& chain = processor.sequencerManager;

        for (int i = 0; i < 3; ++i)
            chain.addSequencer (step, true);

        std::vector<int> boundIds;

        for (int slot = 0; slot < 4; ++slot)
        {
            processor.setNewParameterOption (slot, slot, 6, "a");
            boundIds.push_back (chain.getModuleId (slot));
        }

        chain.withUndoHistory ([&] { processor.undoManager.clearUndoHistory(); });

        // Made one after the other, with no message handled between them.
        c.make (processor, chain);

        const auto bindings = [&]
        {
            std::vector<int> result;
            for (int slot = 0; slot < 4; ++slot)
            {
                const auto binding = processor.parameterBindings.getAssignment (slot);
                result.push_back (binding.active ? binding.sequencerIndex.value_or (-1) : -9);
            }
            return result;
        };

        // Each kept binding on its module's place in the chain, the others cleared.
        const auto expected = [&]
        {
            std::vector<int> result;
            for (size_t slot = 0; slot < 4; ++slot)
            {
                auto at = -9;
                for (int i = 0; i < chain.getNumModules(); ++i)
                    if (c.kept[slot] && chain.getModuleId (i) == boundIds[slot])
                        at = i;
                result.push_back (at);
            }
            return result;
        };

        // The chain in the order of its tree, once the edits' timer made them all.
        const auto inTreeOrder = [&]
        {
            if (chain.modulesTree.getNumChildren() != chain.getNumModules())
                return false;

            for (int i = 0; i < chain.getNumModules(); ++i)
                if ((int) chain.modulesTree.getChild (i)[Chain::moduleIdProperty] != chain.getModuleId (i))
                    return false;

            return true;
        };

        pumpMessagesUntil ([&] { return inTreeOrder() && bindings() == expected(); });
        EXPECT_TRUE (inTreeOrder()) << c.edits;
        EXPECT_EQ (bindings(), expected()) << c.edits;
    }
}
