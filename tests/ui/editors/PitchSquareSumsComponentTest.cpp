/*
 * Runs the Sum editor in a home page and checks the texts, visibility and values it shows against
 * the module's stored data. Tests change that data directly or through mouse input on a desktop.
 * After a direct change the editor has to be brought up to date with refreshState() or a home page
 * tick, refreshFromModel(), before its widgets are read. Recorded edits are read back as undo
 * descriptions: rocker clicks appear there at once, while dial drags and knob resets are waited
 * for with the message loop running.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/PitchSquareSumsComponent.h"

#include <gtest/gtest.h>

namespace
{
struct SumEditorTest : HomeFixture
{
    using Editor = PitchSquareSumsComponent;

    // The lookup uses the page's current index at the moment of the call, so a test opens its page
    // first and then takes the reference.
    Editor& sumEditor (HomePage& home) { return editorOfClass<Editor> (home, home.currentSequencerIndex); }

    // The cast result is dereferenced unchecked, so the first module of the chain must be a Sum
    // module before a test calls this.
    SquaresMidiModule& sum() { return *dynamic_cast<SquaresMidiModule*> (&moduleAt (0)); }

    // JUCE gives an empty string when there is nothing to undo, which the tests use to show that
    // an edit has not been recorded yet.
    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A chain of one new Sum module; the first tick serves the type change, so that
    // the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeSumHome()
    {
        auto shell = makeMidiHome ({ ModuleTypes::sumType });
        shell->homePage.refreshFromModel();
        // Drops whatever building the chain recorded, so that lastStep() starts out empty and
        // names only what the test itself does.
        processor.undoManager.clearUndoHistory();
        return shell;
    }

    // Drags a dial straight up (pixels > 0) or down from its centre until the
    // condition holds, a few pixels at a time.
    static void turnUntil (OnDesktop& desktop, juce::Component& shell, juce::Slider& dial, int step, const std::function<bool()>& done)
    {
        // The mouse works in the shell's coordinates, so the dial's centre is converted before the
        // press.
        auto point = shell.getLocalPoint (&dial, dial.getLocalBounds().getCentre());
        desktop.press (point);

        // The cap of 100 moves ends the loop even if the condition is not met; nothing is reported
        // then, so callers have to check the values they expected.
        for (int i = 0; i < 100 && ! done(); ++i)
        {
            // Screen y grows downwards, so a positive step moves the mouse up and a negative one
            // moves it down.
            point.y -= step;
            desktop.drag (point);
        }

        desktop.release (point);
    }
};
} // namespace

TEST_F (SumEditorTest, TextsOfStagesOutputAndRocker)
{
    struct PitchCase
    {
        double value;
        bool scaleRange;
        const char* text;
    };

    // In the scale range the value counts steps away from the root, so the interval name is one
    // higher: 0 is the root, 1 the second and 7 the octave. Outside it the value is a plain
    // number, signed unless it is 0.
    for (const auto& c : { PitchCase { 3, false, "+3" }, PitchCase { 0, false, "0" }, PitchCase { -5, false, "-5" },
                           PitchCase { 0, true, "Root" }, PitchCase { 1, true, "+2nd" }, PitchCase { -1, true, "-2nd" },
                           PitchCase { 7, true, "+Octave" } })
        EXPECT_EQ (Editor::stagePitchText (c.value, c.scaleRange), c.text) << c.value;

    // The scale range needs three things together: MIDI output, the modify role and the scalar
    // unit. Each of the three cases below changes one of them and must lose it.
    EXPECT_TRUE (Editor::usesScaleRange (UiCommon::midiOutput, MidiModule::modify, MidiModule::scalar));
    EXPECT_FALSE (Editor::usesScaleRange (UiCommon::saltmere, MidiModule::modify, MidiModule::scalar));
    EXPECT_FALSE (Editor::usesScaleRange (UiCommon::midiOutput, MidiModule::generate, MidiModule::scalar));
    EXPECT_FALSE (Editor::usesScaleRange (UiCommon::midiOutput, MidiModule::modify, MidiModule::semitones));

    // The same sum reads as a note name with MIDI output and as a bare number with a sibling; note
    // 60 is called C3 here, so 67 would be G3.
    EXPECT_EQ (Editor::outputText (60, UiCommon::midiOutput), "C3");
    EXPECT_EQ (Editor::outputText (60, UiCommon::kelpfold), "60");
    EXPECT_EQ (Editor::stageCountText (1), "1 Stages");

    // Which stages light: those in use that are on.
    Editor::Record record;
    record.stageCount = 3;
    record.stages[1].isOn = true;
    record.stages[5].isOn = true;
    // Stage 2 is within the three in use and lights. Stage 6 is on as well, but lies beyond the
    // count and stays dark.
    EXPECT_EQ (Editor::litStages (record), (std::array<bool, 8> { false, true, false, false, false, false, false, false }));
    record.stageCount = 40; // stored data: every stage, no further
    EXPECT_TRUE (Editor::litStages (record)[5]);
}

TEST_F (SumEditorTest, RockerEndsAndItsStepsDeclareAtOnce)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);
    auto& rocker = editor.stageCountRocker;
    ASSERT_TRUE (rocker.isVisible());
    EXPECT_EQ (rocker.getValueLabel().getText(), "4 Stages");

    struct Case
    {
        int stored, shown;
        const char* text;
        bool minus, plus;
    };

    // The last two cases are stored counts outside 1 to 8. The editor shows them clamped, 40 as 8
    // and -2 as 1, and the rocker button that would lead further out is disabled.
    for (const auto& c : { Case { 1, 1, "1 Stages", false, true }, Case { 8, 8, "8 Stages", true, false },
                           Case { 40, 8, "8 Stages", true, false }, Case { -2, 1, "1 Stages", false, true } })
    {
        // This write bypasses the editor, so nothing on screen changes until refreshState() reads
        // the record again.
        sum().data.stageCount = c.stored;
        editor.refreshState();
        EXPECT_EQ (rocker.getValueLabel().getText(), c.text) << c.stored;
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), c.minus) << c.stored;
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), c.plus) << c.stored;
        // The last stage in use must be visible, and the eighth dial only when eight stages are
        // shown.
        EXPECT_TRUE (editor.pitchSliders[(size_t) c.shown - 1].isVisible()) << c.stored;
        EXPECT_EQ (editor.periodDials[7].isVisible(), c.shown == 8) << c.stored;
    }

    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    sum().data.stageCount = 8;
    editor.refreshState();
    auto& minus = rocker.getMinusButton();
    desktop.click (shell->getLocalPoint (&minus, minus.getLocalBounds().getCentre()));
    // No message loop runs between the click and these checks: the count, the undo step and the
    // label have to be right as soon as the click returns.
    EXPECT_EQ (sum().data.stageCount, 7);
    EXPECT_EQ (lastStep(), "Sum stages number");
    EXPECT_EQ (rocker.getValueLabel().getText(), "7 Stages");
    EXPECT_FALSE (editor.pitchSliders[7].isVisible());
}

TEST_F (SumEditorTest, APeriodLoweredToTheCounterFlipsTheStage)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // Stage 4: period 8, counted 5 steps, off.
    sum().data.stages[3].counter = 5;
    auto& dial = editor.periodDials[3];
    ASSERT_EQ (dial.getValue(), 8.0);

    // Raising the period leaves the stage as it is.
    turnUntil (desktop, *shell, dial, 5, [&] { return dial.getValue() >= 12.0; });
    EXPECT_EQ (sum().data.stages[3].period, (int) dial.getValue());
    EXPECT_FALSE (sum().data.stages[3].isOn);
    EXPECT_EQ (sum().data.stages[3].counter, 5);

    // Lowering it to the counter flips the stage and restarts its count.
    turnUntil (desktop, *shell, dial, -5, [&] { return dial.getValue() <= 5.0; });
    // The stage had counted 5 steps of a period of 8. Once the period is no longer above 5 the
    // count is complete, so the stage goes from off to on and the counter starts again at 0.
    EXPECT_TRUE (sum().data.stages[3].isOn);
    EXPECT_EQ (sum().data.stages[3].counter, 0);
    // The data has changed already, but the undo step is debounced, so it is missing here and
    // arrives while the message loop runs.
    EXPECT_EQ (lastStep(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Sum period #4"; }, 2000));

    // The tick lights it: opaque and active, the others dimmed and plain.
    EXPECT_EQ (editor.getTalusSliderCount(), 4);
    home.refreshFromModel();
    EXPECT_NEAR (editor.pitchSliders[3].getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (editor.talusRenderings[3], UiCommon::Playing);
    // JUCE keeps a component's alpha in eight bits, so 0.9 reads back as about 229/255 = 0.898.
    // The tolerance of 0.005 allows for that.
    EXPECT_NEAR (editor.pitchSliders[2].getAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (editor.talusRenderings[2], UiCommon::Inactive);

    // Beyond the stage count a stage that is on stays dimmed and plain.
    sum().data.stages[6].isOn = true;
    home.refreshFromModel();
    EXPECT_NEAR (editor.pitchSliders[6].getAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (editor.talusRenderings[6], UiCommon::Inactive);
}

TEST_F (SumEditorTest, TalusCountFollowsTheFirstTick)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    sum().data.stageCount = 6;
    // The count of 6 is stored before the slot is told of the change, and the editor is looked up
    // afterwards. It then shows six sliders while its talus count is still 4, which the first tick
    // corrects.
    home.sequencerChanged (0, true);
    auto& editor = sumEditor (home);
    EXPECT_EQ (editor.getTalusSliderCount(), 4);
    EXPECT_TRUE (editor.pitchSliders[5].isVisible());
    home.refreshFromModel();
    EXPECT_EQ (editor.getTalusSliderCount(), 6);
}

TEST_F (SumEditorTest, OutputLineNamesTheNoteWithMidiOutput)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    // With no stage on, the sum adds nothing, so the line names the root in the octave set here.
    processor.sequencerManager.setOctave (3);
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);
    EXPECT_TRUE (editor.outputLabel.isVisible());
    home.refreshFromModel();
    // The label's text is waited for with the message loop running, as it need not have changed by
    // the time the tick returns.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.outputLabel.getText() == "Output: C3"; }, 1000))
        << editor.outputLabel.getText();

    sum().data.stages[2].isOn = true; // +7
    // Seven semitones above C3 is G3.
    home.refreshFromModel();
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.outputLabel.getText() == "Output: G3"; }, 1000))
        << editor.outputLabel.getText();

    // The home view hides the line and the rocker.
    home.backToHome();
    EXPECT_FALSE (editor.outputLabel.isVisible());
    EXPECT_FALSE (editor.stageCountRocker.isVisible());
    EXPECT_FALSE (editor.periodDials[0].isVisible());
}

TEST_F (SumEditorTest, ASiblingSeesPlainNumbers)
{
    const auto shell = makeSiblingHome (ModuleTypes::sumType);
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);

    sum().data.stages[2].isOn = true; // +7
    home.refreshFromModel();
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.outputLabel.getText() == "Output: 7"; }, 1000))
        << editor.outputLabel.getText();

    // A transposer in scale tones keeps ±12 and signed numbers with a sibling.
    sum().setModuleType (MidiModule::modify, false, true);
    // Asks for the stage values and ranges to be read again at the next tick after the change of
    // role.
    sum().refreshRequested = true;
    home.refreshFromModel();
    EXPECT_EQ (editor.pitchSliders[0].getMaximum(), 12.0);
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (3.0), "+3");
}

TEST_F (SumEditorTest, AScaleToneTransposerShowsDegrees)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);

    // Entering the transpose role in scale tones: the model converts the stage
    // pitches (2, 4, 7, 9 semitones become 1, 2, 4, 5 degrees); the tick re-reads.
    sum().setModuleType (MidiModule::modify, false, true);
    sum().transposeTypeChanged = true;
    home.refreshFromModel();
    EXPECT_FALSE (sum().transposeTypeChanged.load());
    // Degrees use a range of ±8 instead of the ±12 of semitones. The third stage, 7 semitones, is
    // the fifth of the scale and so becomes degree 4.
    EXPECT_EQ (editor.pitchSliders[0].getRange(), juce::Range<double> (-8.0, 8.0));
    EXPECT_EQ (editor.pitchSliders[2].getValue(), 4.0);
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (0.0), "Root");
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (1.0), "+2nd");

    // Back in semitones the pitches come back, the sliders ±12.
    sum().setModifyMode (MidiModule::semitones, true, true);
    // Unlike above, no flag is set by hand: after setModifyMode() one tick is enough to turn
    // degree 4 back into 7 semitones, in the record and on the slider.
    home.refreshFromModel();
    EXPECT_EQ (editor.pitchSliders[0].getMaximum(), 12.0);
    EXPECT_EQ (editor.pitchSliders[2].getValue(), 7.0);
    EXPECT_EQ (sum().data.stages[2].pitch, 7);
}

TEST_F (SumEditorTest, StageLaneKnobsReturnToFullOnDoubleClick)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);
    ASSERT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 720, 436));
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    ASSERT_TRUE (home.editStagesButton.isVisible());
    // The button swaps the pitch sliders for the stage lane's knobs in the same columns; the
    // period dials stay.
    desktop.click (shell->getLocalPoint (&home.editStagesButton, home.editStagesButton.getLocalBounds().getCentre()));
    auto& knob = editor.noteLengthKnobs[2];
    ASSERT_TRUE (knob.isVisible());
    EXPECT_FALSE (editor.pitchSliders[2].isVisible());
    EXPECT_TRUE (editor.periodDials[2].isVisible());

    sum().edit ("set up", MidiModule::StateChange::atOnce, [] (MidiModule& m) { static_cast<SquaresMidiModule&> (m).data.stages[2].gateFactor = 0.5; });
    editor.refreshState();
    // The knob has to start away from full, or the double-click below would prove nothing.
    ASSERT_EQ (knob.getValue(), 0.5);
    desktop.doubleClick (shell->getLocalPoint (&knob, knob.getLocalBounds().getCentre()));
    EXPECT_EQ (knob.getValue(), 1.0);
    EXPECT_EQ (sum().data.stages[2].gateFactor, 1.0);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "Gate length: 100%");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Sum note length #3"; }, 2000));

    // A transposer closes the stage lane.
    sum().setModuleType (MidiModule::modify, false, true);
    // The lane was open until here. Refreshing after the change of role must both clear the mode
    // and bring the pitch sliders back.
    editor.refreshState();
    EXPECT_FALSE (editor.stageLaneShown);
    EXPECT_TRUE (editor.pitchSliders[2].isVisible());
}

TEST_F (SumEditorTest, ColumnsOnTheModulePage)
{
    const auto shell = makeSumHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = sumEditor (home);

    // Four columns 120 apart and centred in 720: the first slider starts at 135 and the last ends
    // at 495 + 90 = 585, which leaves 135 on the right too.
    const int xs[] { 135, 255, 375, 495 };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor.pitchSliders[i].getBounds(), juce::Rectangle<int> (xs[i], 24, 90, 266));
        // The dial is 10 narrower than the slider, so an offset of 5 puts both on one centre line,
        // 180 for the first column.
        EXPECT_EQ (editor.periodDials[i].getBounds(), juce::Rectangle<int> (xs[i] + 5, 290, 80, 80));
    }

    EXPECT_EQ (editor.stageCountRocker.getBounds(), juce::Rectangle<int> (256, 381, 208, 44));
    EXPECT_EQ (editor.outputLabel.getBounds(), juce::Rectangle<int> (0, 4, 720, 24));
}
