/*
 * Drives a sequencer chain through its saved XML, its settings tree and its undo history, and
 * checks that these stay in step. Tests either build a state block by hand with blockOf and
 * addModule, or take the text of chainXml() and parse it, then hand the result to readFromXml and
 * look at the manager. The other tests call setters or write tree properties directly and watch
 * the values, the undo description and the pending-send flags. Values given through the editor
 * setters become undo steps only once messages are pumped, so those tests have to wait before they
 * look at the history.
 */
#include "support/ChainFixture.h"

namespace
{
struct ChainStateTest : ChainFixture
{
    // Each tuple is id, value, index. A null index leaves the attribute out altogether, which is
    // how settings with a single value are stored. Without a saveStateVersionNumber entry the
    // block is read by the rules for old blocks.
    std::unique_ptr<juce::XmlElement> blockOf (std::initializer_list<std::tuple<const char*, const char*, const char*>> psm)
    {
        auto root = std::make_unique<juce::XmlElement> ("STATE");
        for (const auto& [id, value, index] : psm)
        {
            auto* child = root->createNewChildElement ("PSM");
            child->setAttribute ("id", id);
            if (index != nullptr)
                child->setAttribute ("index", index);
            child->setAttribute ("value", value);
        }
        return root;
    }

    // Appends at the end, so the order of calls is the document order, whatever the index
    // attribute says.
    static void addModule (juce::XmlElement& root, const char* type, const char* index)
    {
        auto* module = root.createNewChildElement ("MODULE");
        module->setAttribute ("id", "saveStateModuleType");
        module->setAttribute ("index", index);
        module->setAttribute ("value", type);
    }
};
} // namespace

TEST_F (ChainStateTest, ChainXmlRoundTripsExactly)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    stepAt (1).data.stages[2].pitch = -5;
    // The pitch was written straight into the module's data, so the module has to be told of the
    // change afterwards.
    stepAt (1).declareStateChanged ("edit");
    manager.setRootNote (3);
    manager.setLooperReverse (2, VireonReverseSetting::reverseReverse, false);
    manager.setSlideTimeFromParameter (0.1);
    PitchSequencerManager::PlaybackNoteControl control;
    control.startNote = 48;
    control.controlCc = 64;
    manager.applyPlaybackNoteControlDefaults (control);
    manager.setSequenceLengthBars (3);

    const auto written = chainXml();
    EXPECT_TRUE (written.contains ("<PSM id=\"saveStateSlideTimeSeconds\" value=\"0.1\"/>"));
    // No stop note was set on the control, and an absent one writes no element rather than a
    // placeholder number.
    EXPECT_FALSE (written.contains ("saveStateStopPlaybackNote"));

    auto parsed = juce::parseXML (written);
    ASSERT_TRUE (manager.readFromXml (parsed.get(), false));
    EXPECT_EQ (chainXml(), written);
    // The read replaces the chain. The manager still held both modules when it began, so appending
    // would give four.
    EXPECT_EQ (manager.getNumModules(), 2);
    EXPECT_EQ (stepAt (1).data.stages[2].pitch, -5);
    EXPECT_TRUE (manager.stateLoadedNotice.load());
    EXPECT_TRUE (manager.chainStructureNotice.load());
    EXPECT_EQ (manager.modulesTree.getNumChildren(), 2);

    // The module XML children are kept as written, and the modules come out halted.
    EXPECT_EQ (stepAt (0).playState, MidiModule::halted);
}

TEST_F (ChainStateTest, AModuleInTheBlockHoldsWhatAReadOfItsStateTextGives)
{
    // A read block's module children may hold texts and elements that do not read
    // back as they are: the block written holds them as the module's text reads.
    auto root = blockOf ({ { "saveStateVersionNumber", "1.0.6", nullptr } });
    addModule (*root, "2", "0");
    auto* module = root->getChildByName ("MODULE");
    auto* velocity = module->createNewChildElement ("MODULE_PARAM");
    velocity->setAttribute ("id", "saveStateGenerateModeVelocity");
    velocity->setAttribute ("value", "0.5");
    // Neighbouring text nodes cannot survive a round trip through text: "a" and "b" come back as
    // one node.
    velocity->addTextElement ("a");
    velocity->addTextElement ("b\r\n");
    velocity->addTextElement (" \t ");
    velocity->createNewChildElement ("INNER")->addTextElement (" ");
    // Names a type again inside the module, differing from the "2" on the MODULE element itself.
    auto* type = module->createNewChildElement ("MODULE_PARAM");
    type->setAttribute ("id", "saveStateModuleType");
    type->setAttribute ("value", "1");

    ASSERT_TRUE (manager.readFromXml (root.get(), false));
    ASSERT_EQ (manager.getNumModules(), 1);

    // The block as reading the module's text into it writes it.
    const auto text = chainXml();
    const auto written = juce::parseXML (text);
    auto* writtenModule = written->getChildByName ("MODULE");
    ASSERT_NE (writtenModule, nullptr);
    const auto read = juce::parseXML (manager.getModule (0)->getState());
    ASSERT_NE (read, nullptr);
    // Builds the expected block: the module keeps its own attributes, but its children become
    // those parsed from getState().
    writtenModule->deleteAllChildElements();

    // The children are copied because addChildElement takes ownership, while read still owns the
    // originals.
    for (const auto* child : read->getChildIterator())
        writtenModule->addChildElement (new juce::XmlElement (*child));

    EXPECT_EQ (text, written->toString());
    EXPECT_EQ (manager.modulesTree.getChild (0)[PitchSequencerManager::moduleDataProperty][1].toString(),
               manager.getModule (0)->getState());

    // Reading the normalised block must change nothing further, so a second save gives the same
    // text.
    ASSERT_TRUE (manager.readFromXml (written.get(), false));
    EXPECT_EQ (chainXml(), text);
}

TEST_F (ChainStateTest, ReadingWithoutUndoLeavesTheHistoryAlone)
{
    auto parsed = juce::parseXML (chainXml());
    manager.readFromXml (parsed.get(), false);
    EXPECT_FALSE (undoManager.canUndo());
    // A null block, as a failed parse would give, is refused with false.
    EXPECT_FALSE (manager.readFromXml (nullptr, false));
}

TEST_F (ChainStateTest, UndoableReadJoinsTheCallersStep)
{
    manager.addSequencer (PitchSequencerManager::stepType, true);
    // Taken before the root note changes, so the block holds root 0 and the later 5 can only
    // vanish through the read.
    auto parsed = juce::parseXML (chainXml());
    manager.setRootNote (5);
    manager.clearSequencers();

    // The caller opens the transaction and names it. If the read began one of its own, the
    // description would no longer be "preset load" and one undo would not cover the whole load.
    undoManager.beginNewTransaction ("preset load");
    manager.readFromXml (parsed.get(), true);
    EXPECT_EQ (undoManager.getUndoDescription(), "preset load");
    EXPECT_EQ (manager.getPlaybackInfo().rootNote, 0);

    // The load is over: the next edit is a step of its own again.
    manager.setRootNote (2);
    EXPECT_EQ (undoManager.getUndoDescription(), "root note change");
}

TEST_F (ChainStateTest, OldBlocksCountOctavesFromOne)
{
    // One is subtracted from the stored octave and the result is held within 0 to 8: "4" gives 3,
    // "0" gives -1 and so 0, "12" gives 11 and so 8.
    const std::pair<const char*, int> cases[] { { "4", 3 }, { "-1", 0 }, { "0", 0 }, { "12", 8 }, { "9", 8 } };

    for (const auto& [stored, expected] : cases)
    {
        auto block = blockOf ({ { "saveStateOctave", stored, nullptr } });
        manager.readFromXml (block.get(), false);
        EXPECT_EQ (manager.getPlaybackInfo().octave, expected) << stored;
    }

    // With this version number the octave is taken as stored, and -1 is a valid value.
    auto current = blockOf ({ { "saveStateVersionNumber", "1.0.6", nullptr }, { "saveStateOctave", "-1", nullptr } });
    manager.readFromXml (current.get(), false);
    EXPECT_EQ (manager.getPlaybackInfo().octave, -1);
}

TEST_F (ChainStateTest, StoredValuesAreClampedOrIgnored)
{
    // Looper 0 gets a known direction first, so that an ignored entry can be told from one that
    // resets it.
    manager.setSequenceLengthFree();
    manager.setLooperReverse (0, VireonReverseSetting::reverseForward, true);

    // Bars and start note are clamped, 0 to 1 and 200 to 127, while a negative stop note means
    // none. A direction of 3 and a looper index of 7 are both out of range and leave the
    // directions alone.
    auto block = blockOf ({ { "saveStateVersionNumber", "1.0.6", nullptr },
                            { "saveStateSequenceLengthBars", "0", nullptr },
                            { "saveStateSequencerLengthType", "3", nullptr },
                            { "saveStateStartPlaybackNote", "200", nullptr },
                            { "saveStateStopPlaybackNote", "-4", nullptr },
                            { "saveStateLooperReverse", "2", "7" },
                            { "saveStateLooperReverse", "3", "0" },
                            { "saveStatePlaybackSyncing", "3", nullptr },
                            { "saveStateConnectedClientType", "9", nullptr },
                            { "saveStateQuantizedPitch", "0", "0" },
                            { "saveStateQuantizedPitch", "7", "1" } });
    addModule (*block, "14", "0");
    addModule (*block, "3", "1");

    manager.readFromXml (block.get(), false);
    const auto info = manager.getPlaybackInfo();
    EXPECT_EQ (info.sequenceLengthBars, 1);
    EXPECT_EQ (info.sequenceLengthType, 1);
    EXPECT_EQ (manager.getPlaybackNoteControl().startNote, 127);
    EXPECT_FALSE (manager.getPlaybackNoteControl().stopNote.has_value());
    EXPECT_EQ (manager.getLooperReverse()[(size_t) (0)], 1);
    EXPECT_EQ (manager.getPlaybackSyncing(), 1);
    EXPECT_EQ (manager.getLinkedClient().type, 0);
    EXPECT_EQ (info.quantizerPitches, (juce::Array<int> { 0, 7 }));
    // The block lists pitches but no scale option, and the set then belongs to no named scale.
    EXPECT_EQ (info.scaleOption, ScaleOption::scaleNone);
    EXPECT_EQ (manager.getNumModules(), 1); // the unknown type is skipped, the next module read
}

TEST_F (ChainStateTest, StoredGlideTimesAreClampedToTheirRange)
{
    // The settings tree's listener reads every value as a whole number as well, so
    // a number no int can hold must not reach that conversion either.
    const std::pair<const char*, double> cases[] { { "2.5", 2.5 }, { "1e33", 5.0 }, { "-2", 0.0 }, { "-1e300", 0.0 } };

    for (const auto& [stored, expected] : cases)
    {
        auto block = blockOf ({ { "saveStateVersionNumber", "1.0.6", nullptr }, { "saveStateSlideTimeSeconds", stored, nullptr } });
        manager.readFromXml (block.get(), false);
        // Out-of-range times end at the nearer limit, 0 or 5, even when they are as large as 1e33.
        EXPECT_DOUBLE_EQ (manager.getSlideTime(), expected) << stored;
    }
}

TEST_F (ChainStateTest, DocumentOrderIsChainOrderAndOnlyPsmEmptiesTheChain)
{
    auto block = blockOf ({ { "saveStateVersionNumber", "1.0.6", nullptr } });
    // The indexes run against the document order, so sorting by index would swap the two modules.
    addModule (*block, "3", "1");
    addModule (*block, "3", "0");
    // Child 0 is the PSM element, so child 1 is the first module. Its parameter gives it type 2,
    // which marks it for the check below.
    block->getChildElement (1)->createNewChildElement ("MODULE_PARAM")->setAttribute ("id", "saveStateModuleType");
    block->getChildElement (1)->getChildElement (0)->setAttribute ("value", "2");

    manager.readFromXml (block.get(), false);
    ASSERT_EQ (manager.getNumModules(), 2);
    EXPECT_EQ (manager.getModule (0)->moduleType, MidiModule::modify);

    // A block without modules is still a complete state: the old chain goes, in the tree as well.
    auto onlyPsm = blockOf ({ { "saveStateRootNote", "2", nullptr } });
    manager.readFromXml (onlyPsm.get(), false);
    EXPECT_TRUE ((manager.getNumModules() == 0));
    EXPECT_EQ (manager.modulesTree.getNumChildren(), 0);
}

TEST_F (ChainStateTest, RootChangesShiftThePitchSetInPlace)
{
    // Each pitch of the major scale moves up by 2 modulo 12 and keeps its place, so 11 becomes 1
    // and stays last.
    manager.setRootNote (2);
    EXPECT_EQ (manager.getPlaybackInfo().quantizerPitches, (juce::Array<int> { 2, 4, 6, 7, 9, 11, 1 }));
    EXPECT_EQ (undoManager.getUndoDescription(), "root note change");

    manager.setQuantizerPitches ({ 0 }, ScaleOption::scaleNone);
    // Root -1 wraps to 11. The step from 2 to 11 is 9, which takes the single pitch 0 to 9.
    manager.setRootNote (-1);
    EXPECT_EQ (manager.getPlaybackInfo().rootNote, 11);
    EXPECT_EQ (manager.getPlaybackInfo().quantizerPitches, (juce::Array<int> { 9 }));

    // The set comes out sorted, with 14 and -1 dropped and the repeated 7 kept.
    manager.setQuantizerPitches ({ 14, 7, -1, 7, 3 }, ScaleOption::scaleCustom);
    EXPECT_EQ (manager.getPlaybackInfo().quantizerPitches, (juce::Array<int> { 3, 7, 7 }));
    EXPECT_EQ (undoManager.getUndoDescription(), "scale change");
    // 12 is not dropped as 14 was but becomes 0, the same note an octave lower.
    manager.setQuantizerPitches ({ 12 }, ScaleOption::scaleCustom);
    EXPECT_EQ (manager.getPlaybackInfo().quantizerPitches, (juce::Array<int> { 0 }));
}

TEST_F (ChainStateTest, TreeValuesOutsideTheirRangesAreIgnored)
{
    // Writing to the tree bypasses the setters, so the range checks have to hold where the manager
    // takes up tree values.
    auto& tree = manager.settingsTree;
    tree.setProperty (PitchSequencerManager::scaleOptionProperty, 9, nullptr);
    tree.setProperty (PitchSequencerManager::sequenceLengthTypeProperty, 0, nullptr);
    tree.setProperty (PitchSequencerManager::playbackSyncingProperty, 3, nullptr);
    EXPECT_EQ (manager.getPlaybackInfo().scaleOption, ScaleOption::scaleMajor);
    EXPECT_EQ (manager.getPlaybackInfo().sequenceLengthType, 1);
    EXPECT_EQ (manager.getPlaybackSyncing(), 1);

    // Cleared first, so that a true afterwards could only come from the write below.
    manager.sendReversePending = false;
    // The 5 does not stop the valid entries before it from being taken.
    tree.setProperty (PitchSequencerManager::looperReverseProperty, juce::Array<juce::var> { 1, 2, 5, 0, 0, 0, 0 }, nullptr);
    EXPECT_EQ (manager.getLooperReverse()[(size_t) (0)], 1);
    EXPECT_EQ (manager.getLooperReverse()[(size_t) (1)], 2);
    EXPECT_FALSE (manager.sendReversePending.load());

    manager.sendQuantizationPending = false;
    tree.setProperty (PitchSequencerManager::quantizedPitchesProperty, juce::Array<juce::var> { 0, 2, 4, 5, 7, 9, 11 }, nullptr);
    EXPECT_FALSE (manager.sendQuantizationPending.load());
}

TEST_F (ChainStateTest, LooperDirections)
{
    // Loopers run from 0 to 6, so 7 changes nothing and leaves no undo step.
    manager.setLooperReverse (7, VireonReverseSetting::reverseReverse, false);
    EXPECT_FALSE (undoManager.canUndo());

    // With true as the last argument the direction is set without an undo step or a send request;
    // false, further down, brings both.
    manager.setLooperReverse (3, VireonReverseSetting::reverseReverse, true);
    EXPECT_EQ (manager.getLooperReverse()[(size_t) (3)], 2);
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FALSE (manager.sendReversePending.load());

    manager.setLooperReverse (4, VireonReverseSetting::reverseForward, false);
    EXPECT_EQ (undoManager.getUndoDescription(), "reverse");
    EXPECT_TRUE (manager.sendReversePending.load());
}

TEST_F (ChainStateTest, EditorValuesBecomeStepsWhenTheTimerFires)
{
    // No message runs between the edits: however slow the machine, they are one
    // round of the timer's.
    manager.setSlideTimeFromEditor (1.0);
    juce::Thread::sleep (100);
    manager.setSlideTimeFromEditor (6.2);
    manager.setOctaveFromEditor (8.9);
    // The octave step is made last, so once its description shows, the slide step is already in
    // the history.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return undoManager.getUndoDescription() == "octave change"; }));

    // 6.2 was clamped to the longest glide time, 5.
    EXPECT_EQ (manager.getSlideTime(), 5.0);
    EXPECT_EQ (manager.getPlaybackInfo().octave, 8);
    EXPECT_EQ (undoManager.getUndoDescription(), "octave change");
    undoManager.undo();
    EXPECT_EQ (undoManager.getUndoDescription(), "slide change");
    // Both slide edits share one step, so this second undo empties the history.
    undoManager.undo();
    EXPECT_FALSE (undoManager.canUndo());

    auto control = manager.getPlaybackNoteControl();
    manager.updatePlaybackNoteControl (control, false);
    pumpMessages (450);
    control.latching = false;
    manager.updatePlaybackNoteControl (control, false);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return undoManager.getUndoDescription() == "syncing setting"; }));
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);

    // Nothing changed: no new step.
    undoManager.clearUndoHistory();
    manager.updatePlaybackNoteControl (control, false);
    // No step is expected, so there is no condition to wait for and a fixed time has to pass
    // instead.
    pumpMessages (450);
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (ChainStateTest, UndoingTheFirstGlideChangeForASiblingReturnsToNoGlide)
{
    manager.resetForDestination (false);
    // Leaves the glide change below as the only step in the history.
    undoManager.clearUndoHistory();
    manager.setSlideTimeFromEditor (1.2);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return undoManager.getUndoDescription() == "slide change"; }));

    undoManager.undo();
    // Undo needs the time from before the edit, 0 here, and redo the edited one, so the step has
    // to carry both.
    EXPECT_EQ (manager.getSlideTime(), 0.0);
    undoManager.redo();
    EXPECT_EQ (manager.getSlideTime(), 1.2);
}

TEST_F (ChainStateTest, SequenceLengthSteps)
{
    // Zero bars turns the reset on with 4 bars, unlike a stored 0, which is clamped to 1.
    manager.setSequenceLengthBars (0);
    EXPECT_EQ (manager.getPlaybackInfo().sequenceLengthType, 2);
    EXPECT_EQ (manager.getPlaybackInfo().sequenceLengthBars, 4);
    EXPECT_EQ (undoManager.getUndoDescription(), "turn on reset");

    manager.withUndoHistory ([this] { undoManager.undo(); });
    EXPECT_EQ (manager.getPlaybackInfo().sequenceLengthType, 1);
}
