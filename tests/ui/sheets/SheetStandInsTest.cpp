#include "support/HomeFixture.h"
#include "support/OnDesktop.h"

#include <gtest/gtest.h>

namespace
{
using SheetStandInsTest = HomeFixture;
} // namespace

TEST_F (SheetStandInsTest, AClickOutsideThePanelHidesASheetAndCallsBackOnlyWhereItShould)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    auto closed = 0;
    home.moduleTypeComponent.anchorBounds = home.moduleTypeButton.getBounds();
    home.moduleTypeComponent.onClose = [&] { ++closed; };
    home.progressionComponent.anchorBounds = home.progressionButton.getBounds();
    home.progressionComponent.onClose = [&] { ++closed; };
    home.progressionComponent.isOpen = true;
    home.progressionComponent.moduleIndex = 1;

    struct Case
    {
        OverlaySheet* sheet;
        juce::Point<int> inside;
        int callbacks;
    };

    const Case cases[] = {
        { &home.moduleTypeComponent, home.moduleTypeButton.getBounds().getCentre().translated (0, 60), 1 },
        { &home.progressionComponent, home.progressionButton.getBounds().getCentre().translated (0, -60), 1 },
        { &home.overflowMenu, { 600, 100 }, 0 },
    };

    for (const auto& c : cases)
    {
        closed = 0;
        c.sheet->setVisible (true);
        c.sheet->toFront (false);

        desktop.click (c.inside);
        EXPECT_TRUE (c.sheet->isVisible()) << c.sheet->getName();

        desktop.click ({ 100, 60 });
        EXPECT_FALSE (c.sheet->isVisible()) << c.sheet->getName();
        EXPECT_EQ (closed, c.callbacks) << c.sheet->getName();
    }

    EXPECT_FALSE (home.progressionComponent.isOpen);
    EXPECT_EQ (home.progressionComponent.moduleIndex, -1);
}

TEST_F (SheetStandInsTest, ThePickersSecondButtonCancelsOrDeletes)
{
    struct Case
    {
        int modules;
        bool isNew;
        juce::String text;
        bool visible;
    };

    const Case cases[] = { { 1, true, "Cancel", true }, { 1, false, "Delete this sequencer", false },
                           { 2, false, "Delete this sequencer", true } };

    for (const auto& c : cases)
    {
        const auto shell = c.modules == 1 ? makeMidiHome ({ ModuleTypes::stepType }) : makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType });
        auto& picker = shell->homePage.sequencerSelectComponent;
        auto chosen = ModuleTypes::noModule;
        auto secondary = 0;

        picker.open (true, [&] (ModuleTypes::SequencerType type) { chosen = type; }, [&] { ++secondary; }, c.isNew);
        EXPECT_TRUE (picker.isVisible());
        EXPECT_EQ (picker.secondaryButton.getButtonText(), c.text);
        EXPECT_EQ (picker.secondaryButton.isVisible(), c.visible);

        picker.secondaryButton.triggerClick();
        OnDesktop::runDispatchLoopUntil ([&] { return secondary == 1; }, 1000);
        EXPECT_EQ (secondary, 1);
        EXPECT_FALSE (picker.isVisible());

        picker.open (true, [&] (ModuleTypes::SequencerType type) { chosen = type; }, {}, true);
        picker.select (ModuleTypes::timingType);
        EXPECT_EQ (chosen, ModuleTypes::timingType);
        EXPECT_FALSE (picker.isVisible());
    }
}

TEST_F (SheetStandInsTest, TheSettingsPanelHidesOnEscapeWithoutModifiers)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& menu = shell->homePage.overflowMenu;
    menu.setVisible (true);

    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());

    auto disconnected = 0;
    menu.setVisible (true);
    menu.onDisconnect = [&] { ++disconnected; };
    menu.disconnectButton.triggerClick();
    OnDesktop::runDispatchLoopUntil ([&] { return disconnected == 1; }, 1000);
    EXPECT_EQ (disconnected, 1);
    EXPECT_FALSE (menu.isVisible());
}
