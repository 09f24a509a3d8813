/*
 * Steers the home page of a MIDI shell through its module editors and checks which editor, buttons
 * and lane titles are visible after each move. A test builds the shell from a list of module
 * types, then acts either by direct calls on the page or by simulated clicks through OnDesktop.
 * The page shares its position with the processor through currentModuleIndex and modulePageOpen:
 * the tests read both after a move, and seed them before the shell is built to check what the
 * first initialize restores.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/RhythmSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
using HomePageNavigationTest = HomeFixture;

// The member order matters: visibleNavigation and the case table below both fill this struct by
// position.
struct NavigationButtons
{
    bool previous, next, add, insertBefore, insertAfter;
};

NavigationButtons visibleNavigation (const HomePage& home)
{
    return { home.previousSequencerButton.isVisible(), home.nextSequencerButton.isVisible(), home.addSequencerButton.isVisible(),
             home.insertBeforeButton.isVisible(), home.insertAfterButton.isVisible() };
}

// True when the five buttons are all hidden. A false result proves no more than that at least one
// of them is visible.
bool noNavigation (const HomePage& home)
{
    const auto v = visibleNavigation (home);
    return ! (v.previous || v.next || v.add || v.insertBefore || v.insertAfter);
}
} // namespace

TEST_F (HomePageNavigationTest, TheNavigationButtonsFollowTheClientTypeAndTheIndex)
{
    struct Case
    {
        UiCommon::ClientType client;
        // index is what the test asks for and shown is what must result. They differ where the
        // request has no effect, as with 3 and 2.
        int index;
        int shown;
        NavigationButtons buttons;
    };

    // With three modules the last index is 2. There the add button takes the place of next, and
    // insertAfter goes away; at 0 only previous and add are missing. The last two rows ask for
    // modules 2 and 1 under another client and must stay on 0 with no navigation at all.
    const Case cases[] = {
        { UiCommon::midiOutput, 0, 0, { false, true, false, true, true } },
        { UiCommon::midiOutput, 1, 1, { true, true, false, true, true } },
        { UiCommon::midiOutput, 2, 2, { true, false, true, true, false } },
        { UiCommon::midiOutput, 3, 2, { true, false, true, true, false } },
        { UiCommon::saltmere, 2, 0, { false, false, false, false, false } },
        { UiCommon::kelpfold, 1, 0, { false, false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
        auto& home = shell->homePage;

        if (c.client == UiCommon::saltmere)
            home.connectedToSaltmere();
        else if (c.client == UiCommon::kelpfold)
            home.connectedToKelpfold();

        // Index 3 lies past the last editor. Moving to 2 first gives the refused request a
        // position to keep; from the starting index 0 the expected 2 could not come about.
        if (c.index == 3)
            home.navigateToSequencer (2);

        home.navigateToSequencer (c.index);

        EXPECT_EQ (home.currentSequencerIndex, c.shown) << c.client << " " << c.index;
        EXPECT_EQ (processor.currentModuleIndex, c.shown) << c.client << " " << c.index;

        // Checks the hidden editors as well: when 2 is shown, editors 0 and 1 must be invisible,
        // so a move has to hide the editor it leaves.
        for (int i = 0; i < home.sequencers.size(); ++i)
            EXPECT_EQ (home.sequencers[i]->isVisible(), i == c.shown) << c.client << " " << c.index;

        const auto v = visibleNavigation (home);
        EXPECT_EQ (v.previous, c.buttons.previous) << c.client << " " << c.index;
        EXPECT_EQ (v.next, c.buttons.next) << c.client << " " << c.index;
        EXPECT_EQ (v.add, c.buttons.add) << c.client << " " << c.index;
        EXPECT_EQ (v.insertBefore, c.buttons.insertBefore) << c.client << " " << c.index;
        EXPECT_EQ (v.insertAfter, c.buttons.insertAfter) << c.client << " " << c.index;
    }
}

TEST_F (HomePageNavigationTest, PressingTheScrimOpensTheModulePage)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The point is relative to the shell, not to the screen, so the offset of 100, 100 given to
    // OnDesktop is not added here.
    desktop.press ({ 300, 200 });
    desktop.release ({ 300, 200 });

    EXPECT_TRUE (home.isSequencerPageOpen);
    EXPECT_TRUE (processor.modulePageOpen);
    EXPECT_EQ (home.sequencers[0]->displayMode, 1);
    // Editor 1 is not the shown one, yet it must take the page's display mode too.
    EXPECT_EQ (home.sequencers[1]->displayMode, 1);
    // This height follows from the page layout in a shell 580 high, so a layout change has to
    // update it.
    EXPECT_EQ (home.sequencers[0]->getHeight(), 436);

    // The list names its element type because the buttons have different classes, from which auto
    // could not deduce a common pointer type.
    for (auto* shown : std::initializer_list<juce::Component*> { &home.backButton, &home.settingsButton, &home.moduleTypeButton,
                                                                 &home.editStagesButton, &home.recordButton, &home.progressionButton })
        EXPECT_TRUE (shown->isVisible()) << shown->getName();

    for (auto* hidden : std::initializer_list<juce::Component*> { &home.scrim, &home.connectionLabel, &home.scaleTitleLabel,
                                                                  &home.scaleNameLabel, &home.changeScaleButton, &home.changeSequencerButton,
                                                                  &home.titleLabel, &home.rearrangeButton, &home.sequenceLengthRocker,
                                                                  &home.sequenceResetButton, &home.sequenceResetLabel })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();

    // Back to the home view.
    desktop.click (home.backButton.getBounds().getCentre());
    EXPECT_FALSE (home.isSequencerPageOpen);
    EXPECT_FALSE (processor.modulePageOpen);
    EXPECT_TRUE (home.scrim.isVisible());
    EXPECT_TRUE (home.connectionLabel.isVisible());
    EXPECT_FALSE (home.backButton.isVisible());
    EXPECT_FALSE (home.editStagesButton.isVisible());
    EXPECT_EQ (home.sequencers[0]->displayMode, 0);
}

TEST_F (HomePageNavigationTest, ATransposingStepModuleOffersNoStageLane)
{
    const auto shell = makeMidiHome ({ ModuleTypes::chordType, ModuleTypes::stepType });
    // The role changes after the shell was built, so the page must read it from the module when it
    // navigates and opens, not keep what it saw at construction.
    moduleAt (1).setModuleType (MidiModule::modify, false, true);
    auto& home = shell->homePage;
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    EXPECT_FALSE (home.editStagesButton.isVisible());
    EXPECT_TRUE (home.recordButton.isVisible());
}

TEST_F (HomePageNavigationTest, EditStagesShowsTheLaneTitlesInPlaceOfTheNavigation)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.openSequencerPage (0);
    // The clicks below toggle the lane, so the test stops here if the button is not there or does
    // not start in its closed state.
    ASSERT_TRUE (home.editStagesButton.isVisible());
    ASSERT_EQ (home.editStagesButton.getButtonText(), "Edit stages");

    // getBounds is relative to the button's parent while the click is relative to the shell. The
    // two agree as long as the page lies at the shell's origin.
    desktop.click (home.editStagesButton.getBounds().getCentre());
    EXPECT_TRUE (home.isModLaneVisible);
    EXPECT_EQ (home.editStagesButton.getButtonText(), "Hide stages");
    EXPECT_TRUE (home.noteLengthLabel.isVisible());
    EXPECT_TRUE (home.velocityLabel.isVisible());
    EXPECT_TRUE (noNavigation (home));

    desktop.click (home.editStagesButton.getBounds().getCentre());
    EXPECT_FALSE (home.isModLaneVisible);
    EXPECT_EQ (home.editStagesButton.getButtonText(), "Edit stages");
    EXPECT_FALSE (home.noteLengthLabel.isVisible());
    // Module 0 of two is shown, so the buttons that return are those of a first module: next and
    // the inserts.
    EXPECT_TRUE (home.insertBeforeButton.isVisible());
    EXPECT_TRUE (home.nextSequencerButton.isVisible());

    // A navigation closes an open lane.
    desktop.click (home.editStagesButton.getBounds().getCentre());
    // Called directly, because the open lane hides the navigation buttons that a user would click.
    home.navigateToSequencer (1);
    EXPECT_FALSE (home.isModLaneVisible);
    EXPECT_FALSE (home.noteLengthLabel.isVisible());
}

TEST_F (HomePageNavigationTest, TheBeatModulesLanesCycleAndReturnToTheNavigation)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    // The role is set before the page opens because a Beat module in the modify role shows no
    // custom lane button.
    moduleAt (1).setModuleType (MidiModule::add, false, true);
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    ASSERT_TRUE (home.customModLaneButton.isVisible());
    EXPECT_FALSE (home.editStagesButton.isVisible());

    struct Step
    {
        juce::String button;
        juce::String label;
    };

    // The button names the lane that the next click opens, the label the lane now open. After one
    // click the note lengths are open, so the button reads "Edit velocity" and the label "Note
    // length". The third click closes the cycle on the steps, which have no label.
    const Step steps[] = { { "Edit note lengths", {} }, { "Edit velocity", "Note length" }, { "Edit steps", "Velocity" },
                           { "Edit note lengths", {} } };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        // The first pass checks the state before any click.
        if (i > 0)
            desktop.click (home.customModLaneButton.getBounds().getCentre());

        EXPECT_EQ (home.customModLaneButton.getButtonText(), steps[i].button) << i;
        EXPECT_EQ (home.customModLaneLabel.isVisible(), steps[i].label.isNotEmpty()) << i;
        EXPECT_EQ (noNavigation (home), steps[i].label.isNotEmpty()) << i;

        // The text is compared only while a lane title is due; on the steps lane the hidden label
        // may keep its old text.
        if (steps[i].label.isNotEmpty())

        {

            EXPECT_EQ (home.customModLaneLabel.getText(), steps[i].label) << i;

        }
    }

    // Going home resets the lane.
    desktop.click (home.customModLaneButton.getBounds().getCentre());
    // The click above opened the note-length lane again, so there is a lane to reset.
    home.backToHome();
    EXPECT_FALSE (home.customModLaneLabel.isVisible());
    // The editor holds its own lane, so a hidden title on the page would not prove the reset.
    EXPECT_EQ (editorOfClass<RhythmSequencerComponent> (home, 1).lane, RhythmSequencerComponent::Lane::steps);
}

TEST_F (HomePageNavigationTest, StepppingOntoASimpleModuleReturnsHomeWithoutTheScrim)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.openSequencerPage (0);

    // Beat has a page of its own, so stepping from 0 to 1 keeps the page open.
    desktop.click (home.nextSequencerButton.getBounds().getCentre());
    EXPECT_EQ (home.currentSequencerIndex, 1);
    EXPECT_TRUE (home.isSequencerPageOpen);
    EXPECT_TRUE (home.sequencers[1]->isVisible());

    desktop.click (home.nextSequencerButton.getBounds().getCentre());
    EXPECT_EQ (home.currentSequencerIndex, 2);
    EXPECT_FALSE (home.isSequencerPageOpen);
    // The scrim is not simply the opposite of an open page: on the Chord module both are absent,
    // and stepping back to Beat brings the scrim back.
    EXPECT_FALSE (home.scrim.isVisible());
    EXPECT_EQ (home.sequencers[2]->displayMode, 0);
    EXPECT_TRUE (home.sequencers[2]->isVisible());

    desktop.click (home.previousSequencerButton.getBounds().getCentre());
    EXPECT_EQ (home.currentSequencerIndex, 1);
    EXPECT_TRUE (home.scrim.isVisible());
}

TEST_F (HomePageNavigationTest, NoProgressionButtonForAModuleThatNeverAdvances)
{
    // A Timing module in swing mode never advances.
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::timingType });
    auto& home = shell->homePage;
    // The precondition of the test: with another progression style a hidden button below would
    // mean something else.
    ASSERT_EQ (moduleAt (1).getSummary().progression.style, ModulatorProgressionStyle::none);

    // Module 0 does advance, so its page supplies a visible button and a text to compare with.
    home.openSequencerPage (0);
    EXPECT_TRUE (home.progressionButton.isVisible());
    const auto text = home.progressionButton.getButtonText();

    home.navigateToSequencer (1);
    // The page is still open, so the button is hidden because of the module and not because the
    // page closed.
    EXPECT_TRUE (home.isSequencerPageOpen);
    EXPECT_FALSE (home.progressionButton.isVisible());
    // The button is hidden without being relabelled, so it keeps the text of module 0.
    EXPECT_EQ (home.progressionButton.getButtonText(), text);
}

TEST_F (HomePageNavigationTest, TheFirstInitializeReopensTheRememberedPageOnly)
{
    // Both values must be set before makeMidiHome, since the restore happens while the shell is
    // being built.
    processor.currentModuleIndex = 1;
    processor.modulePageOpen = true;
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType });
    auto& home = shell->homePage;

    EXPECT_EQ (home.currentSequencerIndex, 1);
    EXPECT_TRUE (home.isSequencerPageOpen);
    EXPECT_FALSE (home.restoreNavigationPending);

    // The pending flag is used up by now, so a second initialize closes the page but keeps index
    // 1.
    home.initialize();
    EXPECT_FALSE (home.isSequencerPageOpen);
    EXPECT_EQ (home.currentSequencerIndex, 1);
}

TEST_F (HomePageNavigationTest, ARememberedIndexBeyondTheChainOpensTheHomeView)
{
    // Two modules have the indices 0 and 1, so 2 is just past the end. The page then falls back to
    // 0 and ignores the remembered open page as well.
    processor.currentModuleIndex = 2;
    processor.modulePageOpen = true;
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType });
    auto& home = shell->homePage;
    EXPECT_EQ (home.currentSequencerIndex, 0);
    EXPECT_FALSE (home.isSequencerPageOpen);
    EXPECT_TRUE (home.sequencers[0]->isVisible());
}

TEST_F (HomePageNavigationTest, AnIndexOutsideTheEditorsChangesNothing)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType });
    auto& home = shell->homePage;
    // Starting from 1 makes a fallback to the first module visible: if -1 were clamped to 0, the
    // checks below would fail.
    home.navigateToSequencer (1);

    for (const auto index : { -1, 2, 7 })
    {
        home.navigateToSequencer (index);
        EXPECT_EQ (home.currentSequencerIndex, 1);
        EXPECT_EQ (processor.currentModuleIndex, 1);
        EXPECT_TRUE (home.sequencers[1]->isVisible());
    }
}
