/*
 * Checks the Shift module's editor: the layout and range of its pitch dials, how they follow the
 * module's stored offsets, and how edits travel back. The editor takes a new looper count on a
 * page refresh, but re-reads the offsets only when the module's refresh flag is raised or the page
 * is told that the sequencer changed. Tests that write lanePitch directly depend on that
 * difference. Edits made at a dial go straight to the module, and a drag also sends instructions
 * to a linked sibling and leaves one undo step after a pause.
 */
#include "engine/PitchShifterMidiModule.h"
#include "link/VireonMessage.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/PitchShifterSequencerComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct ShiftEditorTest : HomeFixture
{
    PitchShifterSequencerComponent& shiftEditor (HomePage& home) { return editorOfClass<PitchShifterSequencerComponent> (home, 0); }

    // Valid only while slot 0 holds a Shift module, since the cast result is dereferenced at once.
    PitchShifterMidiModule& shift() { return *dynamic_cast<PitchShifterMidiModule*> (&moduleAt (0)); }
};
} // namespace

TEST_F (ShiftEditorTest, DialRowsByLooperCountAndRangeByProduct)
{
    const Dimensions d;
    struct Case
    {
        int loopers, size, firstX;
    };

    // The first x centres the row with gaps of 16: three dials of 112 take 368, and (720 - 368) /
    // 2 = 176. Six of that size would need 752, more than the width of 720, so from six on the
    // dials are 80 wide.
    for (const auto& c : { Case { 3, 112, 176 }, Case { 5, 112, 48 }, Case { 6, 80, 80 }, Case { 7, 80, 32 } })
    {
        EXPECT_EQ (PitchShifterSequencerComponent::dialBounds (0, c.loopers, 720, 300, d),
                   juce::Rectangle<int> (c.firstX, (300 - c.size) / 2, c.size, c.size)) << c.loopers;
        EXPECT_EQ (PitchShifterSequencerComponent::dialBounds (1, c.loopers, 720, 300, d).getX(), c.firstX + c.size + 16);
    }

    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    auto& editor = shiftEditor (home);
    EXPECT_EQ (editor.pitchDials[0].getMaximum(), 12.0); // Saltmere
    EXPECT_TRUE (editor.isSimpleSequencer());

    processor.sequencerManager.setActiveLooperCount (3);
    home.refreshFromModel();
    EXPECT_TRUE (editor.pitchDials[2].isVisible());
    EXPECT_FALSE (editor.pitchDials[3].isVisible());
    EXPECT_EQ (editor.pitchDials[1].getWidth(), 112);
    EXPECT_EQ (editor.pitchDials[1].getX() - editor.pitchDials[0].getX(), 128);

    // A new count on the next tick, the offsets not re-read.
    shift().lanePitch[0] = 4;
    processor.sequencerManager.setActiveLooperCount (7);
    home.refreshFromModel();
    EXPECT_TRUE (editor.pitchDials[6].isVisible());
    EXPECT_EQ (editor.pitchDials[6].getWidth(), 80);
    EXPECT_EQ (editor.pitchDials[0].getValue(), 0.0);

    // An undo (changed elsewhere) re-reads them.
    shift().refreshRequested = true;
    home.refreshFromModel();
    EXPECT_EQ (editor.pitchDials[0].getValue(), 4.0);
}

TEST_F (ShiftEditorTest, KelpfoldDialsRunTwoOctaves)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    home.connectedToKelpfold();
    home.initialize();
    // The editor is looked up after initialize, so the range is read from the one now in the slot.
    EXPECT_EQ (shiftEditor (home).pitchDials[0].getMaximum(), 24.0);
    EXPECT_EQ (shiftEditor (home).pitchDials[0].getMinimum(), -24.0);
}

TEST_F (ShiftEditorTest, TheDialHoldsTheStoredOffsetAndReadsItInTheScale)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;
    chain.setRootNote (0);
    // The scale holds only 0 and 7, so a stored offset of 5 is read as 7, the nearer of the two.
    // The dial's value stays 5 and only its text says "+7".
    chain.setQuantizerPitches ({ 0, 7 }, ScaleOption::scaleCustom);
    shift().lanePitch[1] = 5;
    home.sequencerChanged (0, true);
    auto& editor = shiftEditor (home);

    EXPECT_EQ (editor.pitchDials[1].getValue(), 5.0);
    EXPECT_EQ (PitchDialKnobLookAndFeel::getText (5.0, editor.pitchDialLook.displayMode, chain.getPitchSettings()), "+7");

    // A nudge writes the offset next to the stored one.
    editor.pitchDials[1].setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (shift().lanePitch[1], 6);
}

TEST_F (ShiftEditorTest, ADragSendsEveryValueAndRecordsOneStepAfterQuiet)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    ASSERT_NE (dynamic_cast<PitchShifterSequencerComponent*> (sequencerAt (home, 0)), nullptr);
    auto& editor = shiftEditor (home);
    processor.undoManager.clearUndoHistory();
    const auto prefix = "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=1";
    const auto sentBefore = sibling.countLines (prefix);

    // Upwards from the dial's centre, a few pixels at a time, until it reads 5.
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& dial = editor.pitchDials[2];
    auto point = shell->getLocalPoint (&dial, dial.getLocalBounds().getCentre());
    desktop.press (point);
    // Collects the distinct values the dial passes through, since a mouse move that leaves the
    // value unchanged is not expected to send anything.
    std::set<int> values;

    for (int i = 0; i < 200 && dial.getValue() < 5.0; ++i)
    {
        point.y -= 2;
        desktop.drag (point);
        values.insert ((int) dial.getValue());
    }

    desktop.release (point);
    ASSERT_EQ (dial.getValue(), 5.0);
    // The dial starts at 0, so a 0 in the set means it had not moved yet. A drag that passes 1, 2,
    // 3, 4 and 5 must give at least five instructions.
    values.erase (0);

    EXPECT_EQ (shift().lanePitch[2], 5);
    // The module already holds the value, but the undo step waits for a quiet period, so nothing
    // is recorded yet.
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "");
    EXPECT_TRUE (sibling.waitForLines (prefix, sentBefore + (int) values.size()));
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.undoManager.getUndoDescription() == "Shift pitch #3"; }, 2000));

    processor.undo();
    // One undo empties the history and restores 0, which shows that the whole drag was recorded as
    // a single step.
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (shift().lanePitch[2], 0);

    // An alt-click returns a dial to no shift.
    shift().lanePitch[0] = 7;
    // Without the flag the refresh would leave the dial at its old value, and the alt-click would
    // have nothing to reset.
    shift().refreshRequested = true;
    home.refreshFromModel();
    ASSERT_EQ (editor.pitchDials[0].getValue(), 7.0);
    desktop.click (shell->getLocalPoint (&editor.pitchDials[0], editor.pitchDials[0].getLocalBounds().getCentre()),
                   juce::ModifierKeys::altModifier);
    EXPECT_EQ (editor.pitchDials[0].getValue(), 0.0);
    EXPECT_EQ (shift().lanePitch[0], 0);
}

TEST_F (ShiftEditorTest, AnEditorWhoseModuleLeftTheChainReadsNothingOfIt)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    auto& editor = shiftEditor (home);
    const auto before = editor.pitchDials[0].getValue();

    // The chain replaces the module; the old one waits for the page's next tick,
    // which rebuilds the slot. Until then the editor reads nothing of it.
    processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::midiType, 0, true, {} });
    ASSERT_EQ (processor.sequencerManager.getModuleType (0), ModuleTypes::midiType);
    // Gives the poll something to react to: an editor that still followed the chain would now show
    // its sixth dial.
    processor.sequencerManager.setActiveLooperCount (6);

    // The editor's own poll, as the tick runs it before the page rebuilds the slot.
    {
        // The lock is held for the poll alone and released before the checks.
        const juce::ScopedLock list (processor.sequencerManager.getModuleListLock());
        editor.updateUiState();
    }

    EXPECT_EQ (editor.pitchDials[0].getValue(), before);
    // Still hidden, so the poll left the layout alone as well as the values.
    EXPECT_FALSE (editor.pitchDials[5].isVisible());
}
