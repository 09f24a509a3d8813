/*
 * Checks the Step editor both through its static helpers for ranges, layout and talus states and
 * as a live component in a home page. Mouse input goes through a desktop to the sliders, buttons
 * and rockers; results are read from the module's record, the undo history and, in the linked
 * test, the lines a sibling process has received. Data written straight into the record shows
 * after refreshState() or a tick. An undo can rebuild the editor, so references to it must then be
 * taken again.
 */
#include "link/VireonMessage.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/editors/PitchStepSequencerComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct StepEditorTest : HomeFixture
{
    // Returns the editor of the slot that is current at the time of the call; a reference held
    // across an undo may no longer be the one on the page.
    PitchStepSequencerComponent& stepEditor (HomePage& home) { return editorOfClass<PitchStepSequencerComponent> (home, home.currentSequencerIndex); }

    // Finds the module afresh on each call, so tests need not keep a reference while the chain
    // changes. The first module has to be a Step module, as the cast is not checked.
    StepSequencerMidiModule& step() { return *dynamic_cast<StepSequencerMidiModule*> (&moduleAt (0)); }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A point of a child of the editor, in the shell's coordinates.
    static juce::Point<int> at (juce::Component& shell, juce::Component& child, juce::Point<int> local)
    {
        return shell.getLocalPoint (&child, local);
    }

    // The beginning of the line that the sibling logs for an instruction to the first module.
    // Tests count such lines before an action and compare afterwards, since setting up the chain
    // may already have sent some.
    static juce::String instructionPrefix (int type)
    {
        return "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=" + juce::String (type);
    }
};
} // namespace

TEST_F (StepEditorTest, APitchDragIsOneDebouncedStepAndEveryValueReachesTheSibling)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    setFirstModuleType (home, ModuleTypes::stepType);
    home.openSequencerPage (0);
    auto& editor = stepEditor (home);
    ASSERT_EQ (editor.pitchSliders[1].getMaximum(), 12.0); // Saltmere's range
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // Choosing the module type above may have recorded steps. With an empty history, the single
    // undo further down must leave nothing to undo.
    processor.undoManager.clearUndoHistory();
    const auto sentBefore = sibling.countLines (instructionPrefix (3));

    // From the thumb at 0 upwards, a few pixels at a time, until the slider reads 5.
    auto& slider = editor.pitchSliders[1];
    // On a range of ±12 the value 0 sits in the middle of the slider, so pressing there takes hold
    // of the thumb without changing the value.
    auto point = at (*shell, slider, slider.getLocalBounds().getCentre());
    desktop.press (point);
    std::set<int> values;

    // Moves of two pixels are small enough to pass through the values one by one; the cap of 200
    // ends the loop if the slider does not follow.
    for (int i = 0; i < 200 && slider.getValue() < 5.0; ++i)
    {
        point.y -= 2;
        desktop.drag (point);
        // A set, because several moves can land on the same value; what matters is how many
        // different ones the drag went through.
        values.insert ((int) slider.getValue());
    }

    desktop.release (point);
    ASSERT_EQ (slider.getValue(), 5.0);
    EXPECT_EQ (step().data.stages[1].pitch, 5);

    // The step follows the last move by 250 ms, once.
    EXPECT_EQ (lastStep(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Step pitch #2"; }, 2000));
    // The sibling receives its messages in its own time, so the lines are waited for. Going from 0
    // to 5 passes 1, 2, 3, 4 and 5, hence at least five instructions for one undo step.
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix (3), sentBefore + 5));
    EXPECT_GE (values.size(), 5u);

    processor.undo();
    // One undo goes back to the value before the press, not to 4, and the empty history confirms
    // that the drag was recorded as one step.
    EXPECT_EQ (dynamic_cast<StepSequencerMidiModule*> (&moduleAt (0))->data.stages[1].pitch, 0);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // An alt-click returns a slider to 0.
    step().data.stages[3].pitch = 4;
    // The pitch was written behind the editor's back; this flag makes the next tick read it into
    // the slider.
    step().refreshRequested = true;
    home.refreshFromModel();
    auto& fourth = stepEditor (home).pitchSliders[3]; // the undo rebuilt the editor
    ASSERT_EQ (fourth.getValue(), 4.0);
    desktop.click (at (*shell, fourth, fourth.getLocalBounds().getCentre()), juce::ModifierKeys::altModifier);
    EXPECT_EQ (fourth.getValue(), 0.0);
    EXPECT_EQ (step().data.stages[3].pitch, 0);
}

TEST_F (StepEditorTest, LengthRockerAndStageButtonsDeclareAtOnce)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = stepEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    processor.undoManager.clearUndoHistory();

    // Stage 4 switches off at once, drawn dimmed.
    ASSERT_TRUE (editor.stageButtons[3].isVisible());
    ASSERT_EQ (editor.stageButtons[3].getButtonText(), "On");
    desktop.click (at (*shell, editor.stageButtons[3], editor.stageButtons[3].getLocalBounds().getCentre()));
    EXPECT_EQ (editor.stageButtons[3].getButtonText(), "Off");
    EXPECT_NEAR (editor.pitchSliders[3].getAlpha(), 0.9f, 0.005f);
    // A stage that is off loses the centre dot as well as some of its opacity.
    EXPECT_FALSE (editor.pitchSliderLooks[3].showCentreDot);
    EXPECT_EQ (lastStep(), "Step stage #4 off");
    EXPECT_FALSE (step().data.stages[3].enabled);

    // The rocker's ends.
    auto& rocker = editor.lengthRocker;
    struct Case
    {
        int length;
        const char* text;
        bool minus, plus;
    };

    // The ends of the range each disable one rocker button, and 2 shows the plural and both
    // buttons enabled.
    for (const auto& c : { Case { 1, "1 Step", false, true }, Case { 2, "2 Steps", true, true }, Case { 16, "16 Steps", true, false } })
    {
        step().data.setLength (c.length);
        editor.refreshState();
        EXPECT_EQ (rocker.getValueLabel().getText(), c.text);
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), c.minus) << c.length;
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), c.plus) << c.length;
        // The slider of the last stage in use must be visible, and the sixteenth only at full
        // length.
        EXPECT_EQ (editor.pitchSliders[(size_t) c.length - 1].isVisible(), true);
        EXPECT_EQ (editor.pitchSliders[15].isVisible(), c.length == 16);
    }

    processor.undoManager.clearUndoHistory();
    // JUCE delivers triggerClick() through the message queue, so the length changes only once the
    // loop below has run.
    rocker.getMinusButton().triggerClick();
    OnDesktop::runDispatchLoopUntil ([&] { return step().data.length == 15; }, 1000);
    EXPECT_EQ (step().data.length, 15);
    EXPECT_EQ (lastStep(), "Step sequence length");
    EXPECT_EQ (rocker.getValueLabel().getText(), "15 Steps");
    // The columns share the editor's width in whole pixels, so going from 16 to 15 stages widens
    // each of them.
    EXPECT_EQ (editor.pitchSliders[0].getWidth(), editor.getWidth() / 15);
}

TEST_F (StepEditorTest, RangesFollowDestinationAndUnit)
{
    // The second argument says whether pitches are scale tones. It matters with MIDI output, 15
    // against 24, but not for Saltmere, which has 12 either way.
    EXPECT_EQ (PitchStepSequencerComponent::pitchRange (UiCommon::saltmere, true), 12);
    EXPECT_EQ (PitchStepSequencerComponent::pitchRange (UiCommon::saltmere, false), 12);
    EXPECT_EQ (PitchStepSequencerComponent::pitchRange (UiCommon::midiOutput, true), 15);
    EXPECT_EQ (PitchStepSequencerComponent::pitchRange (UiCommon::midiOutput, false), 24);
    EXPECT_EQ (PitchStepSequencerComponent::pitchRange (UiCommon::kelpfold, false), 24);

    // A transposer in scale tones: ±15, no stage switches, every slider opaque with its dot.
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::stepType });
    auto& home = shell->homePage;
    // stepEditor() follows the page's current index, so the second module has to be made current
    // before its editor is looked up.
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    auto& editor = stepEditor (home);
    auto& module = *dynamic_cast<StepSequencerMidiModule*> (&moduleAt (1));
    // For a generating module this would dim the slider and remove its dot. A transposer has no
    // stage switches, so the stored flag must have no effect on its look.
    module.data.stages[2].enabled = false;
    editor.refreshState();
    EXPECT_EQ (editor.pitchSliders[0].getMaximum(), 15.0);
    EXPECT_FALSE (editor.stageButtons[0].isVisible());
    EXPECT_FLOAT_EQ (editor.pitchSliders[2].getAlpha(), 1.0f);
    EXPECT_TRUE (editor.pitchSliderLooks[2].showCentreDot);
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (0.0), "Root");
}

TEST_F (StepEditorTest, LayoutOfColumnsButtonsAndRockers)
{
    const Dimensions d;

    // The lengths lie on both sides of 13, where the gap beside a button shrinks from 2 to 1. At
    // 13 a column is 720 / 13 = 55 wide, so the fourth slider starts at 165 and its button at 166
    // with a width of 53.
    for (const auto length : { 8, 12, 13, 16 })
    {
        const auto layout = PitchStepSequencerComponent::layoutFor (720, 436, length, d);
        const auto c = 720 / length;
        const auto inset = length >= 13 ? 1 : 2;
        EXPECT_EQ (layout.sliders[3], juce::Rectangle<int> (3 * c, 0, c, 314)) << length;
        EXPECT_EQ (layout.buttons[3], juce::Rectangle<int> (3 * c + inset, 302, c - 2 * inset, 36)) << length;
        // The two stage knobs split the slider's height of 314 into halves of 157, one above the
        // other.
        EXPECT_EQ (layout.noteLengthKnobs[3], juce::Rectangle<int> (3 * c, 0, c, 157));
        EXPECT_EQ (layout.velocityKnobs[3], juce::Rectangle<int> (3 * c, 157, c, 157));
    }

    const auto layout = PitchStepSequencerComponent::layoutFor (720, 436, 8, d);
    EXPECT_EQ (layout.lengthRocker.getWidth(), 192);
    EXPECT_EQ (layout.looperRocker.getWidth(), 240);
    EXPECT_EQ (layout.lengthRocker.getHeight(), 44);
    // Centred in the width of 720, the rocker of 192 runs from 264 to 456.
    EXPECT_EQ (layout.lengthRocker.getCentreX(), 360);
    EXPECT_EQ (layout.changeLooperPositions.getBottom(), layout.lengthRocker.getY() - 4);
    EXPECT_EQ (layout.back.getX(), layout.looperRocker.getRight());
    EXPECT_EQ (layout.back.getY(), layout.looperRocker.getY() + 6);
}

// The value bubble of a pitch slider is drawn by the editor itself, inside its bounds,
// like the other stage editors' bubbles: never a window of its own, which shows as a
// black box without a compositor and can hang past the plug-in's window.
TEST_F (StepEditorTest, TheValueBubbleIsDrawnInsideTheEditorOverEveryStage)
{
    const auto shell = makeMidiPage (ModuleTypes::stepType);
    auto& editor = stepEditor (shell->homePage);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    const auto stages = editor.getTalusSliderCount();
    ASSERT_EQ (stages, 8);

    // Looks through direct children only, as the bubble must belong to the editor itself, and
    // skips hidden ones because a bubble component may exist without being shown.
    const auto bubbleOn = [] (juce::Component& parent) -> juce::BubbleComponent*
    {
        for (auto* child : parent.getChildren())
            if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child); bubble != nullptr && bubble->isVisible())
                return bubble;

        return nullptr;
    };

    // The outermost columns are where a bubble wider than its slider would first run over the
    // editor's edge.
    for (const auto stage : { 0, stages - 1 })
    {
        auto& slider = editor.pitchSliders[(size_t) stage];
        // Taken before the press, so that it shows what the bubble will later cover.
        const auto withoutBubble = desktop.snapshot();
        auto point = at (*shell, slider, slider.getLocalBounds().getCentre());
        desktop.press (point);
        // A small move is enough to start the drag. The mouse button stays down during the checks
        // below, since the bubble belongs to the drag.
        point.y -= 6;
        desktop.drag (point);

        // Components placed on the desktop by themselves are listed here; a bubble among them
        // would be a window of its own.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            EXPECT_EQ (dynamic_cast<juce::BubbleComponent*> (juce::Desktop::getInstance().getComponent (i)), nullptr) << stage;

        auto* bubble = bubbleOn (editor);
        ASSERT_NE (bubble, nullptr) << stage;
        const auto area = shell->getLocalArea (bubble, bubble->getLocalBounds());
        EXPECT_TRUE (editor.getLocalBounds().contains (bubble->getBounds())) << stage << " " << bubble->getBounds().toString();
        EXPECT_TRUE (shell->getLocalBounds().contains (area)) << stage;

        // Outside the bubble's rounded shape its box shows what lies beneath.
        const auto withBubble = desktop.snapshot();
        // One pixel inside the corner of the bubble's box is still outside its rounded outline, so
        // the colour there has to match the earlier snapshot, within a small tolerance.
        const auto corner = area.getTopLeft() + juce::Point<int> (1, 1);
        EXPECT_TRUE (Pixels::near (withBubble.getPixelAt (corner.x, corner.y), withoutBubble.getPixelAt (corner.x, corner.y), 8))
            << stage << " " << Pixels::describe (withBubble.getPixelAt (corner.x, corner.y));

        desktop.release (point);
    }
}

TEST_F (StepEditorTest, LooperPositionsMoveWithTheClickedStage)
{
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;
    chain.setActiveLooperCount (7);
    home.openSequencerPage (0);
    auto& editor = stepEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    ASSERT_TRUE (editor.looperPositions.changeButton.isVisible());
    desktop.click (at (*shell, editor.looperPositions.changeButton, editor.looperPositions.changeButton.getLocalBounds().getCentre()));
    ASSERT_TRUE (editor.looperPositions.active);
    ASSERT_TRUE (editor.looperPositions.rocker.isVisible());
    EXPECT_FALSE (editor.lengthRocker.isVisible());

    step().data.startPosition[0] = 2;
    step().data.position[0] = 5;
    editor.refreshState();
    EXPECT_EQ (editor.looperPositionButtons[5].getButtonText(), "LOOPER HERE");
    EXPECT_EQ (editor.looperPositionButtons[6].getButtonText(), "LOOPER NOT HERE");

    processor.undoManager.clearUndoHistory();
    desktop.click (at (*shell, editor.looperPositionButtons[6], editor.looperPositionButtons[6].getLocalBounds().getCentre()));
    // The start moves by as many stages as the position does: 5 to 6 is one on, so 2 becomes 3.
    EXPECT_EQ (std::pair (step().data.startPosition[0], step().data.position[0]), std::pair (3, 6));
    EXPECT_EQ (lastStep(), "Step looper position");
    desktop.click (at (*shell, editor.looperPositionButtons[1], editor.looperPositionButtons[1].getLocalBounds().getCentre()));
    // From 6 to 1 is five back. The start would be 3 - 5 = -2 and wraps around the eight stages to
    // 6.
    EXPECT_EQ (std::pair (step().data.startPosition[0], step().data.position[0]), std::pair (6, 1));
    EXPECT_EQ (editor.looperPositionButtons[1].getButtonText(), "LOOPER HERE");

    // Four stages, seven loopers: looper 5 can be chosen.
    step().data.setLength (4);
    editor.looperPositions.selectedLooper = 3;
    editor.refreshState();
    editor.looperPositions.rocker.getPlusButton().triggerClick();
    OnDesktop::runDispatchLoopUntil ([&] { return editor.looperPositions.selectedLooper == 4; }, 1000);
    editor.updateUiState();
    EXPECT_EQ (editor.looperPositions.selectedLooper, 4);
    EXPECT_EQ (editor.looperPositions.rocker.getValueLabel().getText(), "Looper 5 position");

    // Fewer loopers than the chosen one: back to the first.
    chain.setActiveLooperCount (3);
    // With three loopers left, index 4 no longer exists, so the refresh has to choose a valid one.
    editor.updateUiState();
    EXPECT_EQ (editor.looperPositions.selectedLooper, 0);

    // Back, and the mini view leaves the mode.
    desktop.click (at (*shell, editor.looperPositions.backButton, editor.looperPositions.backButton.getLocalBounds().getCentre()));
    EXPECT_FALSE (editor.looperPositions.active);
}

TEST_F (StepEditorTest, WhileRecordingTheSlidersFollowTheRecordedPitches)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& editor = stepEditor (home);
    auto& chain = processor.sequencerManager;
    // Replaces real time for the editor, so the half second below passes in exact steps however
    // slowly the test runs.
    FakeEditorClock clock;

    chain.recording = true;
    step().data.stages[2].pitch = 7; // as the recording block writes it
    // No refresh flag is set: while recording, a plain tick must be enough to move the sliders.
    home.refreshFromModel();
    EXPECT_EQ (editor.pitchSliders[2].getValue(), 7.0);

    // After recording ends they follow for half a second more, here at the 16 Hz a
    // host may tick the editor at, then no longer.
    chain.recording = false;

    // The ticks fall at 0, 1/16 and so on up to 7/16 of a second, all within the half second. The
    // last advance brings the clock to exactly 0.5.
    for (int i = 0; i < 8; ++i)
    {
        step().data.stages[2].pitch = 10 + i;
        home.refreshFromModel();
        EXPECT_EQ (editor.pitchSliders[2].getValue(), 10.0 + i);
        clock.advance (1.0 / 16.0);
    }

    step().data.stages[2].pitch = 3;
    home.refreshFromModel();
    // The stored pitch is now 3, but the time is over, so the slider keeps the last value it
    // followed, 10 + 7 = 17.
    EXPECT_EQ (editor.pitchSliders[2].getValue(), 17.0);
}

TEST_F (StepEditorTest, TalusRenderingsFollowThePlayPositions)
{
    StepSequencerMidiModule::Record record;
    record.setLength (8);
    // One position for each looper lane; the last argument of talusFor() says how many of them
    // count.
    record.position = { 2, 5, 5, 7, 0, 0, 0 };
    record.stages[2].enabled = false;

    const auto midi = PitchStepSequencerComponent::talusFor (record, UiCommon::midiOutput, 1);
    // MIDI output has one lane here, at stage 2, and a playing stage that is off is drawn as
    // muted. The second lane's stage 5 is ignored.
    EXPECT_EQ (midi[2], UiCommon::PlayingMuted);
    EXPECT_EQ (midi[5], UiCommon::Inactive);

    const auto sibling = PitchStepSequencerComponent::talusFor (record, UiCommon::saltmere, 3);
    // With a sibling the same disabled stage counts as playing, and two lanes on stage 5 light it
    // just as one would.
    EXPECT_EQ (sibling[2], UiCommon::Playing);
    EXPECT_EQ (sibling[5], UiCommon::Playing);
    EXPECT_EQ (sibling[7], UiCommon::Inactive); // lane 3 is not active
    EXPECT_EQ (sibling[0], UiCommon::Inactive);
}
