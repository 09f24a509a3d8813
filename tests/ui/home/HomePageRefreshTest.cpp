#include "engine/StepSequencerMidiModule.h"
#include "support/OnDesktop.h"
#include "ui/editors/BrownianSequencerComponent.h"
#include "support/HomeFixture.h"
#include "ui/editors/PitchSquareSumsComponent.h"
#include "ui/editors/RhythmSequencerComponent.h"

#include <gtest/gtest.h>

#include <functional>

// The shell's tick as the home page serves it: the chain's notices, the transport,
// the octave flag, and editors that never outlive their modules.
namespace
{
struct HomePageRefreshTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    void block()
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    std::unique_ptr<juce::XmlElement> chainXml()
    {
        auto state = std::make_unique<juce::XmlElement> ("STATE");
        chain().writeToXml (state.get());
        return state;
    }

    // Every slot's editor is on the module now at its place.
    ::testing::AssertionResult editorsFollowTheChain (HomePage& home)
    {
        if (home.sequencers.size() != chain().getNumModules())
            return ::testing::AssertionFailure() << home.sequencers.size() << " editors for " << chain().getNumModules() << " modules";

        for (int i = 0; i < home.sequencers.size(); ++i)
            if (sequencerAt (home, i) == nullptr || home.editorModules[i] != chain().getModule (i))
                return ::testing::AssertionFailure() << "slot " << i;

        return ::testing::AssertionSuccess();
    }

    // A click where the child of the page lies, in the shell's coordinates.
    static void clickOn (OnDesktop& desktop, juce::Component& shell, juce::Component& child)
    {
        desktop.click (shell.getLocalArea (&child, child.getLocalBounds()).getCentre());
    }

    // The header texts and lane controls as the page shows them.
    struct Shown
    {
        juce::String moduleTypeButton, moduleLabel, roleLabel;
        bool laneTitle, customLaneButton, stageLaneButton, navigation;
    };

    static Shown shown (HomePage& home)
    {
        return { home.moduleTypeButton.getButtonText(),
                 home.visualizedSequencerLabel.getText(),
                 home.visualizedSequencerModeLabel.getText(),
                 home.customModLaneLabel.isVisible() || home.noteLengthLabel.isVisible(),
                 home.customModLaneButton.isVisible(),
                 home.editStagesButton.isVisible(),
                 home.insertBeforeButton.isVisible() };
    }

    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const juce::String down = juce::String::fromUTF8 (" \xe2\x96\xbe");
};
} // namespace

TEST_F (HomePageRefreshTest, ALoadedChainKeepsTheShownIndexWhenItStillExists)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType });
    auto& home = shell->homePage;
    const auto two = chainXml();
    chain().addSequencer (ModuleTypes::weightType, true);
    chain().addSequencer (ModuleTypes::sumType, true);
    chain().setSequenceLengthBars (7);
    const auto four = chainXml();
    chain().setSequenceLengthBars (3);
    chain().deleteSequencer (3);
    home.initialize();
    home.navigateToSequencer (2);

    chain().readFromXml (four.get(), true);
    home.refreshFromModel();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_EQ (home.currentSequencerIndex, 2);
    EXPECT_TRUE (home.sequencers[2]->isVisible());
    EXPECT_EQ (home.sequenceLengthRocker.getValueLabel().getText(), "7 bars");

    chain().readFromXml (two.get(), true);
    home.refreshFromModel();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_EQ (home.currentSequencerIndex, 0);
}

TEST_F (HomePageRefreshTest, UndoneAppendsReplaceTheEditorsAndUndoneDeletesRebuildThemInPlace)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType, ModuleTypes::weightType });
    auto& home = shell->homePage;
    processor.undoManager.clearUndoHistory();

    home.navigateToSequencer (2);
    home.changeSequencer();
    home.sequencerSelectComponent.onSecondary();
    ASSERT_EQ (chain().getNumModules(), 2);
    ASSERT_EQ (home.currentSequencerIndex, 1);

    // The last module comes back at once; the page stays where it was.
    processor.undo();
    ASSERT_EQ (chain().getNumModules(), 3);
    home.refreshFromModel();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_EQ (home.currentSequencerIndex, 1);

    home.navigateToSequencer (2);
    home.addNewSequencer();
    home.sequencerSelectComponent.select (ModuleTypes::beatType);
    ASSERT_EQ (home.currentSequencerIndex, 3);

    // All editors are replaced, and the page goes back to the first module.
    processor.undo();
    home.refreshFromModel();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_EQ (home.currentSequencerIndex, 0);
}

TEST_F (HomePageRefreshTest, TheHostsTransportShowsWithinATick)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;

    struct Case
    {
        int status;
        bool play, pause, stop;
    };

    for (const auto& c : { Case { 0, false, true, true }, Case { 1, true, false, true }, Case { 2, true, false, false },
                           Case { 0, false, true, true } })
    {
        processor.playbackStatus = c.status;
        home.refreshFromModel();
        EXPECT_EQ (home.playButton.isEnabled(), c.play) << c.status;
        EXPECT_EQ (home.pauseButton.isEnabled(), c.pause) << c.status;
        EXPECT_EQ (home.stopButton.isEnabled(), c.stop) << c.status;
        EXPECT_EQ (home.shownPlaybackStatus, c.status);
    }

    // Another value is remembered and changes no button.
    processor.playbackStatus = 7;
    home.refreshFromModel();
    EXPECT_EQ (home.shownPlaybackStatus, 7);
    EXPECT_FALSE (home.playButton.isEnabled());
}

TEST_F (HomePageRefreshTest, TheOctaveFlagIsServedOnlyWhileTheModuleTypeSheetShows)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    processor.octaveChangedFlag = true;

    home.refreshFromModel();
    EXPECT_TRUE (processor.octaveChangedFlag.load());

    home.openSequencerPage (0);
    home.openModuleTypeSheet();
    ASSERT_TRUE (home.moduleTypeComponent.isVisible());
    home.refreshFromModel();
    EXPECT_FALSE (processor.octaveChangedFlag.load());
}

TEST_F (HomePageRefreshTest, TypeChangesOfTwoSlotsInOneBlockLeaveNoEditorOnAReplacedModule)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType, ModuleTypes::weightType });
    auto& home = shell->homePage;

    chain().setSequencerType (1, ModuleTypes::sumType, false, true);
    chain().setSequencerType (2, ModuleTypes::brownianType, false, true);
    block();
    home.refreshFromModel();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_NE (dynamic_cast<PitchSquareSumsComponent*> (sequencerAt (home, 1)), nullptr);
    EXPECT_NE (dynamic_cast<BrownianSequencerComponent*> (sequencerAt (home, 2)), nullptr);
}

// Run under the address sanitizer: the removed module stays alive while its editor
// is painted, until the tick has rebuilt the editors.
TEST_F (HomePageRefreshTest, AnEditorOnARemovedModuleIsPaintedAndTickedSafely)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    // A paint, and the shown editor re-reading its module as a closing sheet makes it.
    const auto paint = [&] {
        (void) shell->createComponentSnapshot (shell->getLocalBounds(), true, 1.0f);
        home.moduleTypeSheetChanged();
    };
    const auto shorter = chainXml();

    // A restore to a shorter chain while the last module's page is shown.
    chain().addSequencer (ModuleTypes::morphType, true);
    chain().addSequencer (ModuleTypes::beatType, true);
    home.initialize();
    home.navigateToSequencer (2);
    home.openSequencerPage (2);
    chain().readFromXml (shorter.get(), true);
    OnDesktop::runDispatchLoop (20);
    paint();
    shell->timerCallback();
    paint();
    EXPECT_TRUE (editorsFollowTheChain (home));
    EXPECT_EQ (home.currentSequencerIndex, 0);

    // An undone append while the appended module is shown.
    home.addNewSequencer();
    home.sequencerSelectComponent.select (ModuleTypes::weightType);
    ASSERT_EQ (home.currentSequencerIndex, 1);
    processor.undo();
    OnDesktop::runDispatchLoop (20);
    paint();
    shell->timerCallback();
    paint();
    OnDesktop::runDispatchLoop (20);
    EXPECT_TRUE (editorsFollowTheChain (home));
}

TEST_F (HomePageRefreshTest, ARememberedThirdModulesPageReopensOnlyAtTheFirstInitialize)
{
    processor.currentModuleIndex = 2;
    processor.modulePageOpen = true;
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    EXPECT_EQ (home.currentSequencerIndex, 2);
    EXPECT_TRUE (home.isSequencerPageOpen);
    EXPECT_TRUE (home.sequencers[2]->isVisible());

    home.initialize();
    EXPECT_FALSE (home.isSequencerPageOpen);
    EXPECT_TRUE (editorsFollowTheChain (home));
}

// A chain replaced under an open module page (an undone append, a loaded preset)
// leaves the page on another module: its header, its lane buttons and the lane
// titles follow that module, as a navigation to it sets them.
TEST_F (HomePageRefreshTest, AChainReplacedUnderAnOpenPageShowsTheModuleNowThere)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& presets = home.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    const std::function<void()> replacements[] = {
        [&] { processor.undo(); },
        [&] {
            presets.open (UiCommon::midiOutput);
            for (auto* row : presets.stockList.rows)
                if (row->getButtonText().startsWith ("Init"))
                    clickOn (desktop, *shell, *row);
            clickOn (desktop, *shell, presets.loadButton);
            ASSERT_EQ (processor.undoManager.getUndoDescription(), "preset load");
        },
    };

    for (size_t i = 0; i < std::size (replacements); ++i)
    {
        // A Beat module appended, its page open on its note-length lane.
        if (home.isSequencerPageOpen)
            clickOn (desktop, *shell, home.backButton);

        clickOn (desktop, *shell, home.addSequencerButton);
        home.sequencerSelectComponent.select (ModuleTypes::beatType);
        moduleAt (1).setModuleType (MidiModule::generate, false, true);
        home.refreshFromModel();
        clickOn (desktop, *shell, home.scrim);
        ASSERT_TRUE (home.isSequencerPageOpen);
        ASSERT_EQ (home.currentSequencerIndex, 1);
        clickOn (desktop, *shell, home.customModLaneButton);
        ASSERT_TRUE (home.customModLaneLabel.isVisible());
        ASSERT_EQ (home.customModLaneButton.getButtonText(), "Edit velocity");

        replacements[i]();
        home.refreshFromModel();
        ASSERT_EQ (chain().getNumModules(), 1) << i;
        ASSERT_EQ (chain().getModuleType (0), ModuleTypes::stepType) << i;

        const auto page = shown (home);
        EXPECT_EQ (home.currentSequencerIndex, 0) << i;
        EXPECT_EQ (page.moduleTypeButton, "1. Step" + dash + "Generate MIDI" + down) << i;
        EXPECT_FALSE (page.laneTitle) << i;
        EXPECT_FALSE (page.customLaneButton) << i;
        EXPECT_TRUE (page.stageLaneButton) << i;
        EXPECT_TRUE (page.navigation) << i;
    }
}

// Undoing a role change that the module-type sheet made: the page and the home view
// follow the role the undo brought back, the transposing module's lanes closed.
TEST_F (HomePageRefreshTest, AnUndoneRoleChangeShowsTheRoleItBroughtBack)
{
    struct Case
    {
        ModuleTypes::SequencerType type;
        MidiModule::MidiModuleType before;
        MidiModule::MidiModuleType picked;
        juce::String header, roleLabel;
    };

    const Case cases[] = {
        { ModuleTypes::beatType, MidiModule::modify, MidiModule::generate, "Mask MIDI", "(Rearrange)" },
        { ModuleTypes::stepType, MidiModule::generate, MidiModule::modify, "Generate MIDI", "(Generate)" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String ((int) c.type);
        const auto shell = makeMidiHome ({ ModuleTypes::stepType, c.type });
        auto& home = shell->homePage;
        auto& sheet = home.moduleTypeComponent;
        moduleAt (1).setModuleType (c.before, false, false);
        processor.undoManager.clearUndoHistory();
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        home.navigateToSequencer (1);
        clickOn (desktop, *shell, home.scrim);
        ASSERT_TRUE (home.isSequencerPageOpen);

        // The role picked on the sheet, the sheet closed by a press below its panel.
        clickOn (desktop, *shell, home.moduleTypeButton);
        ASSERT_TRUE (sheet.isVisible());
        clickOn (desktop, *shell, c.picked == MidiModule::generate ? sheet.generateButton : sheet.transposeButton);
        home.refreshFromModel();
        desktop.click ({ 392, 470 });
        ASSERT_FALSE (sheet.isVisible());
        ASSERT_EQ (moduleAt (1).moduleType, c.picked) << name;

        // The Beat module's first lane opened.
        if (home.customModLaneButton.isVisible())
        {
            clickOn (desktop, *shell, home.customModLaneButton);
            ASSERT_TRUE (home.customModLaneLabel.isVisible());
        }

        ASSERT_EQ (processor.undoManager.getUndoDescription(), "sequencer mode") << name;
        processor.undo();
        home.refreshFromModel();
        ASSERT_EQ (moduleAt (1).moduleType, c.before) << name;

        auto page = shown (home);
        EXPECT_EQ (page.moduleTypeButton, "2. " + juce::String (c.type == ModuleTypes::beatType ? "Beat" : "Step") + dash + c.header + down) << name;
        EXPECT_FALSE (page.laneTitle) << name;
        EXPECT_EQ (page.customLaneButton, c.type == ModuleTypes::beatType && c.before != MidiModule::modify) << name;
        EXPECT_EQ (page.stageLaneButton, c.type == ModuleTypes::stepType && c.before != MidiModule::modify) << name;
        EXPECT_TRUE (page.navigation) << name;

        if (auto* beat = dynamic_cast<RhythmSequencerComponent*> (sequencerAt (home, 1)))
        {
            EXPECT_EQ (beat->lane, RhythmSequencerComponent::Lane::steps);
            EXPECT_FALSE (beat->noteLengthKnobs[0].isVisible());
        }

        clickOn (desktop, *shell, home.backButton);
        page = shown (home);
        EXPECT_EQ (page.moduleLabel, "2. " + juce::String (c.type == ModuleTypes::beatType ? "Beat" : "Step")) << name;
        EXPECT_EQ (page.roleLabel, c.roleLabel) << name;
    }
}

// The shown module's editor rebuilt for another type while its lanes are open: the
// page's lane titles were the old editor's and go with it.
TEST_F (HomePageRefreshTest, AnEditorRebuiltUnderOpenLanesTakesTheLaneTitlesWithIt)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::stepType });
    auto& home = shell->homePage;
    moduleAt (1).setModuleType (MidiModule::generate, false, false);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.navigateToSequencer (1);
    clickOn (desktop, *shell, home.scrim);
    clickOn (desktop, *shell, home.editStagesButton);
    ASSERT_TRUE (home.noteLengthLabel.isVisible());

    chain().setSequencerType (1, ModuleTypes::beatType, false, true);
    block();
    home.refreshFromModel();
    ASSERT_NE (dynamic_cast<RhythmSequencerComponent*> (sequencerAt (home, 1)), nullptr);
    const auto page = shown (home);
    EXPECT_FALSE (page.laneTitle);
    EXPECT_FALSE (home.isModLaneVisible);
    EXPECT_TRUE (page.navigation);
    EXPECT_TRUE (page.customLaneButton);
    EXPECT_EQ (page.moduleTypeButton, "2. Beat" + dash + "Generate MIDI" + down);
}

// A module's editor rebuilt while the pointer holds or hovers one of its sliders,
// which shows its value bubble: the bubble is drawn with the slider's look, which
// must outlive it (JUCE asserts in a Debug build when a look goes first).
namespace
{
struct EditorWithBubbles
{
    ModuleTypes::SequencerType type;
    bool draggable; // the Brownian and Probability editors' sliders only show notes

    friend void PrintTo (const EditorWithBubbles& editor, std::ostream* out) { *out << ModuleTypes::find (editor.type)->displayName; }
};

struct RebuildUnderASliderTest : HomeFixture,
                                 ::testing::WithParamInterface<EditorWithBubbles>
{
    // The first slider of the editor, as the user sees it, that shows its bubble under the pointer.
    static juce::Slider* sliderShowingItsValue (juce::Component& editor, juce::Component& shell, OnDesktop& desktop, bool press)
    {
        for (auto* child : editor.getChildren())
        {
            auto* slider = dynamic_cast<juce::Slider*> (child);

            if (slider == nullptr || ! slider->isShowing())
                continue;

            // The system's pointer too: the slider asks whether it is over it.
            const auto point = shell.getLocalPoint (slider, slider->getLocalBounds().getCentre());
            desktop.pointAt (point);

            if (press)
            {
                desktop.press (point);
                desktop.drag (point.translated (0, -3));
            }

            if (slider->getCurrentPopupDisplay() != nullptr)
                return slider;

            if (press)
                desktop.release (point.translated (0, -3));
        }

        return nullptr;
    }
};
} // namespace

TEST_P (RebuildUnderASliderTest, TheEditorGoesWithTheBubbleOfAHoveredOrDraggedSlider)
{
    const auto [type, draggable] = GetParam();

    for (const auto press : { false, true })
    {
        if (press && ! draggable)
            continue;

        const auto shell = makeMidiPage (type);
        auto& home = shell->homePage;

        // The Beat module's sliders are its lanes' knobs.
        if (sequencerAt (home, 0)->hasCustomModLane)
            home.stepCustomModLane();

        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        auto* editor = sequencerAt (home, 0);
        ASSERT_NE (sliderShowingItsValue (*editor, *shell, desktop, press), nullptr) << (press ? "dragged" : "hovered");

        // The chain restored (as a host restores a state): the next tick builds new
        // editors on the new modules.
        const auto* replaced = &moduleAt (0);
        juce::XmlElement state ("STATE");
        processor.sequencerManager.writeToXml (&state);
        processor.sequencerManager.readFromXml (&state, true);
        home.refreshFromModel();
        EXPECT_NE (&moduleAt (0), replaced);
        EXPECT_EQ (home.editorModules[0], &moduleAt (0));
        desktop.leave();
    }
}

INSTANTIATE_TEST_SUITE_P (EditorsWithBubbles, RebuildUnderASliderTest,
                          ::testing::Values (EditorWithBubbles { ModuleTypes::stepType, true }, EditorWithBubbles { ModuleTypes::morphType, true },
                                             EditorWithBubbles { ModuleTypes::weightType, true }, EditorWithBubbles { ModuleTypes::sumType, true },
                                             EditorWithBubbles { ModuleTypes::brownianType, false },
                                             EditorWithBubbles { ModuleTypes::probabilityType, false }, EditorWithBubbles { ModuleTypes::beatType, true }),
                          [] (const auto& test) { return juce::String (ModuleTypes::find (test.param.type)->displayName).removeCharacters (" ").toStdString(); });

TEST_F (HomePageRefreshTest, AnEditorRebuiltUnderTheOpenMenuOfItsComboBoxTakesTheMenuAlong)
{
    for (const auto type : { ModuleTypes::timingType, ModuleTypes::beatType, ModuleTypes::limiterType, ModuleTypes::channelType })
    {
        const auto shell = makeMidiPage (type);
        auto& home = shell->homePage;
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        juce::ComboBox* box = nullptr;

        for (auto* child : sequencerAt (home, 0)->getChildren())
            if (auto* combo = dynamic_cast<juce::ComboBox*> (child); combo != nullptr && combo->isShowing())
                box = combo;

        ASSERT_NE (box, nullptr) << type;
        box->showPopup();
        ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return box->isPopupActive(); }, 2000)) << type;

        juce::XmlElement state ("STATE");
        processor.sequencerManager.writeToXml (&state);
        processor.sequencerManager.readFromXml (&state, true);
        home.refreshFromModel();
        OnDesktop::runDispatchLoop (50);
        EXPECT_EQ (home.editorModules[0], &moduleAt (0));
    }
}
