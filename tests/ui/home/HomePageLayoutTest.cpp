/*
 * Checks the home page's geometry and painting by exact numbers: a test builds a home around one
 * or more modules, brings it to a state by navigating, opening a module page or sending mouse
 * input, then compares bounds or reads pixels. Bounds are in page coordinates on a 784 by 508
 * page, and snapshots are taken at scale one, so a pixel position and a layout position are the
 * same number. Snapshots show the state at the moment they are taken, so a change of state needs a
 * new one. The glide text check is the exception and needs no page at all.
 */
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

namespace
{
using HomePageLayoutTest = HomeFixture;

using Rect = juce::Rectangle<int>;

// The page drawn on a transparent ground: only what it and its children paint.
juce::Image drawHomePage (HomePage& home)
{
    // Clipping to the local bounds puts the page's top left corner at pixel (0, 0), and the 1.0
    // scale keeps one pixel per layout unit. The fixed sample points in the tests depend on both.
    return home.createComponentSnapshot (home.getLocalBounds(), true, 1.0f);
}

// Where a turned label lies on the page, before rounding to whole pixels.
juce::Rectangle<float> turnedBounds (const juce::Component& c)
{
    // getBounds() ignores a component's transform, so the transform is applied here by hand.
    const auto b = c.getBounds().toFloat();
    const auto t = c.getTransform();
    auto p1 = b.getTopLeft().transformedBy (t), p2 = b.getBottomRight().transformedBy (t);
    // Turning swaps which corner is top left, and this constructor accepts any two opposite
    // corners. Two corners are enough for quarter turns only; at another angle the result would
    // not enclose the whole label.
    return juce::Rectangle<float> (p1, p2);
}

// Turning a corner leaves small floating point errors, so each value may differ by just under a
// hundredth of a pixel.
bool nearRect (juce::Rectangle<float> a, Rect b)
{
    const auto f = b.toFloat();
    return std::abs (a.getX() - f.getX()) < 0.01f && std::abs (a.getY() - f.getY()) < 0.01f
        && std::abs (a.getWidth() - f.getWidth()) < 0.01f && std::abs (a.getHeight() - f.getHeight()) < 0.01f;
}

// A point outside the image also reads as zero, so a sample meant to prove emptiness must lie on
// the page.
juce::uint8 alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}
} // namespace

TEST_F (HomePageLayoutTest, TheWorkedRectanglesOfBothDestinations)
{
    // An empty rearrange rectangle means that the button's bounds are not checked for that row.
    struct Case
    {
        bool midi;
        bool pageOpen;
        Rect change;
        Rect rearrange;
    };

    // Only the MIDI home with its page closed splits the row: 278 + 113 ends at 391, one pixel is
    // left free, and the second button runs from 392 to 505. In the other rows the change button
    // takes the full 227, also ending at 505.
    const Case cases[] = {
        { true, false, { 278, 457, 113, 34 }, { 392, 457, 113, 34 } },
        { true, true, { 278, 457, 227, 34 }, {} },
        { false, false, { 278, 457, 227, 34 }, {} },
        { false, true, { 278, 457, 227, 34 }, {} },
    };

    for (const auto& c : cases)
    {
        // home is a reference into the shell, so the shell has to live as long as the checks that
        // use it.
        const auto shell = c.midi ? makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType }) : makeSiblingHome (ModuleTypes::stepType);
        auto& home = shell->homePage;
        const auto where = juce::String (c.midi ? "midi" : "sibling") + (c.pageOpen ? " page" : " home");

        if (c.pageOpen)
            home.openSequencerPage (0);

        // Every number below assumes this page size, so a mismatch ends the test here instead of
        // producing a long list of failures.
        ASSERT_EQ (home.getBounds(), Rect (0, 0, 784, 508));
        EXPECT_EQ (home.scrim.getBounds(), Rect (32, 36, 720, 314)) << where;
        // With the page open the module reaches down to 36 + 436 = 472, the top of the bottom row
        // of buttons. Closed, it ends at 350 like the scrim.
        EXPECT_EQ (home.sequencers[0]->getBounds(), Rect (32, 36, 720, c.pageOpen ? 436 : 314)) << where;
        EXPECT_EQ (home.changeSequencerButton.getBounds(), c.change) << where;

        if (! c.rearrange.isEmpty())

        {

            EXPECT_EQ (home.rearrangeButton.getBounds(), c.rearrange) << where;

        }

        // From here on the bounds must be the same in all four cases. Several components share a
        // rectangle, such as the settings and close buttons, so these checks are about position
        // and say nothing about which one is visible.
        const auto expect = [&] (const juce::Component& component, Rect bounds) {
            EXPECT_EQ (component.getBounds(), bounds) << where << " " << component.getName();
        };

        expect (home.playButton, { 0, 0, 36, 36 });
        expect (home.pauseButton, { 40, 0, 36, 36 });
        expect (home.stopButton, { 80, 0, 36, 36 });
        expect (home.recordButton, { 120, 0, 36, 36 });
        expect (home.settingsButton, { 748, 0, 36, 36 });
        expect (home.closeButton, { 748, 0, 36, 36 });
        expect (home.backButton, { 0, 472, 96, 36 });
        expect (home.editStagesButton, { 650, 472, 134, 36 });
        expect (home.customModLaneButton, { 605, 472, 179, 36 });
        expect (home.connectionLabel, { 267, 0, 250, 36 });
        expect (home.moduleTypeButton, { 264, 0, 256, 36 });
        expect (home.progressionButton, { 242, 472, 300, 36 });
        expect (home.scaleTitleLabel, { 32, 358, 229, 20 });
        expect (home.changeScaleButton, { 33, 457, 227, 34 });
        expect (home.scaleNameLabel, { 32, 368, 229, 91 });
        expect (home.titleLabel, { 277, 358, 229, 20 });
        expect (home.visualizedSequencerLabel, { 277, 368, 229, 91 });
        expect (home.visualizedSequencerModeLabel, { 277, 429, 229, 20 });
        expect (home.looperSettingsLabel, { 522, 358, 229, 20 });
        expect (home.reverseButton, { 523, 457, 113, 34 });
        expect (home.glideButton, { 637, 457, 113, 34 });
        expect (home.sequenceResetLabel, { 522, 358, 229, 20 });
        expect (home.sequenceResetButton, { 523, 457, 227, 34 });
        // Centred in the box column: 16 pixels from 522 to 538 on the left, and 16 from 735 to 751
        // on the right.
        expect (home.sequenceLengthRocker, { 538, 391, 197, 44 });

        // The element type is spelled out because pointers to different classes do not deduce to
        // one list type.
        for (auto* overlay : std::initializer_list<juce::Component*> { &home.overflowMenu, &home.quantizerPage, &home.moduleTypeComponent,
                                                                       &home.sequencerSelectComponent, &home.slewComponent })
            expect (*overlay, home.getLocalBounds());
    }
}

TEST_F (HomePageLayoutTest, TheSideColumnsFollowTheShownModule)
{
    struct Case
    {
        int index;
        int insertBeforeHeight;
    };

    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
    auto& home = shell->homePage;

    // The first module has none before it, so its insert button fills the column's 314 pixels. For
    // later ones it shrinks to 78, ending at 36 + 78 = 114, exactly where the previous button
    // starts. The other four rectangles stay the same for each index.
    for (const auto& c : { Case { 0, 314 }, Case { 1, 78 }, Case { 2, 78 } })
    {
        home.navigateToSequencer (c.index);
        EXPECT_EQ (home.insertBeforeButton.getBounds(), Rect (0, 36, 32, c.insertBeforeHeight)) << c.index;
        EXPECT_EQ (home.previousSequencerButton.getBounds(), Rect (0, 114, 32, 234));
        EXPECT_EQ (home.insertAfterButton.getBounds(), Rect (752, 36, 32, 78));
        EXPECT_EQ (home.nextSequencerButton.getBounds(), Rect (752, 114, 32, 234));
        EXPECT_EQ (home.addSequencerButton.getBounds(), Rect (752, 36, 32, 314));
    }
}

TEST_F (HomePageLayoutTest, TheLaneLabelsRunUpwardsInTheLeftColumn)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;

    // The untransformed bounds are wide and low, and the turn swaps the sides. For example, a
    // quarter turn anticlockwise about (32, 192) takes the corners (32, 160) and (188, 192) to (0,
    // 192) and (32, 36), which is the rectangle expected next.
    EXPECT_EQ (home.noteLengthLabel.getBounds(), Rect (32, 160, 156, 32));
    EXPECT_TRUE (nearRect (turnedBounds (home.noteLengthLabel), Rect (0, 36, 32, 156)));
    EXPECT_EQ (home.velocityLabel.getBounds(), Rect (32, 318, 156, 32));
    EXPECT_TRUE (nearRect (turnedBounds (home.velocityLabel), Rect (0, 194, 32, 156)));
    EXPECT_EQ (home.customModLaneLabel.getBounds(), Rect (32, 318, 314, 32));
    // This label spans the height of the two others together: 156, a gap of 2 and 156 make 314.
    EXPECT_TRUE (nearRect (turnedBounds (home.customModLaneLabel), Rect (0, 36, 32, 314)));
    EXPECT_EQ (home.noteLengthLabel.getFont().getHeight(), 20.0f);
    EXPECT_EQ (home.visualizedSequencerLabel.getFont().getHeight(), 28.0f);
}

TEST_F (HomePageLayoutTest, SeparatorsLieUnderTheSmallPlusButtonsOnly)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
    auto& home = shell->homePage;

    struct Case
    {
        int index;
        bool left, right;
    };

    // A separator is expected on a side that has a neighbouring module, so the first of the three
    // lacks the left one and the last lacks the right one.
    for (const auto& c : { Case { 0, false, true }, Case { 1, true, true }, Case { 2, true, false } })
    {
        home.navigateToSequencer (c.index);
        const auto image = drawHomePage (home);
        // The samples are the middles of the two 32-pixel columns, 16 and 752 + 16 = 768, at y
        // 114, where the insert button meets the navigation button. The low threshold allows for a
        // faint line.
        EXPECT_EQ (alphaAt (image, 16, 114) > 0x08, c.left) << c.index;
        EXPECT_EQ (alphaAt (image, 768, 114) > 0x08, c.right) << c.index;

        // Sixteen pixels wide: not at the columns' edges.
        EXPECT_EQ (alphaAt (image, 3, 114), 0) << c.index;
        EXPECT_EQ (alphaAt (image, 781, 114), 0) << c.index;
    }

    // Still drawn on the module page.
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    // The image has to be drawn again, since the one from the loop shows the closed page.
    EXPECT_GT (alphaAt (drawHomePage (home), 16, 114), 0x08);
}

TEST_F (HomePageLayoutTest, TheChainBoxsNotchIsWiderWithASibling)
{
    for (const auto midi : { true, false })
    {
        const auto shell = midi ? makeMidiHome ({ ModuleTypes::stepType }) : makeSiblingHome (ModuleTypes::stepType);
        auto& home = shell->homePage;

        // No caption glyphs over the edge for this check.
        home.titleLabel.setText ({}, juce::dontSendNotification);
        // Taken after the caption is emptied, so anything found on row 367 is the box's edge.
        const auto image = drawHomePage (home);

        // x 350 lies inside the sibling's 88-pixel notch, outside the 64-pixel one.
        EXPECT_EQ (alphaAt (image, 350, 367) > 0x40, midi) << midi;
        // The caption label is centred at 277 + 229 / 2 = 391.5, so x 391 is open with either
        // notch, while x 300 is outside both and must show the edge.
        EXPECT_EQ (alphaAt (image, 391, 367), 0) << midi;
        EXPECT_GT (alphaAt (image, 300, 367), 0x40) << midi;

        // The boxes are not drawn on the module page (the editor's own controls
        // aside).
        home.openSequencerPage (0);
        // The open module covers y 36 to 472 and x 32 to 752, so its own painting would otherwise
        // hide whether row 367 is empty.
        sequencerAt (home, 0)->setVisible (false);
        EXPECT_EQ (alphaAt (drawHomePage (home), 300, 367), 0) << midi;
    }
}

// Each box's caption sits in an opening of its top edge with room on both sides,
// the long ones as the short "Scale" does.
TEST_F (HomePageLayoutTest, EveryCaptionHasRoomInTheOpeningOfItsBoxEdge)
{
    for (const auto midi : { true, false })
    {
        const auto shell = midi ? makeMidiHome ({ ModuleTypes::stepType }) : makeSiblingHome (ModuleTypes::stepType);
        auto& home = shell->homePage;
        const auto image = drawHomePage (home);
        // Gathers the text the page draws, which gives the real extent of the glyphs; a label's
        // bounds are much wider than its caption.
        const DrawnText drawn (home);

        // The edge is stroked in the dark colour 3 across row 367; the captions are cream.
        const auto edgeAt = [&] (int x)
        {
            // Alpha tells the stroke from the empty opening, and the low red value tells it from
            // cream glyphs crossing the same row.
            const auto c = image.getPixelAt (x, 367);
            return c.getAlpha() > 0x40 && c.getRed() < 0x80;
        };

        // The third box has two captions in the same rectangle, and the kind of home decides which
        // is shown.
        for (auto* caption : { &home.scaleTitleLabel, &home.titleLabel, midi ? &home.sequenceResetLabel : &home.looperSettingsLabel })
        {
            ASSERT_TRUE (caption->isVisible());
            const auto ink = drawn.within (caption->getBounds().toFloat()).ink();
            ASSERT_FALSE (ink.isEmpty()) << caption->getText();

            // The scan starts at the ink and moves outwards to the nearest edge pixel, rounding
            // away from the text so that it begins outside the glyphs. The image limits end it if
            // no edge is met.
            auto left = (int) std::floor (ink.getX());
            while (left > 0 && ! edgeAt (left))
                --left;

            auto right = (int) std::ceil (ink.getRight());
            while (right < image.getWidth() - 1 && ! edgeAt (right))
                ++right;

            // Pixel left covers left to left + 1, so room is counted from its right side: with the
            // edge at 340 the ink may start at 348 at the earliest. On the right, the edge pixel's
            // own x is already its near side.
            EXPECT_GE (ink.getX() - (float) (left + 1), 7.0f) << caption->getText();
            EXPECT_GE ((float) right - ink.getRight(), 7.0f) << caption->getText();
        }
    }
}

TEST_F (HomePageLayoutTest, LooperDiscsAreFilledOnTheSideTheyPlayTowards)
{
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;
    chain.setActiveLooperCount (4);

    // Entry i sets looper i, and the cases below list the discs in the same order, 24 pixels apart
    // from x 592.
    const VireonReverseSetting directions[] = { reverseForward, reverseReverse,
                                                reverseAuto, reverseForward };

    for (int i = 0; i < 4; ++i)
        chain.setLooperReverse (i, directions[i], true);

    const auto image = drawHomePage (home);

    struct Case
    {
        int x;
        bool right, left;
    };

    // Forward fills the right half, reverse the left half, and auto neither. Offsets 4 and 11 from
    // the disc's left edge sample one half each.
    for (const auto& c : { Case { 592, true, false }, Case { 616, false, true }, Case { 640, false, false }, Case { 664, true, false } })
    {
        EXPECT_EQ (alphaAt (image, c.x + 11, 413) > 0x80, c.right) << c.x;
        EXPECT_EQ (alphaAt (image, c.x + 4, 413) > 0x80, c.left) << c.x;
        // The outline on the disc's left edge.
        EXPECT_GT (alphaAt (image, c.x, 413), 0x20) << c.x;
    }

    // Points on either side of the row, 12 pixels before the first disc's edge and 26 after the
    // last one's, show that four discs are drawn and no more.
    EXPECT_EQ (alphaAt (image, 580, 413), 0);
    EXPECT_EQ (alphaAt (image, 690, 413), 0);

    // No active looper, no disc.
    chain.setActiveLooperCount (0);
    EXPECT_EQ (alphaAt (drawHomePage (home), 592, 413), 0);
}

TEST_F (HomePageLayoutTest, GlideTexts)
{
    // Below one second the text is in whole milliseconds, 0.25 giving 250; from exactly 1.0 it
    // changes to seconds with one decimal.
    EXPECT_EQ (HomePage::glideText (0.25), "250ms glide");
    EXPECT_EQ (HomePage::glideText (1.0), "1.0s glide");
    EXPECT_EQ (HomePage::glideText (2.5), "2.5s glide");
    EXPECT_EQ (HomePage::glideText (0.0), "0ms glide");
}

TEST_F (HomePageLayoutTest, HoveringTheScrimDarkensItAndShowsThePointingHand)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    // Declared after the shell, so it is destroyed first, while the component it refers to still
    // exists.
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    const juce::Point<int> inside (400, 200);

    // Taken before the pointer moves in, as the comparison needs the unhovered state. The sampled
    // pixel is in the scrim's own coordinates.
    const auto before = home.scrim.createComponentSnapshot (home.scrim.getLocalBounds(), true, 1.0f).getPixelAt (360, 150);
    desktop.move (inside);
    ASSERT_TRUE (home.scrim.isHovered);
    EXPECT_EQ (home.scrim.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto hovered = home.scrim.createComponentSnapshot (home.scrim.getLocalBounds(), true, 1.0f).getPixelAt (360, 150);
    EXPECT_EQ (before.getAlpha(), 0);
    // Black at alpha 0x1a, 26 of 255, or about a tenth.
    EXPECT_TRUE (Pixels::near (hovered, juce::Colour (0x1a000000))) << Pixels::describe (hovered);

    desktop.leave();
    EXPECT_FALSE (home.scrim.isHovered);
    // ParentCursor hands the choice back to the parent, so the hand does not linger after the
    // pointer leaves.
    EXPECT_EQ (home.scrim.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::ParentCursor));
}

// Every text of the two lane buttons is drawn whole in the 20-point font, a margin
// clear of the button's edges: the Step page's stage lane, the Beat page's lanes.
TEST_F (HomePageLayoutTest, TheLaneButtonsDrawEachTextInOneFontWithRoomAround)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    moduleAt (1).setModuleType (MidiModule::generate, false, true);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // A failed ASSERT leaves this lambda only, so the calling loop still clicks and goes on to the
    // next text.
    const auto check = [&] (juce::Button& button, const juce::String& text) {
        ASSERT_TRUE (button.isVisible()) << text;
        ASSERT_EQ (button.getButtonText(), text);
        const DrawnText drawn (button);
        // Spaces leave no glyphs to compare, so they are removed from the expected text too.
        EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (text));
        EXPECT_TRUE (drawn.isWhole()) << text;
        EXPECT_FALSE (drawn.isSqueezed()) << text;
        EXPECT_FLOAT_EQ (drawn.smallestHeight(), 20.0f) << text;
        EXPECT_FLOAT_EQ (drawn.largestHeight(), 20.0f) << text;
        // Ink is measured from the button's own left edge. For the 134-pixel stages button it must
        // therefore stay between 12 and 122.
        EXPECT_GE (drawn.ink().getX(), 12.0f) << text;
        EXPECT_LE (drawn.ink().getRight(), (float) button.getWidth() - 12.0f) << text;
    };

    home.openSequencerPage (0);

    // The text is checked before each click, so the repeated first entry proves that a second
    // click brings it back. The click after the last check leaves the button one step further on.
    for (const auto* text : { "Edit stages", "Hide stages", "Edit stages" })
    {
        check (home.editStagesButton, text);
        desktop.click (home.editStagesButton.getBounds().getCentre());
    }

    home.navigateToSequencer (1);
    home.openSequencerPage (1);

    // Each click moves on to the next lane's text, so the order of this list is the order the
    // button must follow.
    for (const auto* text : { "Edit note lengths", "Edit velocity", "Edit steps" })
    {
        check (home.customModLaneButton, text);
        desktop.click (home.customModLaneButton.getBounds().getCentre());
    }
}
