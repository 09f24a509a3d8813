#include "support/Backdrop.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/PlayingAudioThread.h"
#include "ui/editors/RhythmSequencerComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
using Beat = RhythmSequencerComponent;

// A Beat module's page, with MIDI output. With the parameter set, the chain plays
// on an audio thread of its own all through the test.
struct BeatEditorTest : HomeFixture, ::testing::WithParamInterface<bool>
{
    void openPage()
    {
        shell = makeMidiPage (ModuleTypes::beatType);
        desktop = std::make_unique<OnDesktop> (*shell, juce::Rectangle<int> (100, 100, 784, 580));

        // No morphing changes while the chain plays: the stages stay as the test sets them.
        write ([] (RhythmMidiModule& m) { m.changesPerLoop = 0; });
        editor().refreshState();

        // The edits then meet a playing chain from the first one on.
        if (GetParam())
        {
            audio = std::make_unique<PlayingAudioThread> (processor);
            ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([this] { return audio->blocksPlayed() >= 4; }, 2000));
        }

        processor.undoManager.clearUndoHistory();
    }

    HomePage& home() { return shell->homePage; }
    Beat& editor() { return editorOfClass<Beat> (home(), 0); }
    RhythmMidiModule& beat() { return *dynamic_cast<RhythmMidiModule*> (&moduleAt (0)); }

    template <typename Write>
    void write (Write&& change)
    {
        beat().copyUnderLock ([&] (MidiModule& m)
        {
            change (static_cast<RhythmMidiModule&> (m));
            return 0;
        });
    }

    Beat::Record record()
    {
        return beat().copyUnderLock ([] (MidiModule& m)
        {
            const auto& b = static_cast<const RhythmMidiModule&> (m);
            return Beat::Record { b.controller, b.morphing, b.changesPerLoop, b.changeFrequency, b.lockedStages };
        });
    }

    std::string pattern()
    {
        const auto r = record();
        std::string text;
        for (int s = 0; s < r.controller.length; ++s)
            text += r.controller.stages[(size_t) s].noteOn ? 'x' : '.';
        return text;
    }

    // The undo steps so far, oldest first.
    std::vector<juce::String> steps()
    {
        auto names = processor.undoManager.getUndoDescriptions();
        std::vector<juce::String> result (names.begin(), names.end());
        std::reverse (result.begin(), result.end());
        return result;
    }

    bool awaitSteps (size_t count) { return OnDesktop::runDispatchLoopUntil ([&] { return steps().size() >= count; }, 2000); }

    juce::Point<int> centreOf (juce::Component& c) { return shell->getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // Holds the button down for the time given, running the message loop meanwhile.
    void hold (juce::Component& c, int milliseconds)
    {
        const auto point = centreOf (c);
        desktop->press (point);
        OnDesktop::runDispatchLoop (milliseconds);
        desktop->release (point);
    }

    // Holds the button down, running the message loop, until the condition holds;
    // whether it did before the release.
    bool holdUntil (juce::Component& c, const std::function<bool()>& condition)
    {
        const auto point = centreOf (c);
        desktop->press (point);
        const auto held = OnDesktop::runDispatchLoopUntil (condition, 60000);
        desktop->release (point);
        return held;
    }

    std::unique_ptr<ResizableComponent> shell;
    std::unique_ptr<OnDesktop> desktop;
    std::unique_ptr<PlayingAudioThread> audio; // stops first
};

// The module a standalone editor shows, from a chain of one Beat module.
struct BeatGridTest : HomeFixture
{
};
} // namespace

TEST_P (BeatEditorTest, TheRockerStepsTheLengthAndKeepsAEuclideanRhythmInsideTheLoop)
{
    openPage();
    auto& rocker = editor().lengthRocker;

    for (const auto euclidean : { true, false })
    {
        write ([euclidean] (RhythmMidiModule& m)
        {
            m.controller.euclidean = true;
            m.controller.setEuclideanRhythm (8, 7, 6); // every stage on but stage 7
            m.controller.stages[0].noteOn = false;     // which only a new spread undoes
            m.controller.euclidean = euclidean;
            m.controller.currentStage = 6;
        });
        editor().refreshState();
        processor.undoManager.clearUndoHistory();
        ASSERT_TRUE (rocker.isVisible());
        ASSERT_EQ (rocker.getValueLabel().getText(), "8 Steps");

        for (int i = 0; i < 3; ++i)
            desktop->click (centreOf (rocker.getMinusButton()));

        const auto r = record();
        EXPECT_EQ (r.controller.length, 5);
        EXPECT_EQ (pattern(), euclidean ? "xxxxx" : ".xxxx");
        EXPECT_EQ (r.controller.hits, euclidean ? 5 : 7);
        EXPECT_EQ (r.controller.rotation, euclidean ? 4 : 6);
        EXPECT_LT (r.controller.currentStage, 5);
        EXPECT_EQ (r.controller.euclidean, euclidean);
        EXPECT_EQ (rocker.getValueLabel().getText(), "5 Steps");
        EXPECT_FALSE (editor().stepButtons[5].isVisible());
        // The dials' ranges end at the loop's length and its last stage.
        EXPECT_EQ (editor().pulsesKnob.getValue(), 5.0);
        EXPECT_EQ (editor().offsetKnob.getValue(), 4.0);
        EXPECT_EQ (editor().offsetKnob.getMaximum(), 4.0);

        // The three steps are one debounced undo step.
        EXPECT_TRUE (steps().empty());
        ASSERT_TRUE (awaitSteps (1));
        EXPECT_EQ (steps(), std::vector<juce::String> { "Beat sequence length" });
    }

    // The ends of the rocker.
    struct End
    {
        int length;
        const char* text;
        bool minus, plus;
    };

    for (const auto& end : { End { 1, "1 Steps", false, true }, End { 2, "2 Steps", true, true }, End { 32, "32 Steps", true, false } })
    {
        write ([&] (RhythmMidiModule& m) { m.controller.length = end.length; });
        editor().refreshState();
        EXPECT_EQ (rocker.getValueLabel().getText(), end.text);
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), end.minus) << end.length;
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), end.plus) << end.length;
        EXPECT_EQ (Beat::offsetRange (end.length).getEnd(), end.length >= 3 ? end.length - 1.0 : 1.0);
    }
}

TEST_P (BeatEditorTest, RhythmTypesKeepOrRecomputeTheStagesAndShowTheirDials)
{
    openPage();
    auto& combo = editor().rhythmTypeComboBox;
    ASSERT_EQ (combo.getText(), "Euclidean");
    ASSERT_EQ (pattern(), "x..x..x.");

    const auto choose = [&] (int id) { combo.setSelectedId (id, juce::sendNotificationSync); };

    struct Shown
    {
        bool euclideanDials, euclideanEnabled, morphingDials;
    };

    const auto expectShown = [&] (Shown s, const char* type)
    {
        auto& e = editor();
        EXPECT_EQ (e.pulsesKnob.isVisible(), s.euclideanDials) << type;
        EXPECT_EQ (e.offsetKnob.isVisible(), s.euclideanDials) << type;
        EXPECT_EQ (e.pulsesKnob.isEnabled(), s.euclideanEnabled) << type;
        EXPECT_EQ (e.offsetKnob.isEnabled(), s.euclideanEnabled) << type;
        EXPECT_EQ (e.changesKnob.isVisible(), s.morphingDials) << type;
        EXPECT_EQ (e.frequencyKnob.isVisible(), s.morphingDials) << type;
        EXPECT_EQ (e.longPressLabel.isVisible(), s.morphingDials) << type;
        EXPECT_TRUE (e.lengthRocker.isVisible());
    };

    // Custom keeps the stages, shows the Euclidean dials disabled, and takes clicks.
    choose (RhythmMidiModule::customRhythm);
    EXPECT_EQ (pattern(), "x..x..x.");
    EXPECT_EQ (combo.getText(), "Custom");
    EXPECT_EQ (steps(), std::vector<juce::String> { "Beat Euclidean mode" });
    expectShown ({ true, false, false }, "Custom");
    desktop->click (centreOf (editor().stepButtons[1]));
    EXPECT_EQ (pattern(), "xx.x..x.");

    // Morph keeps them too, with the rates and the hint.
    choose (RhythmMidiModule::morphingRhythm);
    EXPECT_EQ (pattern(), "xx.x..x.");
    expectShown ({ false, false, true }, "Morph");
    EXPECT_EQ (editor().longPressLabel.getText(), "Long press stage to lock or unlock");

    // Euclidean spreads the stored hits again.
    choose (RhythmMidiModule::euclideanRhythm);
    EXPECT_EQ (pattern(), "x..x..x.");
    expectShown ({ true, true, false }, "Euclidean");

    const auto names = steps();
    ASSERT_GE (names.size(), 4u);
    EXPECT_EQ (std::vector<juce::String> (names.begin(), names.begin() + 4),
               (std::vector<juce::String> { "Beat Euclidean mode", "Beat step 2 on", "Beat Euclidean mode", "Beat Euclidean mode" }));

    // The mini view shows none of the controls, whatever the type.
    for (const auto type : { RhythmMidiModule::euclideanRhythm, RhythmMidiModule::morphingRhythm, RhythmMidiModule::customRhythm })
    {
        const auto v = Beat::visibilityFor (0, type);
        EXPECT_FALSE (v.lengthRocker || v.rhythmType || v.euclideanDials || v.morphingDials) << type;
    }
}

TEST_P (BeatEditorTest, APulseCountOfZeroSnapsBackToTheStoredCount)
{
    openPage();
    beat().setEuclideanValues (1, 0);
    editor().refreshState();
    auto& pulses = editor().pulsesKnob;
    ASSERT_EQ (pulses.getValue(), 1.0);

    // Dragged well below 0: refused every time, and shown at the stored count.
    const auto start = centreOf (pulses);
    desktop->press (start);

    for (int dy = 10; dy <= 80; dy += 10)
        desktop->drag (start + juce::Point<int> (0, dy));

    desktop->release (start + juce::Point<int> (0, 80));
    EXPECT_EQ (pulses.getValue(), 1.0);
    EXPECT_EQ (record().controller.hits, 1);
    EXPECT_EQ (pattern(), "x.......");
    EXPECT_EQ (editor().pulsesKnobLookAndFeel.getText (pulses.getValue()), "1 note");

    // An accepted count spreads at once.
    desktop->press (start);
    desktop->drag (start - juce::Point<int> (0, 70));
    desktop->release (start - juce::Point<int> (0, 70));
    const auto hits = record().controller.hits;
    const auto spread = pattern();
    EXPECT_GT (hits, 1);
    EXPECT_EQ (pulses.getValue(), (double) hits);
    EXPECT_EQ ((int) std::count (spread.begin(), spread.end(), 'x'), hits);
}

TEST_P (BeatEditorTest, AHeldStageLocksInMorphAndEveryOtherPressIsAClick)
{
    openPage();
    editor().rhythmTypeComboBox.setSelectedId (RhythmMidiModule::morphingRhythm, juce::sendNotificationSync);
    processor.undoManager.clearUndoHistory();
    auto& third = editor().stepButtons[2];
    ASSERT_EQ (pattern(), "x..x..x.");

    // Held past half a second: the lock toggles once, while the button is down,
    // and the release leaves the stage.
    EXPECT_TRUE (holdUntil (third, [&] { return record().lockedStages[2]; }));
    EXPECT_TRUE (record().lockedStages[2]);
    EXPECT_EQ (pattern(), "x..x..x.");
    EXPECT_TRUE (editor().stepButtonLookAndFeels[2].stageLocked);

    // A short click toggles only the stage.
    desktop->click (centreOf (third));
    EXPECT_EQ (pattern(), "x.xx..x.");
    EXPECT_TRUE (record().lockedStages[2]);

    EXPECT_TRUE (holdUntil (third, [&] { return ! record().lockedStages[2]; }));
    EXPECT_FALSE (record().lockedStages[2]);
    EXPECT_EQ (steps(), (std::vector<juce::String> { "Beat step 3 locked", "Beat step 3 on", "Beat step 3 unlocked" }));

    // In a Euclidean rhythm a long press is a click, which makes the rhythm custom.
    beat().setRhythmMode (RhythmMidiModule::euclideanRhythm);
    editor().refreshState();
    processor.undoManager.clearUndoHistory();
    hold (editor().stepButtons[1], 600);
    EXPECT_EQ (pattern(), "xx.x..x.");
    EXPECT_EQ (editor().rhythmTypeComboBox.getText(), "Custom");

    hold (editor().stepButtons[1], 600);
    EXPECT_EQ (pattern(), "x..x..x.");
    EXPECT_FALSE (record().lockedStages[1]);
    EXPECT_EQ (steps(), (std::vector<juce::String> { "Beat step 2 on", "Beat step 2 off" }));
}

TEST_P (BeatEditorTest, TheLanesShowTheirKnobsOverTheGridAndEditTheStages)
{
    openPage();
    auto& e = editor();
    const auto laneButton = [&] { desktop->click (centreOf (home().customModLaneButton)); };

    laneButton();
    ASSERT_EQ (e.lane, Beat::Lane::noteLength);
    EXPECT_TRUE (e.noteLengthKnobs[7].isVisible());
    EXPECT_FALSE (e.noteLengthKnobs[8].isVisible());
    EXPECT_FALSE (e.velocityKnobs[0].isVisible());
    EXPECT_TRUE (e.stepButtonLookAndFeels[0].laneShown);
    EXPECT_EQ (e.getIndexOfChildComponent (&e.noteLengthKnobs[1]) > e.getIndexOfChildComponent (&e.stepButtons[1]), true);
    EXPECT_EQ (e.noteLengthKnobs[1].getTextFromValue (1.0), "100%");
    EXPECT_EQ (e.noteLengthKnobs[1].getDoubleClickReturnValue(), 1.0);
    EXPECT_EQ (e.noteLengthKnobs[1].getBounds(), e.stepButtons[1].getBounds().translated (0, -4));

    // A drag is one debounced step, the value kept to the factor's range.
    const auto start = centreOf (e.noteLengthKnobs[1]);
    desktop->press (start);
    desktop->drag (start - juce::Point<int> (0, 40));
    desktop->drag (start - juce::Point<int> (0, 400));
    desktop->release (start - juce::Point<int> (0, 400));
    EXPECT_DOUBLE_EQ (record().controller.stages[1].gateLength, 2.0);
    ASSERT_TRUE (awaitSteps (1));
    EXPECT_EQ (steps(), std::vector<juce::String> { "Beat note length 2" });

    laneButton();
    ASSERT_EQ (e.lane, Beat::Lane::velocity);
    EXPECT_FALSE (e.noteLengthKnobs[0].isVisible());
    EXPECT_TRUE (e.velocityKnobs[0].isVisible());
    const auto velocityStart = centreOf (e.velocityKnobs[0]);
    desktop->press (velocityStart);
    desktop->drag (velocityStart + juce::Point<int> (0, 400));
    desktop->release (velocityStart + juce::Point<int> (0, 400));
    EXPECT_DOUBLE_EQ (record().controller.stages[0].velocity, 0.01);
    ASSERT_TRUE (awaitSteps (2));
    EXPECT_EQ (steps().back(), "Beat velocity 1");

    laneButton();
    EXPECT_EQ (e.lane, Beat::Lane::steps);
    EXPECT_FALSE (e.velocityKnobs[0].isVisible());
    EXPECT_FALSE (e.stepButtonLookAndFeels[0].laneShown);
    EXPECT_EQ (home().customModLaneButton.getButtonText(), "Edit note lengths");
}

TEST_P (BeatEditorTest, AfterAnUndoTheControlsFollowWithinOneTickAndTheSheetsAreToldToo)
{
    openPage();
    auto& e = editor();

    for (int i = 0; i < 2; ++i)
        desktop->click (centreOf (e.lengthRocker.getPlusButton()));

    ASSERT_TRUE (awaitSteps (1));
    ASSERT_EQ (e.lengthRocker.getValueLabel().getText(), "10 Steps");

    processor.undo();
    e.updateUiState();
    EXPECT_TRUE (e.stateReloaded);
    EXPECT_EQ (e.lengthRocker.getValueLabel().getText(), "8 Steps");
    EXPECT_FALSE (e.stepButtons[8].isVisible());

    // Through the shell's tick, which takes the flag.
    processor.redo();
    home().refreshFromModel();
    EXPECT_EQ (e.lengthRocker.getValueLabel().getText(), "10 Steps");
    EXPECT_TRUE (e.stepButtons[9].isVisible());
    EXPECT_FALSE (e.stateReloaded);
}

// A host keeps its parameters' values beside the plug-in's state and gives them
// back on a reload before the state (as a VST3 host does) or after it (as LV2
// hosts do): an offset turned on the dial, its setting bound to a host parameter,
// is kept either way.
TEST_P (BeatEditorTest, AnOffsetTurnedOnTheDialSurvivesTheHostsReloadWhenBound)
{
    openPage();
    write ([] (RhythmMidiModule& m) { m.controller.setEuclideanRhythm (8, 3, 0); });
    editor().refreshState();
    processor.setNewParameterOption (0, 0, 37, "Euclid rotation");

    // Turned by the stages the parameter's middle value does not give (3).
    const auto start = centreOf (editor().offsetKnob);
    desktop->press (start);
    desktop->drag (start - juce::Point<int> (0, 70));
    desktop->release (start - juce::Point<int> (0, 70));
    const auto turned = record().controller.rotation;
    ASSERT_TRUE (turned == 1 || turned == 2) << turned;

    // The parameter follows once the turn is declared, and the host saves it.
    auto& parameter = *static_cast<juce::AudioProcessorParameter*> (processor.getAssignableParameter (0));
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return steps().back() != "assign parameter"; }, 2000));
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return parameter.getValue() != 0.5f; }, 2000));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    std::vector<float> values;

    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());

    for (const auto valuesFirst : { true, false })
    {
        LumivaneAudioProcessor reloaded;
        const auto giveValues = [&]
        {
            for (size_t i = 0; i < values.size(); ++i)
                reloaded.getParameters()[(int) i]->setValueNotifyingHost (values[i]);
        };

        if (valuesFirst)
            giveValues();

        reloaded.setStateInformation (state.getData(), (int) state.getSize());

        if (! valuesFirst)
            giveValues();

        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return reloaded.parameterBindings.postLoadPassesFinished(); }, 10000));
        const auto rotation = reloaded.sequencerManager.withModule (0, [] (MidiModule& m)
                                                                    { return static_cast<RhythmMidiModule&> (m).controller.rotation; });
        EXPECT_EQ (rotation, turned) << (valuesFirst ? "values first" : "state first") << ", saved value "
                                     << values[(size_t) parameter.getParameterIndex()] << ", reloaded value "
                                     << reloaded.getParameters()[parameter.getParameterIndex()]->getValue();
    }
}

INSTANTIATE_TEST_SUITE_P (Beat, BeatEditorTest, ::testing::Values (false, true),
                          [] (const auto& test) { return test.param ? std::string ("WhilePlaying") : std::string ("Stopped"); });

TEST_F (BeatGridTest, StagesSitInRowsOfEightCentredInTheUpperArea)
{
    const Dimensions d;
    const struct
    {
        int length, stage;
        juce::Point<int> at;
    } cases[] { { 9, 0, { 144, 101 } }, { 9, 1, { 208, 101 } }, { 9, 8, { 144, 165 } }, { 1, 0, { 368, 133 } },
                { 8, 7, { 592, 133 } }, { 32, 31, { 592, 37 + 3 * 64 } } };

    for (const auto& c : cases)
    {
        const auto layout = Beat::layoutFor (784, 436, c.length, d);
        EXPECT_EQ (layout.buttons[(size_t) c.stage], juce::Rectangle<int> (c.at.x, c.at.y, 48, 48)) << c.length << " " << c.stage;
        EXPECT_EQ (layout.laneKnobs[(size_t) c.stage], layout.buttons[(size_t) c.stage].translated (0, -4));
        EXPECT_TRUE (layout.buttons[(size_t) c.length].isEmpty() || c.length == 32);
    }

    // The control row on the page of the home page (720 x 436).
    const auto row = Beat::layoutFor (720, 436, 8, d);
    EXPECT_EQ (row.rhythmType, juce::Rectangle<int> (184, 340, 160, 80));
    EXPECT_EQ (row.leftDial, juce::Rectangle<int> (360, 340, 80, 80));
    EXPECT_EQ (row.rightDial, juce::Rectangle<int> (456, 340, 80, 80));
    EXPECT_EQ (row.lengthRocker, juce::Rectangle<int> (256, 280, 208, 44));
    EXPECT_EQ (row.longPressHint, juce::Rectangle<int> (168, 382, 192, 38));

    // With the lock hint shown, the box keeps the room above it.
    const auto morph = Beat::layoutFor (720, 436, 8, d, true);
    EXPECT_EQ (morph.rhythmType, juce::Rectangle<int> (184, 340, 160, 42));
    EXPECT_EQ (morph.longPressHint, row.longPressHint);
}

TEST_F (BeatGridTest, BarsJoinTheStagesAndEachButtonDrawsItsStage)
{
    const auto shell = makeMidiHome ({ ModuleTypes::beatType });
    auto& module = *dynamic_cast<RhythmMidiModule*> (&moduleAt (0));
    Beat editor (processor.communicationManager, processor.sequencerManager, module, UiCommon::midiOutput);
    Backdrop backdrop (editor, { 0, 0, 784, 436 });
    const Colors palette;
    const auto background = palette.colour0;
    const auto bar = Beat::BeatButtonLookAndFeel::ground().overlaidWith (palette.colour3);

    const auto barAfter = [&] (const juce::Image& image, int stage)
    {
        const auto b = editor.stepButtons[(size_t) stage].getBounds();
        return image.getPixelAt (b.getRight() + 8, b.getCentreY());
    };

    module.changeSequenceLength (1);
    editor.refreshState();
    ASSERT_EQ (editor.shownLength, 9);
    auto image = backdrop.snapshot();

    for (int stage = 0; stage < 7; ++stage)
        EXPECT_TRUE (Pixels::near (barAfter (image, stage), bar)) << stage << " " << Pixels::describe (barAfter (image, stage));

    // The row's last stage and the last stage lead nowhere.
    for (const auto stage : { 7, 8 })
        EXPECT_TRUE (Pixels::near (barAfter (image, stage), background)) << stage << " " << Pixels::describe (barAfter (image, stage));

    // Stage 1 is on and playing, stage 2 off, stage 4 on; in a morphing rhythm stage 4 is locked.
    module.setRhythmMode (RhythmMidiModule::morphingRhythm);
    module.toggleStageLock (3);
    editor.refreshState();
    image = backdrop.snapshot();
    const auto centre = [&] (int stage) { return image.getPixelAt (editor.stepButtons[(size_t) stage].getBounds().getCentreX(), editor.stepButtons[(size_t) stage].getBounds().getCentreY()); };
    const auto ring = [&] (int stage) { return image.getPixelAt (editor.stepButtons[(size_t) stage].getX() + 10, editor.stepButtons[(size_t) stage].getBounds().getCentreY()); };
    const auto dot = [&] (int stage) { return image.getPixelAt (editor.stepButtons[(size_t) stage].getBounds().getCentreX(), editor.stepButtons[(size_t) stage].getY() + 6); };

    EXPECT_TRUE (Pixels::near (ring (0), palette.colour4)) << Pixels::describe (ring (0));
    EXPECT_TRUE (Pixels::near (centre (0), palette.colour4.overlaidWith (palette.colour0.withAlpha ((juce::uint8) 0xbf))))
        << Pixels::describe (centre (0));
    EXPECT_TRUE (Pixels::near (centre (1), bar)) << Pixels::describe (centre (1));
    EXPECT_TRUE (Pixels::near (centre (3), palette.colour4)) << Pixels::describe (centre (3));
    EXPECT_TRUE (Pixels::near (dot (3), palette.colour4.overlaidWith (palette.colour3))) << Pixels::describe (dot (3));
    EXPECT_TRUE (Pixels::near (dot (6), palette.colour4)) << Pixels::describe (dot (6));

    // One stage: centred, and no bar.
    for (int i = 0; i < 8; ++i)
        module.changeSequenceLength (-1);

    editor.refreshState();
    image = backdrop.snapshot();
    EXPECT_EQ (editor.stepButtons[0].getBounds(), juce::Rectangle<int> (368, 133, 48, 48));
    EXPECT_TRUE (Pixels::near (barAfter (image, 0), background)) << Pixels::describe (barAfter (image, 0));
}

TEST_F (BeatGridTest, BarsOnlyJoinNeighboursInARow)
{
    const Dimensions d;

    for (const auto length : { 1, 2, 8, 9, 12, 16, 17, 32 })
    {
        const auto layout = Beat::layoutFor (720, 436, length, d);
        const auto bars = Beat::barsBetween (layout.buttons, length);
        const auto rows = (length + 7) / 8;
        EXPECT_EQ ((int) bars.size(), length - rows) << length;

        for (const auto& bar : bars)
        {
            const auto touches = [&] (bool right)
            {
                return std::any_of (layout.buttons.begin(), layout.buttons.begin() + length, [&] (const juce::Rectangle<int>& b)
                                    { return (right ? b.getX() == bar.getRight() : b.getRight() == bar.getX()) && b.getCentreY() == bar.getCentreY(); });
            };

            EXPECT_TRUE (touches (false) && touches (true)) << length << " " << bar.toString();
        }
    }
}

// Stages that are off, and the bars, are solid: a cloud drifting behind the grid does
// not show through them.
TEST_F (BeatGridTest, OffStagesAndBarsHideWhatLiesBehindThem)
{
    const auto shell = makeMidiHome ({ ModuleTypes::beatType });
    auto& module = *dynamic_cast<RhythmMidiModule*> (&moduleAt (0));
    Beat editor (processor.communicationManager, processor.sequencerManager, module, UiCommon::midiOutput);
    Backdrop backdrop (editor, { 0, 0, 784, 436 });
    module.changeSequenceLength (4);
    editor.refreshState();
    const auto& off = editor.stepButtons[1].getBounds();
    ASSERT_FALSE (editor.stepButtonLookAndFeels[1].stageOn);

    std::vector<juce::Colour> stage, bar;

    for (const auto behind : { backdrop.palette.colour0, backdrop.palette.colour4, juce::Colours::black })
    {
        backdrop.palette.colour0 = behind;
        const auto image = backdrop.snapshot();
        stage.push_back (image.getPixelAt (off.getX() + 12, off.getCentreY()));
        bar.push_back (image.getPixelAt (off.getRight() + 8, off.getCentreY()));
    }

    for (size_t i = 1; i < stage.size(); ++i)
    {
        EXPECT_EQ (stage[i], stage[0]) << Pixels::describe (stage[i]) << " " << Pixels::describe (stage[0]);
        EXPECT_EQ (bar[i], bar[0]) << Pixels::describe (bar[i]) << " " << Pixels::describe (bar[0]);
    }
}

TEST_F (BeatGridTest, StepButtonFillsFollowTheStageAndTheLane)
{
    const Colors p;
    using Look = Beat::BeatButtonLookAndFeel;
    EXPECT_EQ (Look::fillFor (p, true, false, false, false), p.colour4);
    EXPECT_EQ (Look::fillFor (p, true, true, false, false).getARGB(), 0xff95877au);
    EXPECT_EQ (Look::fillFor (p, false, false, false, false), p.colour3);
    EXPECT_EQ (Look::fillFor (p, false, true, false, false).getARGB(), 0x8426140fu);
    EXPECT_EQ (Look::fillFor (p, true, false, true, true), p.colour4.darker (0.05f).darker (0.05f));
    EXPECT_EQ (Look::fillFor (p, false, false, true, false), p.colour3.brighter (0.05f));
}

// The Morph rhythm's two dials draw their texts whole and at one size: a line break
// counts as a space between words, so "1 change" is not lowered as if it were one
// long word, and the pair takes the height at which both fit.
TEST_F (BeatGridTest, TheMorphDialsDrawTheirTextsAtOneSize)
{
    const auto shell = makeMidiPage (ModuleTypes::beatType);
    auto& editor = editorOfClass<RhythmSequencerComponent> (shell->homePage, 0);
    editor.rhythmTypeComboBox.setSelectedId (RhythmMidiModule::morphingRhythm, juce::sendNotificationSync);
    editor.changesKnob.setValue (1.0, juce::dontSendNotification);
    editor.frequencyKnob.setValue (1.0, juce::dontSendNotification);
    ASSERT_TRUE (editor.changesKnob.isVisible());

    const DrawnText changes (editor.changesKnob), frequency (editor.frequencyKnob);
    EXPECT_EQ (changes.text(), "1change");
    EXPECT_EQ (frequency.text(), "Every1loop");

    for (const auto* drawn : { &changes, &frequency })
    {
        EXPECT_TRUE (drawn->isWhole());
        EXPECT_FALSE (drawn->isSqueezed());
    }

    // Lowered a little at most to stay inside the disc.
    EXPECT_GE (frequency.smallestHeight(), 15.0f);
    EXPECT_FLOAT_EQ (changes.smallestHeight(), frequency.smallestHeight());
    EXPECT_FLOAT_EQ (changes.largestHeight(), frequency.largestHeight());
}

namespace
{
// The contrast ratio of two opaque colours, by their relative luminance.
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };

    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}
} // namespace

// The lock hint under the Morph box covers nothing of it: their bounds do not
// overlap, and the box still shows its text whole at its own size.
TEST_F (BeatGridTest, TheLockHintLeavesTheMorphBoxInSight)
{
    const auto shell = makeMidiPage (ModuleTypes::beatType);
    auto& editor = editorOfClass<RhythmSequencerComponent> (shell->homePage, 0);
    editor.rhythmTypeComboBox.setSelectedId (RhythmMidiModule::morphingRhythm, juce::sendNotificationSync);
    auto& box = editor.rhythmTypeComboBox;
    const auto hint = editor.longPressLabel.getBounds();
    ASSERT_TRUE (editor.longPressLabel.isVisible());

    EXPECT_FALSE (box.getBounds().intersects (hint)) << "box " << box.getBounds().toString() << ", hint " << hint.toString();
    EXPECT_TRUE (editor.getLocalBounds().contains (hint)) << hint.toString();

    // Drawn once the box's own relayout after a paint has run, as on screen.
    box.createComponentSnapshot (box.getLocalBounds());
    OnDesktop::runDispatchLoop (20);
    const auto drawn = DrawnText (box);
    EXPECT_EQ (drawn.text(), "Morph");
    EXPECT_TRUE (drawn.isWhole());
    EXPECT_FLOAT_EQ (drawn.smallestHeight(), Dimensions().largeFont.getHeight());

    // Back to another type, the box has the whole row's height again.
    box.setSelectedId (RhythmMidiModule::customRhythm, juce::sendNotificationSync);
    EXPECT_FALSE (editor.longPressLabel.isVisible());
    EXPECT_EQ (box.getHeight(), Dimensions().buttonSizeSmall);
}

// The lock hint under the Morph box is readable over the light lower sky: whole, at
// the caption size at least, on lines broken between words, on a ground dark
// enough for its cream.
TEST_F (BeatGridTest, TheLockHintIsReadableOverTheSky)
{
    const auto shell = makeMidiPage (ModuleTypes::beatType);
    auto& editor = editorOfClass<RhythmSequencerComponent> (shell->homePage, 0);
    editor.rhythmTypeComboBox.setSelectedId (RhythmMidiModule::morphingRhythm, juce::sendNotificationSync);
    auto& hint = editor.longPressLabel;
    ASSERT_TRUE (hint.isVisible());

    const auto drawn = DrawnText (editor).within (hint.getBounds().toFloat());
    EXPECT_EQ (drawn.text(), "Longpressstagetolockorunlock");
    EXPECT_TRUE (drawn.isWhole());
    EXPECT_FALSE (drawn.isSqueezed());
    EXPECT_GE (drawn.smallestHeight(), 18.0f);

    // Where a line starts again at the left, the word before it ended whole.
    juce::String lines;

    for (size_t i = 0; i < drawn.glyphs.size(); ++i)
    {
        if (i > 0 && drawn.glyphs[i].ink.getX() < drawn.glyphs[i - 1].ink.getX())
            lines += "/";

        lines += juce::String::charToString (drawn.glyphs[i].character);
    }

    juce::Array<int> wordEnds;
    auto total = 0;

    for (const auto* word : { "Long", "press", "stage", "to", "lock", "or", "unlock" })
        wordEnds.add (total += (int) strlen (word));

    auto position = 0;

    for (const auto c : lines)
    {
        if (c == '/')
            EXPECT_TRUE (wordEnds.contains (position)) << lines;
        else
            ++position;
    }

    // The ground beside the text, at both ends of the hint, as the editor shows it.
    const auto image = shell->createComponentSnapshot (shell->getLocalBounds(), true, 1.0f);
    const auto box = shell->getLocalArea (&editor, hint.getBounds());
    const auto cream = Colors().colour4;

    for (const auto x : { box.getX() + 4, box.getRight() - 5 })
    {
        const auto ground = image.getPixelAt (x, box.getCentreY());
        EXPECT_GE (contrast (cream, ground), 4.5) << Pixels::describe (ground);
    }
}
