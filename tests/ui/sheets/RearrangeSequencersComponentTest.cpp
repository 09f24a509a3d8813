/*
 * Checks the sheet that reorders the chain by dragging rows: the text and place of its rows, where
 * a drop puts a module, where the drop line is drawn, and which presses close the sheet. The
 * fixture turns rows into points of the sheet and then of the shell, where OnDesktop presses,
 * drags and releases. A drop changes the chain at the next processed block, and the sheet's rows
 * follow on a later editor tick, so a test has to run block and then the timer before it reads the
 * rows.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/sheets/RearrangeSequencersComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using RearrangeList = RearrangeSequencersComponent::SequencerListComponent;

struct RearrangeSheetTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Runs one stereo block of 512 samples without MIDI, which is what lets a pending move take
    // effect. The processor has to be prepared beforehand.
    void block()
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    // The chain's order as a list of types. Two modules of one type would look the same in it, so
    // the drag test uses three different types.
    std::vector<int> order()
    {
        std::vector<int> types;

        for (int i = 0; i < chain().getNumModules(); ++i)
            types.push_back ((int) chain().getModuleType (i));

        return types;
    }

    // The texts as the row labels show them, which can lag behind the chain until the sheet has
    // been refreshed.
    static juce::StringArray rowTexts (RearrangeSequencersComponent& sheet)
    {
        juce::StringArray texts;

        for (auto* item : sheet.sequencerList.items)
            texts.add (item->label.getText());

        return texts;
    }

    // A point of the sheet in the shell's coordinates, where the desktop takes it.
    static juce::Point<int> onShell (ResizableComponent& shell, RearrangeSequencersComponent& sheet, juce::Point<int> p)
    {
        return shell.getLocalPoint (&sheet, p);
    }

    // The sheet's coordinates of a point of row index, dy below its top.
    static juce::Point<int> rowPoint (int index, int dy) { return { 392 + 16 + 120, 16 + 48 * index + dy }; }
};
} // namespace

TEST_F (RearrangeSheetTest, RowsNameThePositionTypeAndRole)
{
    struct Case
    {
        int position, type, role;
        const char* text;
    };

    // The modify role is shown as Transpose and add as Branch. A type without a display name
    // leaves two spaces before the role, and the values 0 and 7, which are no role, leave out the
    // brackets.
    const Case cases[] {
        { 1, ModuleTypes::stepType, MidiModule::generate, "1. Step (Generate)" },
        { 3, ModuleTypes::weightType, MidiModule::modify, "3. Weight (Transpose)" },
        { 2, ModuleTypes::beatType, MidiModule::modify, "2. Beat (Transpose)" },
        { 4, ModuleTypes::morphType, MidiModule::add, "4. Morph (Branch)" },
        { 1, ModuleTypes::shiftType, MidiModule::generate, "1.  (Generate)" },
        { 1, ModuleTypes::midiType, MidiModule::modify, "1.  (Transpose)" },
        { 2, ModuleTypes::stepType, 0, "2. Step" },
        { 12, ModuleTypes::sumType, 7, "12. Sum" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RearrangeList::rowText (c.position, c.type, c.role), c.text);

    // The transformers carry no role in any.
    for (const auto type : { ModuleTypes::probabilityType, ModuleTypes::chordType, ModuleTypes::channelType, ModuleTypes::timingType,
                              ModuleTypes::limiterType })
        for (const auto role : { MidiModule::generate, MidiModule::modify, MidiModule::add })
            EXPECT_EQ (RearrangeList::rowText (1, type, role), juce::String ("1. ") + ModuleTypes::find (type)->displayName);

    // The open sheet reads them from the chain.
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType, ModuleTypes::weightType });
    auto& home = shell->homePage;
    chain().getModule (2)->setModuleType (MidiModule::modify, true, true);
    home.rearrangeButton.triggerClick();
    auto& sheet = home.rearrangeSequencersComponent;
    // A triggered click is delivered through the message loop, so the sheet is not open yet when
    // triggerClick returns.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return sheet.isVisible(); }, 1000));
    EXPECT_EQ (rowTexts (sheet), juce::StringArray ({ "1. Step (Generate)", "2. Chord", "3. Weight (Transpose)" }));

    // Rows 360 wide, 48 apart; the list as high as its rows and a margin either side.
    EXPECT_EQ (sheet.sequencerList.items[1]->getBounds(), juce::Rectangle<int> (16, 64, 360, 40));
    // This comes to 176. The last row ends at 16 + 2 * 48 + 40 = 152, so below it lie the 8 of its
    // own gap and the margin of 16.
    EXPECT_EQ (sheet.sequencerList.getHeight(), 16 + 3 * 48 + 16);
    EXPECT_EQ (sheet.viewport.getBounds(), juce::Rectangle<int> (392, 0, 392, 508 - 52));
    EXPECT_EQ (sheet.hintLabel.getBounds(), juce::Rectangle<int> (392, 472, 392, 20));
    EXPECT_EQ (sheet.hintLabel.getText(), "Drag items to rearrange");
}

TEST_F (RearrangeSheetTest, ASiblingsShiftModuleHasNoNameBeforeItsRole)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    home.openRearrangeSheet();
    // Two spaces follow the number, as the empty name still has its separators on both sides.
    EXPECT_EQ (rowTexts (home.rearrangeSequencersComponent), juce::StringArray ({ "1.  (Generate)" }));
}

TEST_F (RearrangeSheetTest, ADropOnAnotherRowsFarHalfMovesTheModuleAtTheNextBlock)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType, ModuleTypes::timingType });
    auto& home = shell->homePage;
    auto& undo = processor.undoManager;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.openRearrangeSheet();
    auto& sheet = home.rearrangeSequencersComponent;
    ASSERT_TRUE (sheet.isVisible());

    // The row and the move count from 0, while the descriptions count from 1. The release is in
    // the sheet's coordinates, and an empty move means that the order must stay as it is.
    struct Case
    {
        const char* what;
        int row;
        juce::Point<int> release;
        std::optional<std::pair<int, int>> move;
    };

    // A row is 40 high, and from dy 20 down a drop goes below it, otherwise above. Row 1 dropped
    // above row 3 ends at index 1, not 2, because taking it out moves the rows after it up by one.
    // Row 3 dropped below row 2 is already there, so nothing moves, and the same goes for a drop
    // in a gap, past the last row or on the row itself.
    const Case cases[] {
        { "row 1 onto row 3's lower half", 0, rowPoint (2, 30), std::make_pair (0, 2) },
        { "row 1 onto row 3's upper half", 0, rowPoint (2, 10), std::make_pair (0, 1) },
        { "row 1 onto row 3's middle pixel, where the line shows its bottom edge", 0, rowPoint (2, 20), std::make_pair (0, 2) },
        { "row 3 onto row 1's middle pixel", 2, rowPoint (0, 20), std::make_pair (2, 1) },
        { "row 3 onto row 1's last pixel above the middle", 2, rowPoint (0, 19), std::make_pair (2, 0) },
        { "row 3 onto row 1's upper half", 2, rowPoint (0, 10), std::make_pair (2, 0) },
        { "row 3 onto row 2's lower half", 2, rowPoint (1, 30), std::nullopt },
        { "row 3 into the gap above row 2", 2, rowPoint (1, -4), std::nullopt },
        { "row 3 below the last row", 2, rowPoint (3, 10), std::nullopt },
        { "row 2 onto itself", 1, rowPoint (1, 35), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The chain is not reset between cases. Each one starts from the order the last one left,
        // so the expectation is built from the present order and not from a fixed list.
        auto expected = order();
        const auto steps = undo.getUndoDescriptions().size();

        desktop.press (onShell (*shell, sheet, rowPoint (c.row, 20)));
        desktop.drag (onShell (*shell, sheet, rowPoint (c.row, 20) + juce::Point<int> (0, 12)));
        desktop.drag (onShell (*shell, sheet, c.release));
        desktop.release (onShell (*shell, sheet, c.release));
        // The release ends the drag whether or not the drop moves anything.
        EXPECT_FALSE (sheet.sequencerList.dragging);

        // The order may be compared only after this block, since the drop by itself does not yet
        // rearrange the chain.
        block();

        if (c.move.has_value())
        {
            const auto [from, to] = *c.move;
            const auto moved = expected.begin() + from;

            // Moves one element and keeps the others in order. From 0 to 2, A B C becomes B C A;
            // in the other branch, from 2 to 0, it becomes C A B.
            if (from < to)
                std::rotate (moved, moved + 1, expected.begin() + to + 1);
            else
                std::rotate (expected.begin() + to, moved, moved + 1);

            EXPECT_EQ (undo.getUndoDescriptions().size(), steps + 1);
            EXPECT_EQ (undo.getUndoDescription(), "rearrange");
        }
        else
        {
            // A drop that changes nothing must not leave an empty step for the user to undo.
            EXPECT_EQ (undo.getUndoDescriptions().size(), steps);
        }

        EXPECT_EQ (order(), expected);

        // The open sheet follows by the tick after the block.
        shell->timerCallback();
        // The type comes from the expected order and the role from the module now at the front, so
        // the text is right for whichever module was moved there.
        const auto first = RearrangeList::rowText (1, expected[0], chain().getModule (0)->getSummary().role);
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return rowTexts (sheet)[0] == first; }, 1000)) << rowTexts (sheet)[0];
    }
}

TEST_F (RearrangeSheetTest, TheDropLineSitsOnTheEdgeOfTheHalfUnderTheDrag)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType, ModuleTypes::timingType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.openRearrangeSheet();
    auto& sheet = home.rearrangeSequencersComponent;

    // Cream at alpha 0xbf over the dark panel: bright, where the panel alone is not.
    const auto lineRowsAt = [&] (int y) {
        // Scans nine pixels down one column, from 4 above y to 4 below, and returns the bright
        // ones in the sheet's coordinates. The row's two edges are 40 apart, so a scan around one
        // cannot pick up a line on the other.
        const auto image = desktop.snapshot();
        std::vector<int> rows;

        for (int dy = -4; dy <= 4; ++dy)
        {
            const auto p = onShell (*shell, sheet, { 392 + 200, y + dy });

            if (image.getPixelAt (p.x, p.y).getRed() > 0xa0)
                rows.push_back (y + dy);
        }

        return rows;
    };

    // The button stays pressed from here to the release at the end, so the line is looked at
    // during a single drag.
    desktop.press (onShell (*shell, sheet, rowPoint (0, 20)));
    desktop.drag (onShell (*shell, sheet, rowPoint (2, 30)));
    const auto bottomEdge = 16 + 2 * 48 + 40;
    // The edge is at y 152. The line is two pixels thick and straddles it: 151 is the row's last
    // pixel and 152 the first of the gap.
    EXPECT_EQ (lineRowsAt (bottomEdge), (std::vector<int> { bottomEdge - 1, bottomEdge }));

    // From the middle pixel down the line is on the bottom edge, as the drop is below.
    desktop.drag (onShell (*shell, sheet, rowPoint (2, 20)));
    EXPECT_EQ (lineRowsAt (bottomEdge), (std::vector<int> { bottomEdge - 1, bottomEdge }));

    // One pixel higher than the drag before, which is enough to move the line from the bottom edge
    // to the top edge at y 112.
    desktop.drag (onShell (*shell, sheet, rowPoint (2, 19)));
    const auto topEdge = 16 + 2 * 48;
    EXPECT_EQ (lineRowsAt (topEdge), (std::vector<int> { topEdge - 1, topEdge }));

    desktop.drag (onShell (*shell, sheet, rowPoint (2, 10)));
    EXPECT_EQ (lineRowsAt (topEdge), (std::vector<int> { topEdge - 1, topEdge }));
    EXPECT_TRUE (lineRowsAt (bottomEdge).empty());

    // Over a gap there is none.
    desktop.drag (onShell (*shell, sheet, rowPoint (2, -4)));
    // The drag is at y 108, in the gap of 8 between the rows, where a drop would move nothing.
    EXPECT_TRUE (lineRowsAt (topEdge).empty());
    desktop.release (onShell (*shell, sheet, rowPoint (2, -4)));
}

TEST_F (RearrangeSheetTest, OnlyAPressOnTheDimmedHalfClosesTheSheet)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType });
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    home.openRearrangeSheet();
    auto& sheet = home.rearrangeSequencersComponent;

    // The hint, the strip above it, and a row.
    for (const auto p : { juce::Point<int> (588, 480), juce::Point<int> (588, 462), rowPoint (1, 20) })
    {
        // The strip is y 456 to 471, between the bottom of the list's viewport and the hint. It
        // belongs to neither, yet a click there must leave the sheet open.
        desktop.click (onShell (*shell, sheet, p));
        EXPECT_TRUE (sheet.isVisible()) << p.toString();
    }

    // The right half begins at x 392, so 391 is the last column of the dimmed half.
    desktop.click (onShell (*shell, sheet, { 391, 300 }));
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (chain().getNumModules(), 2);
}
