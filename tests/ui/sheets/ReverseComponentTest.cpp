/*
 * Checks the sheet that gives each looper a direction: the size and place of its panel for
 * different looper counts, which segment a stored value selects, and what a click does. A click
 * goes from the button to the chain, the undo history and the linked sibling, and the row's look
 * is then read back. Changes made elsewhere, such as an undo or a new looper count, reach the open
 * sheet only with an editor tick, so tickUntil runs the timer before it waits.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/sheets/ReverseComponent.h"

#include <gtest/gtest.h>

namespace
{
struct LooperDirectionSheetTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Counts the rows by their reverse buttons and checks on the way that the other two buttons of
    // each row are shown or hidden along with it.
    static int visibleRows (const ReverseComponent& sheet)
    {
        auto rows = 0;

        for (size_t i = 0; i < ReverseComponent::numRows; ++i)
        {
            const auto shown = sheet.reverseButtons[i].isVisible();
            EXPECT_EQ (sheet.autoButtons[i].isVisible(), shown);
            EXPECT_EQ (sheet.forwardButtons[i].isVisible(), shown);
            rows += shown ? 1 : 0;
        }

        return rows;
    }

    // Reverse, Auto, Forward as the row shows them.
    static std::array<bool, 3> shownSelection (const ReverseComponent& sheet, size_t row)
    {
        // Reads the flags the buttons are drawn by, not the chain, so it tells what the user sees.
        return { sheet.reverseLooks[row].selected, sheet.autoLooks[row].selected, sheet.forwardLooks[row].selected };
    }

    // One editor tick, then the messages that follow it.
    static bool tickUntil (ResizableComponent& shell, const std::function<bool()>& condition)
    {
        shell.timerCallback();
        return OnDesktop::runDispatchLoopUntil (condition, 1000);
    }
};
} // namespace

TEST_F (LooperDirectionSheetTest, ThePanelGrowsWithTheLoopersAboveTheCaption)
{
    const juce::Rectangle<int> caption (522, 358, 229, 20);

    struct Case
    {
        int loopers;
        juce::Rectangle<float> panel;
    };

    // The height is 16 + 46 for each looper, and the bottom is at 342, 16 above the caption. Three
    // loopers give 154 and a top of 188. Seven would give a top of 4, but the panel starts at 32
    // instead and so reaches down over the caption.
    const Case cases[] {
        { 3, { 360.0f, 188.0f, 392.0f, 154.0f } }, { 1, { 360.0f, 280.0f, 392.0f, 62.0f } }, { 6, { 360.0f, 50.0f, 392.0f, 292.0f } },
        { 7, { 360.0f, 32.0f, 392.0f, 338.0f } },  { 0, { 360.0f, 326.0f, 392.0f, 16.0f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ReverseComponent::panelFor (caption, c.loopers, 784), c.panel) << c.loopers;

    // Through the home page's button, drawn.
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    auto& sheet = home.reverseComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    ASSERT_EQ (home.looperSettingsLabel.getBounds(), caption);
    const Colors colours;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loopers);
        // The count is set while the sheet is closed, so each opening has to size the panel
        // afresh.
        chain().setActiveLooperCount (c.loopers);
        home.reverseButton.triggerClick();
        ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return sheet.isVisible(); }, 1000));
        EXPECT_EQ (sheet.panelBounds, c.panel);
        EXPECT_EQ (visibleRows (sheet), c.loopers);

        // Without loopers there is no last row, and the index of the count less one would wrap
        // round to a huge value.
        if (c.loopers > 0)
        {
            // The three buttons of a row are 120 wide and adjoin, from x 376 to 736, which leaves
            // a margin of 16 on both sides of the panel. Each row begins 46 below the one before:
            // 30 of button and 16 of space.
            EXPECT_EQ (sheet.reverseButtons[0].getBounds(), juce::Rectangle<int> (376, (int) c.panel.getY() + 16, 120, 30));
            EXPECT_EQ (sheet.forwardButtons[(size_t) c.loopers - 1].getBounds(),
                       juce::Rectangle<int> (616, (int) c.panel.getY() + 16 + (c.loopers - 1) * 46, 120, 30));
        }

        // The pointer's tip at the middle of the caption's top edge, 16 below the panel.
        if (c.loopers < 7)
        {
            const auto image = desktop.snapshot();
            // Takes a point of the sheet and looks it up in the shell's snapshot, as the two do
            // not share an origin.
            const auto pixel = [&] (int x, int y) {
                const auto p = shell->getLocalPoint (&sheet, juce::Point<int> (x, y));
                return image.getPixelAt (p.x, p.y);
            };
            // The caption's top edge is at y 358 and its middle at about x 636. Two pixels above
            // the edge the pointer is still there, but so narrow that 6 to the left is outside it,
            // and below the edge it has ended. The last point is inside the panel, just above its
            // bottom.
            EXPECT_TRUE (Pixels::near (pixel (636, 356), colours.colour2)) << Pixels::describe (pixel (636, 356));
            EXPECT_FALSE (Pixels::near (pixel (636, 359), colours.colour2));
            EXPECT_FALSE (Pixels::near (pixel (630, 356), colours.colour2));
            EXPECT_TRUE (Pixels::near (pixel (560, (int) c.panel.getBottom() - 2), colours.colour2));
        }

        // A press in the panel's margin keeps it; a press above it closes it.
        desktop.click (shell->getLocalPoint (&sheet, juce::Point<int> (366, (int) c.panel.getY() + 8)));
        EXPECT_TRUE (sheet.isVisible());
        // At y 20 the point is above even the tallest panel, which starts at 32. The sheet must
        // close here, or the next pass would not test an opening.
        desktop.click (shell->getLocalPoint (&sheet, juce::Point<int> (600, 20)));
        EXPECT_FALSE (sheet.isVisible());
    }
}

TEST_F (LooperDirectionSheetTest, AStoredValueSelectsItsSegmentAndAnyOtherNone)
{
    struct Case
    {
        int setting;
        std::array<bool, 3> selection;
    };

    // The stored values are not in the order of the segments: 2 is Reverse, 0 is Auto and 1 is
    // Forward. Numbers outside these, here 5 and -1, select nothing rather than fall back to Auto.
    for (const auto& c : { Case { 2, { true, false, false } }, Case { 0, { false, true, false } }, Case { 1, { false, false, true } },
                           Case { 5, { false, false, false } }, Case { -1, { false, false, false } } })
        EXPECT_EQ (ReverseComponent::selectionFor (c.setting), c.selection) << c.setting;
}

TEST_F (LooperDirectionSheetTest, AClickIsOneUndoStepAndSendsAllSevenDirections)
{
    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 11);
    ASSERT_TRUE (link (sibling, 11));
    processor.connectedToClient (destinationSaltmere);
    // Lets the messages that follow the connection arrive first, so that they do not mix with
    // those counted later.
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    const auto shell = makeStillShell();
    auto& home = shell->homePage;
    ASSERT_EQ (home.clientType, UiCommon::saltmere);
    chain().setActiveLooperCount (3);
    // Index 2 is the third looper. Its direction differs from the others', so the message checked
    // below shows that a click on one row sends the remaining ones unchanged.
    chain().setLooperReverse (2, VireonReverseSetting::reverseForward, true);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.reverseButton.triggerClick();
    auto& sheet = home.reverseComponent;
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return sheet.isVisible(); }, 1000));
    EXPECT_EQ (shownSelection (sheet, 2), (std::array<bool, 3> { false, false, true }));

    auto& undo = processor.undoManager;
    const auto clickOn = [&] (juce::Button& button) {
        desktop.click (shell->getLocalPoint (&button, button.getLocalBounds().getCentre()));
    };

    // "Reverse" on looper 2.
    const auto steps = undo.getUndoDescriptions().size();
    // The space after the 4 keeps out message kinds that merely begin with that digit, such as 40.
    const auto sent = sibling.countLines ("message 4 ");
    clickOn (sheet.reverseButtons[1]);
    // The step is there as soon as the click returns, with no wait for the message loop.
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps + 1);
    EXPECT_EQ (undo.getUndoDescription(), "reverse");
    EXPECT_EQ (chain().getLooperReverse()[1], VireonReverseSetting::reverseReverse);
    EXPECT_EQ (shownSelection (sheet, 1), (std::array<bool, 3> { true, false, false }));
    ASSERT_TRUE (sibling.waitForLines ("message 4 ", sent + 1));
    // Seven values are sent although three loopers are active: the clicked looper 2 has 2, looper
    // 3 keeps its 1, and the others are at 0 for Auto.
    EXPECT_EQ (sibling.messages()[sibling.messages().size() - 1], "message 4 directions=0,2,1,0,0,0,0");

    // The selected one again: sent again, no new step.
    clickOn (sheet.reverseButtons[1]);
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps + 1);
    ASSERT_TRUE (sibling.waitForLines ("message 4 ", sent + 2));
    EXPECT_EQ (sibling.messages()[sibling.messages().size() - 1], "message 4 directions=0,2,1,0,0,0,0");

    // An undo shows within a tick.
    processor.undo();
    // The chain has its old value at once, while the row may still show the old selection until
    // the tick below.
    EXPECT_EQ (chain().getLooperReverse()[1], VireonReverseSetting::reverseAuto);
    EXPECT_TRUE (tickUntil (*shell, [&] { return shownSelection (sheet, 1) == std::array<bool, 3> { false, true, false }; }));

    // So does a value no segment stands for: none selected.
    chain().setLooperReverseFromParameter (0, (VireonReverseSetting) 5);
    EXPECT_TRUE (tickUntil (*shell, [&] { return shownSelection (sheet, 0) == std::array<bool, 3> { false, false, false }; }));

    // And a new looper count: the panel and its rows follow.
    chain().setActiveLooperCount (5);
    EXPECT_TRUE (tickUntil (*shell, [&] { return sheet.looperCount == 5; }));
    EXPECT_EQ (sheet.panelBounds, ReverseComponent::panelFor (home.looperSettingsLabel.getBounds(), 5, 784));
    EXPECT_EQ (visibleRows (sheet), 5);
    // The fifth row: five loopers make the panel 246 high with its top at 96, so the button is at
    // 96 + 16 + 184 = 296.
    EXPECT_EQ (sheet.autoButtons[4].getY(), (int) sheet.panelBounds.getY() + 16 + 4 * 46);

    // Nothing of this was an undo step or a message.
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps);
    // The count still stands at the two clicks, so neither the undo nor the value set as a
    // parameter sent the directions.
    EXPECT_EQ (sibling.countLines ("message 4 "), sent + 2);
}
