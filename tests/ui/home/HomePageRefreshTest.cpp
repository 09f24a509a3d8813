#include "engine/StepSequencerMidiModule.h"
#include "support/OnDesktop.h"
#include "ui/editors/BrownianSequencerComponent.h"
#include "support/HomeFixture.h"
#include "ui/editors/PitchSquareSumsComponent.h"

#include <gtest/gtest.h>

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
