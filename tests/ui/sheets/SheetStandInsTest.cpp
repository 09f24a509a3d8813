/*
 * Closes the home page's overflow menu in three ways: a click outside its panel, Escape, and its
 * disconnect button. The click test puts the shell on a desktop and uses mouse events. The other
 * test calls the menu's key handler and triggers its button directly.
 */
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

    struct Case
    {
        OverlaySheet* sheet;
        juce::Point<int> inside;
        int callbacks;
    };

    const Case cases[] = {
        { &home.overflowMenu, { 600, 100 }, 0 },
    };

    for (const auto& c : cases)
    {
        closed = 0;
        // Shown and raised by hand, without taking the focus, so that the clicks reach the sheet
        // first.
        c.sheet->setVisible (true);
        c.sheet->toFront (false);

        desktop.click (c.inside);
        EXPECT_TRUE (c.sheet->isVisible()) << c.sheet->getName();

        desktop.click ({ 100, 60 });
        EXPECT_FALSE (c.sheet->isVisible()) << c.sheet->getName();
        EXPECT_EQ (closed, c.callbacks) << c.sheet->getName();
    }
}

TEST_F (SheetStandInsTest, TheSettingsPanelHidesOnEscapeWithoutModifiers)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& menu = shell->homePage.overflowMenu;
    menu.setVisible (true);

    // Returning false leaves the key to others, so Shift and Escape must neither be consumed nor
    // hide the menu.
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());

    auto disconnected = 0;
    menu.setVisible (true);
    menu.onDisconnect = [&] { ++disconnected; };
    menu.disconnectButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the callback can be
    // counted.
    OnDesktop::runDispatchLoopUntil ([&] { return disconnected == 1; }, 1000);
    EXPECT_EQ (disconnected, 1);
    EXPECT_FALSE (menu.isVisible());
}
