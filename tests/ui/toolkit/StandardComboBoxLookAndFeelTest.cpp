#include "support/Backdrop.h"
#include "support/ComboBoxLabel.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/LabelComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
bool isChevron (juce::Colour c)
{
    return c.getRed() > 200;
}

struct StandardComboBoxLookAndFeelTest : ::testing::Test
{
    StandardComboBoxLookAndFeelTest()
    {
        box.setLookAndFeel (&look);
        box.addItem ("Major", 1);
        box.addItem ("Mixolydian", 2); // over 109 px, yet clear of the chevron
    }

    ~StandardComboBoxLookAndFeelTest() override { box.setLookAndFeel (nullptr); }

    // Paints the box, then lets the re-layout that painting asked for run.
    juce::Image paintAndSettle (Backdrop& backdrop)
    {
        backdrop.snapshot();
        OnDesktop::runDispatchLoop (20);
        return backdrop.snapshot();
    }

    const DefaultLookAndFeel installed;
    StandardComboBoxLookAndFeel look;
    StandardComboBox box;
};
} // namespace

TEST_F (StandardComboBoxLookAndFeelTest, ShortTextsAreIndentedWithTheArrowMovedInUpTo109Pixels)
{
    struct Row
    {
        int measured, arrowX;
    };

    for (const auto& row : { Row { 0, 172 }, Row { 109, 172 }, Row { 110, 180 }, Row { 300, 180 } })
    {
        EXPECT_EQ (StandardComboBoxLookAndFeel::arrowZoneFor (200, 40, row.measured), juce::Rectangle<int> (row.arrowX, 0, 20, 40))
            << row.measured;
    }
}

// The layout follows the text on the next draw: painting only notices the change,
// and the box is laid out right after on the message loop.
TEST_F (StandardComboBoxLookAndFeelTest, TheLayoutFollowsTheTextAfterTheNextDraw)
{
    Backdrop backdrop (box, { 0, 0, 200, 40 });
    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);

    struct Row
    {
        int id;
        int labelX, chevronLeft;
    };

    // The chevron starts 3 px into its 20-px zone; its stroke reaches a pixel further.
    ASSERT_GT (look.metrics.largeFont.getStringWidth ("Mixolydian"), 109);
    ASSERT_LT (look.metrics.largeFont.getStringWidth ("Mixolydian"), 148);

    for (const auto& row : { Row { 2, 0, 182 }, Row { 1, 8, 174 } })
    {
        box.setSelectedId (row.id, juce::dontSendNotification);
        const auto settled = paintAndSettle (backdrop);
        EXPECT_EQ (StandardComboBoxLookAndFeel::measuredTextWidth (box), look.metrics.largeFont.getStringWidth (box.getText()));
        EXPECT_EQ (label->getX(), row.labelX) << box.getText();
        const auto chevron = Pixels::firstColumn (settled, { 150, 0, 50, 40 }, isChevron);
        EXPECT_NEAR (chevron, row.chevronLeft, 1) << box.getText();
    }

    // Painting itself changes nothing until the message loop runs.
    box.setSelectedId (2, juce::dontSendNotification);
    backdrop.snapshot();
    EXPECT_EQ (label->getX(), 8);
    OnDesktop::runDispatchLoop (20);
    EXPECT_EQ (label->getX(), 0);
}

// Editors share one look between their boxes: each box's layout follows its own
// text, whichever box was drawn last.
TEST_F (StandardComboBoxLookAndFeelTest, BoxesSharingALookEachFollowTheirOwnText)
{
    StandardComboBox other;
    other.setLookAndFeel (&look);
    other.addItem ("Major", 1);
    other.addItem ("Mixolydian", 2);
    Backdrop backdrop (box, { 0, 0, 200, 40 });
    Backdrop otherBackdrop (other, { 0, 0, 200, 40 });
    box.setSelectedId (2, juce::dontSendNotification);
    other.setSelectedId (1, juce::dontSendNotification);

    // Drawn in either order, again and again: the long text sits at the box's left with
    // the chevron at the right edge, the short one indented with the chevron moved in.
    for (int round = 0; round < 2; ++round)
    {
        const auto drawnFirst = round == 0 ? &backdrop : &otherBackdrop;
        const auto drawnLast = round == 0 ? &otherBackdrop : &backdrop;
        paintAndSettle (*drawnFirst);
        paintAndSettle (*drawnLast);
        const auto longText = backdrop.snapshot();
        const auto shortText = otherBackdrop.snapshot();

        EXPECT_EQ (textLabelOf (box)->getX(), 0) << round;
        EXPECT_EQ (textLabelOf (other)->getX(), 8) << round;
        EXPECT_NEAR (Pixels::firstColumn (longText, { 150, 0, 50, 40 }, isChevron), 182, 1) << round;
        EXPECT_NEAR (Pixels::firstColumn (shortText, { 150, 0, 50, 40 }, isChevron), 174, 1) << round;
    }

    other.setLookAndFeel (nullptr);
}

// A text too wide for the room before the chevron shows whole at a lower height;
// one that fits keeps the box's font.
TEST_F (StandardComboBoxLookAndFeelTest, ATextTooWideForTheRoomBeforeTheChevronIsLowered)
{
    box.addItem ("a time period ends", 3);
    Backdrop backdrop (box, { 0, 0, 208, 42 });
    auto* label = textLabelOf (box);
    ASSERT_NE (label, nullptr);

    for (const auto id : { 1, 3 })
    {
        box.setSelectedId (id, juce::dontSendNotification);
        paintAndSettle (backdrop);
        const auto room = look.getArrowZone (box).getX() - label->getX() - label->getBorderSize().getLeftAndRight();
        EXPECT_LE (label->getFont().getStringWidthFloat (box.getText()), (float) room) << box.getText();
        EXPECT_EQ (label->getFont().getHeight() < look.metrics.largeFont.getHeight(), id == 3) << box.getText();
    }
}

TEST_F (StandardComboBoxLookAndFeelTest, ADisabledBoxDrawsItsChevronFaint)
{
    Backdrop backdrop (box, { 0, 0, 200, 40 });
    const auto background = backdrop.palette.colour0;
    const auto cream = look.palette.colour4;

    for (const auto& [enabled, alpha] : { std::pair { true, 0xE6 }, std::pair { false, 0x33 } })
    {
        box.setEnabled (enabled);
        const auto chevron = Pixels::brightest (paintAndSettle (backdrop), { 150, 0, 50, 40 });
        const auto expected = Pixels::over (background, { cream.withAlpha ((juce::uint8) alpha) });
        EXPECT_TRUE (Pixels::near (chevron, expected, 4)) << "enabled " << enabled << ": " << Pixels::describe (chevron);
    }
}

TEST_F (StandardComboBoxLookAndFeelTest, PopupRowHeightsAndLongerTexts)
{
    const auto menuFont = juce::Font (17.0f);
    const juce::StringArray longer { "Minor (natural)", "Major (Ionian)", "Major scale" };

    struct Row
    {
        bool compact, useLonger;
        juce::StringArray list;
        const char* item;
        int height;
        juce::String measured;
    };

    const Row rows[] = {
        { false, false, longer, "Major", 56, "Major" },
        { true, false, longer, "Major", 44, "Major" },
        { false, true, longer, "Major", 56, "Major (Ionian)" }, // the first entry it begins
        { false, true, {}, "Major", 56, "Major" },
        { false, true, longer, "Dorian", 56, "Dorian" },
    };

    for (const auto& row : rows)
    {
        look.compact = row.compact;
        look.useLongerTexts = row.useLonger;
        look.longerTexts = row.list;
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSize (row.item, false, 30, width, height);
        EXPECT_EQ (height, row.height) << row.item;
        EXPECT_EQ (width, menuFont.getStringWidth (row.measured) + 2 * row.height) << row.item;
    }
}

// Pop-up items: inactive ones at 0xBF in the standard look, every item at full
// alpha in the label variant; the longer text is the one drawn.
TEST_F (StandardComboBoxLookAndFeelTest, PopupItemsDrawInactiveItemsByTheirLook)
{
    LabelComboBoxLookAndFeel labelLook;
    const auto block = juce::String::fromUTF8 ("\xe2\x96\x88");
    const auto background = look.palette.colour0;

    struct Row
    {
        StandardComboBoxLookAndFeel* lookToUse;
        bool active;
        int alpha;
    };

    for (const auto& row : { Row { &look, true, 0xFF }, Row { &look, false, 0xBF }, Row { &labelLook, false, 0xFF } })
    {
        juce::Image image (juce::Image::RGB, 300, 56, true);
        juce::Graphics g (image);
        row.lookToUse->drawPopupMenuItem (g, { 0, 0, 300, 56 }, false, row.active, false, false, false, block, {}, nullptr, nullptr);
        const auto text = Pixels::brightest (image, image.getBounds());
        EXPECT_TRUE (Pixels::near (text, Pixels::over (background, { look.palette.colour4.withAlpha ((juce::uint8) row.alpha) })))
            << "active " << row.active << ": " << Pixels::describe (text);
    }

    // The longer text reaches further right than the item's own.
    const auto rightmostText = [&] (bool useLonger)
    {
        look.longerTexts = { "Major scale, all seven tones" };
        look.useLongerTexts = useLonger;
        juce::Image image (juce::Image::RGB, 500, 56, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 500, 56 }, false, true, false, false, false, "Major", {}, nullptr, nullptr);
        for (int x = 499; x >= 0; --x)
            for (int y = 0; y < 56; ++y)
                if (image.getPixelAt (x, y).getRed() > 200)
                    return x;
        return -1;
    };
    EXPECT_GT (rightmostText (true), rightmostText (false) + 100);
}
