#include "link/VireonMessage.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/PitchRandomizerSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct WeightEditorTest : HomeFixture
{
    using Editor = PitchRandomizerSequencerComponent;

    Editor& weightEditor (HomePage& home) { return editorOfClass<Editor> (home, home.currentSequencerIndex); }

    RandomizerMidiModule& weight() { return *dynamic_cast<RandomizerMidiModule*> (&moduleAt (0)); }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A chain of one new Weight module; the first tick serves the type change, so
    // that the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeWeightHome()
    {
        auto shell = makeMidiHome ({ ModuleTypes::weightType });
        shell->homePage.refreshFromModel();
        processor.undoManager.clearUndoHistory();
        return shell;
    }

    void setWeights (std::array<double, 8> weights)
    {
        for (size_t i = 0; i < 8; ++i)
            weight().data.stages[i].probability = weights[i];
    }

    // Drags a dial straight up (pixels > 0) or down from its centre, a few pixels
    // at a time: a full turn is 250 pixels.
    static void turn (OnDesktop& desktop, juce::Component& shell, juce::Slider& dial, int pixels)
    {
        auto point = shell.getLocalPoint (&dial, dial.getLocalBounds().getCentre());
        desktop.press (point);

        for (int moved = 0; moved != pixels;)
        {
            const auto step = juce::jlimit (-5, 5, pixels - moved);
            point.y -= step;
            moved += step;
            desktop.drag (point);
        }

        desktop.release (point);
    }

    static juce::String instructionPrefix (int type)
    {
        return "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=" + juce::String (type);
    }
};
} // namespace

TEST_F (WeightEditorTest, ShownStagesStartFromTheLastStageWithWeight)
{
    struct Case
    {
        std::array<double, 8> weights;
        int shown;
    };

    const Case cases[] = {
        { { 0.5, 0.5, 0, 0, 0, 0, 0, 0 }, 2 },
        { { 1, 0, 0, 0, 0, 0, 0, 0 }, 1 },
        { { 0.25, 0, 0.25, 0, 0.5, 0, 0, 0 }, 5 },
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, 8 },
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, 8 },
    };

    for (const auto& c : cases)
    {
        Editor::Record record;

        for (size_t i = 0; i < 8; ++i)
            record.stages[i].probability = c.weights[i];

        EXPECT_EQ (Editor::initialVisibleStages (record), c.shown) << c.shown;
    }

    // A hidden stage that gains weight is shown again; the count never drops.
    Editor::Record record;
    record.stages[6].probability = 0.2;
    EXPECT_EQ (Editor::visibleStagesFor (record, 3), 7);
    EXPECT_EQ (Editor::visibleStagesFor (record, 8), 8);
    EXPECT_EQ (Editor::visibleStagesFor (record, 0), 7);

    // Through the editor: a new module shows two stages at 50 %, both dials usable.
    const auto shell = makeWeightHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = weightEditor (home);
    EXPECT_EQ (editor.getTalusSliderCount(), 2);
    EXPECT_EQ (editor.stageCountRocker.getValueLabel().getText(), "2 Stages");

    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (editor.weightDials[i].isVisible());
        EXPECT_EQ (editor.weightDials[i].getValue(), 50.0);
        EXPECT_TRUE (editor.weightDials[i].isEnabled());
    }

    EXPECT_FALSE (editor.pitchSliders[2].isVisible());

    // One stage: "1 Stages", "-" disabled.
    setWeights ({ 1, 0, 0, 0, 0, 0, 0, 0 });
    home.sequencerChanged (0, true);
    auto& single = weightEditor (home);
    EXPECT_EQ (single.stageCountRocker.getValueLabel().getText(), "1 Stages");
    EXPECT_FALSE (single.stageCountRocker.getMinusButton().isEnabled());
    EXPECT_FALSE (single.weightDials[0].isEnabled()); // it holds all the weight

    // The last shown stage holding all the weight cannot be hidden: the module
    // refuses to take its weight, and the refresh shows it again.
    setWeights ({ 0, 0, 1, 0, 0, 0, 0, 0 });
    home.sequencerChanged (0, true);
    auto& third = weightEditor (home);
    ASSERT_EQ (third.getTalusSliderCount(), 3);
    home.openSequencerPage (0);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& minus = third.stageCountRocker.getMinusButton();
    ASSERT_TRUE (minus.isEnabled());
    int steps = 0;
    third.stageCountRocker.onChange = [&, step = third.stageCountRocker.onChange] (int delta)
    {
        ++steps;
        step (delta);
    };
    desktop.click (shell->getLocalPoint (&minus, minus.getLocalBounds().getCentre()));
    ASSERT_EQ (steps, 1);
    EXPECT_EQ (third.getTalusSliderCount(), 3);
    EXPECT_TRUE (third.pitchSliders[2].isVisible());
    EXPECT_EQ (weight().data.stages[2].probability, 1.0);
}

TEST_F (WeightEditorTest, RockerAndDialsMoveTheWeightsBetweenStages)
{
    const auto shell = makeWeightHome();
    auto& home = shell->homePage;
    setWeights ({ 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125 });

    for (auto& stage : weight().data.stages)
        stage.enabled = true;

    home.sequencerChanged (0, true);
    home.openSequencerPage (0);
    auto& editor = weightEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    ASSERT_EQ (editor.stageCountRocker.getValueLabel().getText(), "8 Stages");
    EXPECT_FALSE (editor.stageCountRocker.getPlusButton().isEnabled());

    // "-" hides stage 8 and shares its weight among the others, one step later.
    auto& minus = editor.stageCountRocker.getMinusButton();
    desktop.click (shell->getLocalPoint (&minus, minus.getLocalBounds().getCentre()));
    EXPECT_FALSE (editor.pitchSliders[7].isVisible());
    EXPECT_FALSE (editor.weightDials[7].isVisible());
    EXPECT_EQ (weight().data.stages[7].probability, 0.0);
    EXPECT_TRUE (weight().data.stages[7].enabled); // the rocker switches no stage

    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_NEAR (weight().data.stages[i].probability, 1.0 / 7.0, 1e-12);
        EXPECT_EQ (editor.weightDials[i].getValue(), 14.0);
    }

    EXPECT_EQ (lastStep(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Weight probability #8"; }, 2000)) << lastStep();

    // "+" shows stage 8 again at 0; its dial to 50 takes half the weight and enables it.
    auto& plus = editor.stageCountRocker.getPlusButton();
    weight().setStageEnabled (7, false);
    desktop.click (shell->getLocalPoint (&plus, plus.getLocalBounds().getCentre()));
    ASSERT_TRUE (editor.weightDials[7].isVisible());
    EXPECT_EQ (editor.weightDials[7].getValue(), 0.0);
    turn (desktop, *shell, editor.weightDials[7], 125);
    EXPECT_EQ (editor.weightDials[7].getValue(), 50.0);
    EXPECT_DOUBLE_EQ (weight().data.stages[7].probability, 0.5);
    EXPECT_TRUE (weight().data.stages[7].enabled);

    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR (weight().data.stages[i].probability, 0.5 / 7.0, 1e-12);

    // A dial at 0 switches its stage off.
    turn (desktop, *shell, editor.weightDials[2], -60);
    EXPECT_EQ (weight().data.stages[2].probability, 0.0);
    EXPECT_FALSE (weight().data.stages[2].enabled);

    // A dial at 100 takes everything and is disabled; another dial from 0 to 30
    // gives it back 70.
    turn (desktop, *shell, editor.weightDials[0], 250);
    EXPECT_EQ (weight().data.stages[0].probability, 1.0);
    EXPECT_FALSE (editor.weightDials[0].isEnabled());
    EXPECT_EQ (editor.weightDials[7].getValue(), 0.0);
    turn (desktop, *shell, editor.weightDials[7], 75);
    EXPECT_DOUBLE_EQ (weight().data.stages[7].probability, 0.3);
    EXPECT_EQ (editor.weightDials[0].getValue(), 70.0);
    EXPECT_TRUE (editor.weightDials[0].isEnabled());
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Weight probability #8"; }, 2000));
}

TEST_F (WeightEditorTest, PitchRangesTextsAndConvertedPitches)
{
    const auto shell = makeWeightHome();
    auto& home = shell->homePage;
    auto& editor = weightEditor (home);
    processor.sequencerManager.setOctave (3);
    home.refreshFromModel();
    OnDesktop::runDispatchLoopUntil ([&] { return editor.chainPitch.octave == 3; }, 1000);

    // Generating: ±24, note names.
    EXPECT_EQ (editor.pitchSliders[0].getMaximum(), 24.0);
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (2.0), "D3 (+2)");

    // Entering the transpose role in scale tones: the model converts to degrees
    // (12 semitones are 7), the editor shows them on ±15 with degree names.
    weight().setModuleType (MidiModule::modify, false, true);
    weight().transposeTypeChanged = true;
    home.refreshFromModel();
    EXPECT_FALSE (weight().transposeTypeChanged.load());
    EXPECT_EQ (editor.pitchSliders[1].getMaximum(), 15.0);
    EXPECT_EQ (editor.pitchSliders[1].getValue(), 7.0);
    EXPECT_EQ (editor.pitchSliders[1].getTextFromValue (7.0), "+Octave");

    // Back to semitones: 7 degrees are 12 again, ±24, signed numbers.
    weight().setModifyMode (MidiModule::semitones, true, true);
    home.refreshFromModel();
    EXPECT_EQ (editor.pitchSliders[1].getMaximum(), 24.0);
    EXPECT_EQ (editor.pitchSliders[1].getValue(), 12.0);
    EXPECT_EQ (editor.pitchSliders[1].getTextFromValue (12.0), "+12");

    // A pitch drag on the module page is one debounced step.
    home.openSequencerPage (0);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& slider = editor.pitchSliders[0];
    auto point = shell->getLocalPoint (&slider, slider.getLocalBounds().getCentre());
    desktop.press (point);

    for (int i = 0; i < 100 && slider.getValue() < 3.0; ++i)
    {
        point.y -= 2;
        desktop.drag (point);
    }

    desktop.release (point);
    EXPECT_EQ (slider.getValue(), 3.0);
    EXPECT_EQ (weight().data.stages[0].pitch, 3);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Weight pitch #1"; }, 2000)) << lastStep();
}

TEST_F (WeightEditorTest, TalusLightsTheStagesThePlayPositionsStandOn)
{
    Editor::Record record;
    record.position = { 1, 4, 4, 6, 2, 2, 2 };

    struct Case
    {
        UiCommon::ClientType destination;
        int loopers, shown;
        std::vector<int> lit;
    };

    const Case cases[] = {
        { UiCommon::midiOutput, 7, 8, { 1 } },
        { UiCommon::saltmere, 2, 8, { 1, 4 } },
        { UiCommon::saltmere, 4, 8, { 1, 4, 6 } },
        { UiCommon::saltmere, 4, 5, { 1, 4 } }, // stage 7 is hidden
        { UiCommon::kelpfold, 0, 8, {} },
    };

    for (const auto& c : cases)
    {
        const auto renderings = Editor::talusFor (record, c.destination, c.loopers, c.shown);

        for (int i = 0; i < 8; ++i)
        {
            const auto lit = std::find (c.lit.begin(), c.lit.end(), i) != c.lit.end();
            EXPECT_EQ (renderings[(size_t) i], lit ? UiCommon::Playing : UiCommon::Inactive) << c.loopers << " stage " << i;
        }
    }

    // A sibling's two loopers on stages 2 and 5, through the tick.
    const auto shell = makeSiblingHome (ModuleTypes::weightType);
    auto& home = shell->homePage;
    processor.sequencerManager.setActiveLooperCount (2);
    weight().data.position = { 1, 4, 0, 0, 0, 0, 0 };
    setWeights ({ 0.2, 0.2, 0.2, 0.2, 0.2, 0, 0, 0 });
    home.sequencerChanged (0, true);
    home.refreshFromModel();
    auto& editor = weightEditor (home);
    EXPECT_EQ (editor.pitchSliders[0].getMaximum(), 12.0); // Saltmere's range
    EXPECT_EQ (editor.talusRenderings[1], UiCommon::Playing);
    EXPECT_EQ (editor.talusRenderings[4], UiCommon::Playing);
    EXPECT_EQ (editor.talusRenderings[0], UiCommon::Inactive);
}

TEST_F (WeightEditorTest, DialsReachTheSiblingAndTheRockerDoesNot)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    setFirstModuleType (home, ModuleTypes::weightType);
    home.openSequencerPage (0);
    auto& editor = weightEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // Counts the dial's notifications as the editor gets them.
    struct Notifications : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++count; }
        int count = 0;
    } notifications;

    // Instructions of the Weight type come only from the editor here: the chain's
    // own go out with audio blocks, and none run.
    const auto sentBefore = sibling.countLines (instructionPrefix (5));
    auto& minus = editor.stageCountRocker.getMinusButton();
    desktop.click (shell->getLocalPoint (&minus, minus.getLocalBounds().getCentre()));
    ASSERT_EQ (editor.getTalusSliderCount(), 1);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.undoManager.getUndoDescription() == "Weight probability #2"; }, 2000));

    auto& plus = editor.stageCountRocker.getPlusButton();
    desktop.click (shell->getLocalPoint (&plus, plus.getLocalBounds().getCentre()));
    editor.weightDials[1].addListener (&notifications);
    turn (desktop, *shell, editor.weightDials[1], 25); // 0 to 10 %
    editor.weightDials[1].removeListener (&notifications);
    EXPECT_EQ (editor.weightDials[1].getValue(), 10.0);
    ASSERT_GT (notifications.count, 1);

    // One for each notification, none for either rocker step (the link keeps its
    // order, so a rocker's instruction would have arrived first).
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix (5), sentBefore + notifications.count));
    EXPECT_EQ (sibling.countLines (instructionPrefix (5)), sentBefore + notifications.count);
}

TEST_F (WeightEditorTest, ColumnsOnTheModulePage)
{
    const auto shell = makeWeightHome();
    auto& home = shell->homePage;
    setWeights ({ 0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0 });
    home.sequencerChanged (0, true);
    home.openSequencerPage (0);
    auto& editor = weightEditor (home);
    ASSERT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 720, 436));

    const int xs[] { 135, 255, 375, 495 };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor.pitchSliders[i].getBounds(), juce::Rectangle<int> (xs[i], 24, 90, 266));
        EXPECT_EQ (editor.weightDials[i].getBounds(), juce::Rectangle<int> (xs[i] + 5, 290, 80, 80));
    }

    EXPECT_EQ (editor.stageCountRocker.getBounds(), juce::Rectangle<int> (256, 381, 208, 44));

    // The stage lane: note-length and velocity knobs in place of slider and dial.
    home.setModLaneVisible (true);
    EXPECT_FALSE (editor.pitchSliders[0].isVisible());
    EXPECT_FALSE (editor.weightDials[0].isVisible());
    EXPECT_TRUE (editor.noteLengthKnobs[3].isVisible());
    EXPECT_EQ (editor.velocityKnobs[3].getBounds(), juce::Rectangle<int> (495, 157, 90, 157));
    EXPECT_FALSE (editor.noteLengthKnobs[4].isVisible());
    EXPECT_EQ (editor.noteLengthKnobs[3].getTextFromValue (0.125), "Gate length: 12.5%");

    // The home view shows the sliders alone.
    home.backToHome();
    EXPECT_FALSE (editor.stageLaneShown);
    EXPECT_TRUE (editor.pitchSliders[0].isVisible());
    EXPECT_FALSE (editor.weightDials[0].isVisible());
}
