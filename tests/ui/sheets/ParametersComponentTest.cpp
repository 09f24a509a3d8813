/*
 * Drives the parameter assignment sheet and checks what its 32 rows offer, select and bind. Most
 * tests build a home page, open its sheet for a module index and then read the combo boxes, while
 * the row contents test calls the list's static functions on tables made by hand. Each slot of the
 * processor's binding table backs one box, so a choice in one menu changes what the others offer.
 * The tests that send presses also put the page on the desktop, and those that open a menu dismiss
 * it before the page is destroyed.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/sheets/ParametersComponent.h"

#include <gtest/gtest.h>

namespace
{
using ParameterList = ParametersComponent::ParametersListComponent;

struct ParametersSheetTest : HomeFixture
{
    // The item id sorts the entries: -1 is "Unassigned", ids from 1 are module settings and ids
    // from 1000 are globals. A fromId of 1000 therefore keeps the globals alone, 1 drops just
    // "Unassigned", and the default keeps everything.
    static juce::StringArray itemTexts (const juce::ComboBox& box, int fromId = -1000)
    {
        juce::StringArray texts;

        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemId (i) >= fromId)
                texts.add (box.getItemText (i));

        return texts;
    }

    // Desktop presses take coordinates relative to the page, so the centre of a nested component
    // has to be mapped into the root's space first.
    static juce::Point<int> centreOf (juce::Component& root, juce::Component& c)
    {
        return root.getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    // Menus open inside the sheet, drawn with its boxes' look, and go away a few
    // messages after they are dismissed: before the sheet does.
    static void closeMenus (ParametersComponent& sheet)
    {
        // The sheet's child count with no menu open. An open menu is an extra child, so falling
        // back to 2 shows that it has really gone.
        const auto children = 2;
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return sheet.getNumChildComponents() == children; }, 2000));
    }

    static ParameterList::AssignmentTable emptyTable()
    {
        ParameterList::AssignmentTable table {};

        for (auto& slot : table)
            slot = {};

        return table;
    }

    // An empty module means a global binding, where destination is an index into the global names.
    // With a module, destination is that module's own parameter id. The name is filler: no
    // expected text contains it.
    static ParameterBindings::AssignmentSlot bound (std::optional<int> module, int destination)
    {
        return { true, module, destination, "x" };
    }
};

// In menu order, which matters because the lists are compared whole. They follow "Glide time"
// among the globals of the sibling destinations.
const juce::StringArray loopers { "Looper 1 Reverse", "Looper 2 Reverse", "Looper 3 Reverse", "Looper 4 Reverse",
                                  "Looper 5 Reverse", "Looper 6 Reverse", "Looper 7 Reverse" };
} // namespace

TEST_F (ParametersSheetTest, TheGlobalItemsFollowTheDestination)
{
    struct Case
    {
        bool midi;
        juce::StringArray globals;
    };

    auto siblingGlobals = juce::StringArray ("Glide time");
    siblingGlobals.addArray (loopers);

    for (const auto& c : { Case { true, juce::StringArray ("Octave") }, Case { false, siblingGlobals } })
    {
        const auto shell = c.midi ? makeMidiHome ({ ModuleTypes::stepType }) : makeSiblingHome (ModuleTypes::stepType);
        auto& sheet = shell->homePage.parametersComponent;

        // The destination is set before the sheet opens, since opening is what fills the menus.
        if (! c.midi)
            processor.currentDestination = destinationSaltmere;

        sheet.open (0, c.midi ? UiCommon::midiOutput : UiCommon::saltmere);
        ASSERT_TRUE (sheet.isVisible());

        for (const auto& box : sheet.list.boxes)
        {
            EXPECT_EQ (itemTexts (box, 1000), c.globals);
            EXPECT_EQ (box.getItemText (0), "Unassigned");
            // An unbound row selects nothing. The "Unassigned" it shows is the box's empty text,
            // not the item with id -1, so the selected id is 0.
            EXPECT_EQ (box.getSelectedId(), 0);
            EXPECT_EQ (box.getTextWhenNothingSelected(), "Unassigned");
        }

        // MIDI output's module settings include the generated notes' length.
        EXPECT_EQ (itemTexts (sheet.list.boxes[0], 1).contains ("Note length"), c.midi);
    }
}

TEST_F (ParametersSheetTest, ABindingLeavesTheOtherMenusAndAnotherModulesSlotReadsInUse)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::limiterType });
    auto& sheet = shell->homePage.parametersComponent;
    auto& boxes = sheet.list.boxes;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // Slot 5 goes to destination 0 of module 1, the Limiter. It is bound before opening so that
    // the Step module's page has to show it as taken.
    processor.setNewParameterOption (5, 1, 0, "Range bottom");
    sheet.open (0, UiCommon::midiOutput);

    EXPECT_EQ (boxes[5].getTextWhenNothingSelected(), "In use by Limiter (2)");
    EXPECT_EQ (boxes[5].getText(), "");
    // With "Unassigned" disabled, one module's page cannot clear a slot that belongs to another
    // module.
    EXPECT_FALSE (boxes[5].isItemEnabled (-1));

    // Slot 3 to the Step module's velocity (id 1): one step, and the item is
    // disabled at once in the 31 other menus.
    processor.undoManager.clearUndoHistory();
    // Item ids are the destination id plus one, because a combo box reserves 0 for no selection.
    // Velocity has id 1, so its item is 2.
    const auto velocity = 1 + 1;
    ASSERT_EQ (boxes[2].getItemText (boxes[2].indexOfItemId (velocity)), "Velocity");
    // The synchronous notification runs the box's handler before the call returns, so the binding
    // can be read on the next line.
    boxes[2].setSelectedId (velocity, juce::sendNotificationSync);

    const auto slot = processor.parameterBindings.getAssignment (2);
    EXPECT_TRUE (slot.active);
    EXPECT_EQ (slot.sequencerIndex, std::optional<int> (0));
    EXPECT_EQ (slot.destinationId, 1);
    EXPECT_EQ (slot.name, "1: Velocity");
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "assign parameter");

    for (int i = 0; i < ParameterList::numRows; ++i)
        EXPECT_EQ (boxes[(size_t) i].isItemEnabled (velocity), i == 2) << i;

    // At the next opening it is offered only where it is bound.
    sheet.open (0, UiCommon::midiOutput);

    for (int i = 0; i < ParameterList::numRows; ++i)
        EXPECT_EQ (boxes[(size_t) i].indexOfItemId (velocity) >= 0, i == 2) << i;

    EXPECT_EQ (boxes[2].getSelectedId(), velocity);
    EXPECT_EQ (boxes[2].getText(), "Velocity");

    // "Unassigned" clears the slot.
    boxes[2].setSelectedId (-1, juce::sendNotificationSync);
    EXPECT_FALSE (processor.parameterBindings.getAssignment (2).active);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "unassign parameter");
    // Although the item with id -1 was chosen, the box drops back to no selection and shows its
    // empty text again, the same state as a row that was never bound.
    EXPECT_EQ (boxes[2].getSelectedId(), 0);
    EXPECT_EQ (boxes[2].getText(), "");
    EXPECT_EQ (boxes[2].getTextWhenNothingSelected(), "Unassigned");

    // From the Limiter's page slot 6 is its own, selected.
    sheet.open (1, UiCommon::midiOutput);
    EXPECT_EQ (boxes[5].getText(), "Range bottom");
    EXPECT_TRUE (boxes[5].isItemEnabled (-1));
    // "Range bottom" is missing here because slot 5 already holds it. Another row offers just what
    // is still free.
    EXPECT_EQ (itemTexts (boxes[0], 1), juce::StringArray ({ "Range top", "Octave" }));

    // No module at the index: the rows stay, the sheet opens, and the boxes bind nothing.
    sheet.setVisible (false);
    // The sheet is hidden beforehand so that its visibility proves this call opened it. Box 5
    // still reads "Range bottom", left over from the Limiter's page.
    sheet.open (7, UiCommon::midiOutput);
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_EQ (sheet.list.moduleIndex, 7);
    EXPECT_EQ (boxes[5].getText(), "Range bottom");
    sheet.open (-1, UiCommon::midiOutput);
    // A negative index must not bind either, even for an id in the global range, which needs no
    // module.
    boxes[0].setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_FALSE (processor.parameterBindings.getAssignment (0).active);
}

// Checks the row logic without a page, for row 0 seen from module 1 of a Step and Limiter chain.
TEST_F (ParametersSheetTest, RowContentsLeaveOutBindingsOfOtherSlots)
{
    juce::Array<MidiModule::ParameterDestination> destinations;

    // Destination 2 has an empty name and appears in none of the expected lists, so unnamed
    // destinations must be left out.
    for (const auto& [id, name] : { std::pair<int, const char*> { 0, "Range bottom" }, { 1, "Range top" }, { 2, "" } })
        destinations.add ({ id, name });

    const auto midiGlobals = ParameterList::globalNames (destinationMidiOutput);

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, ParameterBindings::AssignmentSlot>> slots;
        juce::StringArray items;
        int selectedId;
        juce::String emptyText;
        bool unassignedEnabled;
    };

    // In "this row bound", row 0 holds destination 1 of the module being viewed, so item 1 + 1 = 2
    // is selected. In "other rows bound", slot 3 takes "Range bottom" and slot 4 takes global 0,
    // "Octave", leaving "Range top". Module 3 is past the two in the chain, so its type name is
    // empty and two spaces remain before "(4)".
    const Case cases[] {
        { "nothing bound", {}, { "Unassigned", "Range bottom", "Range top", "Octave" }, 0, "Unassigned", true },
        { "this row bound", { { 0, bound (1, 1) } }, { "Unassigned", "Range bottom", "Range top", "Octave" }, 2, "Unassigned", true },
        { "other rows bound", { { 3, bound (1, 0) }, { 4, bound (std::nullopt, 0) } }, { "Unassigned", "Range top" }, 0, "Unassigned", true },
        { "another module's", { { 0, bound (0, 1) } }, { "Unassigned", "Range bottom", "Range top", "Octave" }, 0, "In use by Step (1)", false },
        { "a module beyond the chain", { { 0, bound (3, 1) } }, { "Unassigned", "Range bottom", "Range top", "Octave" }, 0, "In use by  (4)", false },
        { "a global not offered", { { 0, bound (std::nullopt, 1) } }, { "Unassigned", "Range bottom", "Range top", "Octave" }, 0, "Unassigned", true },
        { "inactive rows never match", { { 3, ParameterBindings::AssignmentSlot {} } }, { "Unassigned", "Range bottom", "Range top", "Octave" }, 0, "Unassigned", true },
    };

    for (const auto& c : cases)
    {
        // A fresh table for each case keeps one case's bindings out of the next.
        auto table = emptyTable();

        for (const auto& [slot, entry] : c.slots)
            table[(size_t) slot] = entry;

        const auto row = ParameterList::rowContents (0, 1, destinations, midiGlobals, table, { ModuleTypes::stepType, ModuleTypes::limiterType });
        juce::StringArray items;

        for (const auto& item : row.items)
            items.add (item.text);

        EXPECT_EQ (items, c.items) << c.what;
        EXPECT_EQ (row.selectedId, c.selectedId) << c.what;
        EXPECT_EQ (row.emptyText, c.emptyText) << c.what;
        EXPECT_EQ (row.unassignedEnabled, c.unassignedEnabled) << c.what;
    }

    // Types without a display name must give an empty string.
    const std::pair<int, const char*> names[] { { 1, "" }, { 2, "" }, { 3, "Step" }, { 7, "Brownian" }, { 8, "Probability" }, { 12, "Limiter" }, { 13, "Timing" }, { 14, "" } };

    for (const auto& [type, name] : names)
        EXPECT_EQ (ParameterList::typeName (type), name) << type;

    // Global 0 has an empty name for these destinations, yet it keeps its place so that the later
    // indices hold. The menus skip it, as the first test's list shows.
    auto siblingGlobals = juce::StringArray ({ "", "Glide time" });
    siblingGlobals.addArray (loopers);

    // Nine names are read through the raw pointer: the empty one, "Glide time" and seven loopers.
    // The array must hold at least that many.
    for (const auto destination : { destinationSaltmere, destinationKelpfold })
        EXPECT_EQ (juce::StringArray (ParameterList::globalNames (destination).data(), 9), siblingGlobals);
}

TEST_F (ParametersSheetTest, FromADragUntilTheReleaseEveryBoxIgnoresPresses)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.parametersComponent;
    auto& boxes = sheet.list.boxes;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    sheet.open (0, UiCommon::midiOutput);

    // The drag starts on the description, not on a box, and still has to set the flag on every
    // box.
    const auto start = centreOf (*shell, sheet.list.descriptionLabel);
    desktop.press (start);
    desktop.drag (start.translated (0, 30));

    for (const auto& box : boxes)
        EXPECT_TRUE (box.ignoreMouse);

    desktop.release (start.translated (0, 30));

    for (const auto& box : boxes)
        EXPECT_FALSE (box.ignoreMouse);

    // What the flag does: a box pressed while it is set opens nothing, and the
    // release clears it.
    boxes[1].ignoreMouse = true;
    desktop.click (centreOf (*shell, boxes[1]));
    // Menus open through the message loop, so a short run gives one the chance to appear before
    // its absence is checked.
    OnDesktop::runDispatchLoop (30);
    EXPECT_FALSE (boxes[1].isPopupActive());
    EXPECT_FALSE (boxes[1].ignoreMouse);

    // The next press works.
    desktop.click (centreOf (*shell, boxes[1]));
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return boxes[1].isPopupActive(); }, 1000));
    closeMenus (sheet);
}

TEST_F (ParametersSheetTest, LayoutPanelAndPressesLeftOfIt)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.parametersComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    sheet.open (0, UiCommon::midiOutput);

    EXPECT_EQ (sheet.titleLabel.getBounds(), juce::Rectangle<int> (408, 32, 328, 32));
    EXPECT_EQ (sheet.titleLabel.getText(), "Assignable Parameters");
    EXPECT_EQ (sheet.viewport.getBounds(), juce::Rectangle<int> (392, 64, 392, 444));
    // The list is 6 pixels narrower than the 392 wide viewport, which leaves room for the vertical
    // scroll bar and needs no horizontal one.
    EXPECT_EQ (sheet.list.getBounds(), juce::Rectangle<int> (0, 0, 386, 1628));
    // Rows are 48 apart, so the last box starts at 88 + 31 * 48 = 1576 and ends at 1608, with 20
    // pixels left below it.
    EXPECT_EQ (sheet.list.contentHeight, 1628);
    EXPECT_EQ (sheet.list.descriptionLabel.getBounds(), juce::Rectangle<int> (16, 16, 354, 60));
    EXPECT_EQ (sheet.list.rowLabels[0].getBounds(), juce::Rectangle<int> (16, 92, 64, 24));
    EXPECT_EQ (sheet.list.rowLabels[31].getText(), "32.");
    EXPECT_EQ (sheet.list.boxes[0].getBounds(), juce::Rectangle<int> (80, 88, 290, 32));
    EXPECT_EQ (sheet.list.boxes[1].getY(), 88 + 48);
    EXPECT_TRUE (sheet.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (sheet.viewport.isHorizontalScrollBarShown());

    // The panel: darkened twice over the right half, lightly dimmed on the left.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    const auto black = juce::Colours::black;
    // The snapshot has nothing behind the sheet, so the expected colours keep their alpha instead
    // of being blended over the page.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (100, 400), black.withAlpha ((juce::uint8) 0x26)));
    // The sample at (395, 10) lies just inside the panel and above the title, so no text can
    // affect it.
    const auto panel = Pixels::over (juce::Colours::transparentBlack, { juce::Colour (0xd97e4134u), black.withAlpha ((juce::uint8) 0x80) });
    EXPECT_TRUE (Pixels::near (image.getPixelAt (395, 10), panel, 3)) << Pixels::describe (image.getPixelAt (395, 10));

    struct Press
    {
        juce::Point<int> at;
        bool hides;
    };

    // The box's menu opens inside the sheet: that press comes last.
    const Press presses[] { { { 392, 20 }, false }, { { 391, 300 }, true }, { centreOf (*shell, sheet.list.boxes[0]), false } };

    // The panel starts at 392, half of the 784 wide page. A press on that column keeps the sheet
    // and one at 391 hides it, so each round opens it again.
    for (const auto& p : presses)
    {
        sheet.open (0, UiCommon::midiOutput);
        desktop.click (p.at);
        EXPECT_EQ (sheet.isVisible(), ! p.hides) << p.at.toString();
    }

    closeMenus (sheet);
}
