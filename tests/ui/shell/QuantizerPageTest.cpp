#include "plugin/PluginProcessor.h"
#include "support/ComboBoxLabel.h"
#include "support/LinkFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/TestSiblingProcess.h"
#include "ui/shell/QuantizerPage.h"
#include "ui/toolkit/DefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The scale page over a prepared processor, opened as the home page opens it from
// a header control; the link, when a test raises it, goes to the test sibling.
struct QuantizerPageTest : LinkFixture
{
    QuantizerPageTest()
    {
        processor.prepareToPlay (48000.0, 512);
        configure (processor.communicationManager.ipcManager);
    }

    ~QuantizerPageTest() override
    {
        processor.communicationManager.disconnect();
    }

    // The chain's scale before the page opens, with an empty undo history.
    void store (int rootNote, juce::Array<int> pitches, ScaleOption option)
    {
        manager.setQuantizerPitches (pitches, option);
        manager.setRootNote (rootNote);
        manager.setQuantizerPitches (pitches, option);
        processor.undoManager.clearUndoHistory();
    }

    std::unique_ptr<OnDesktop> open (bool genericMidi)
    {
        page.anchorBounds = anchor;
        page.setGenericMidi (genericMidi);
        auto desktop = std::make_unique<OnDesktop> (page, juce::Rectangle<int> (100, 100, 560, 360));
        OnDesktop::runDispatchLoop (20);
        return desktop;
    }

    // Picks a scale as the combo's pop-up hands a choice over: by selecting its item
    // with a notification. The pop-up itself is not opened here: under the tests'
    // bare X server, opening and closing one made a button held down in a later
    // test let go.
    void choose (const juce::String& name)
    {
        for (int i = 0; i < page.scaleCombo.getNumItems(); ++i)
            if (page.scaleCombo.getItemText (i) == name)
                page.scaleCombo.setSelectedId (page.scaleCombo.getItemId (i), juce::sendNotificationSync);

        ASSERT_EQ (page.scaleCombo.getText(), name);
    }

    juce::Point<int> centreOfToggle (int pitch) const { return page.pitchButtons[(size_t) pitch].getBounds().getCentre(); }

    std::vector<int> litToggles() const
    {
        std::vector<int> lit;

        for (int i = 0; i < 12; ++i)
            if (page.pitchButtonLookAndFeels[(size_t) i].lit)
                lit.push_back (i);

        return lit;
    }

    static std::vector<int> asVector (const juce::Array<int>& pitches) { return { pitches.begin(), pitches.end() }; }

    std::vector<int> storedPitches() const { return asVector (manager.getPitchSettings().quantizerPitches); }

    // The last pitch set the sibling received.
    static juce::String lastQuantization (const TestSiblingProcess& sibling)
    {
        juce::String last;

        for (const auto& message : sibling.messages())
            if (message.startsWith ("message 6 "))
                last = message;

        return last;
    }

    ::testing::AssertionResult link (TestSiblingProcess& sibling, int id)
    {
        return linkToSibling (processor.communicationManager, sibling, id);
    }

    const DefaultLookAndFeel installed;
    LumivaneAudioProcessor processor;
    PitchSequencerManager& manager = processor.sequencerManager;
    QuantizerPage page { processor.communicationManager, processor.sequencerManager };

    // A header control low enough for the panel above it: the panel's top is 44.
    const juce::Rectangle<int> anchor { 360, 300, 64, 44 };
    static constexpr int panelTop = 300 - 256;
    static constexpr int toggleTop = 300 - 224;
};
} // namespace

TEST_F (QuantizerPageTest, LaysTheTogglesOutLikeAKeyboardAboveTheControlRow)
{
    const auto desktop = open (true);
    const int xs[] = { 96, 128, 160, 192, 224, 272, 304, 336, 368, 400, 432, 464 };
    const bool black[] = { false, true, false, true, false, false, true, false, true, false, true, false };

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (page.pitchButtons[(size_t) i].getBounds(),
                   juce::Rectangle<int> (xs[i], black[i] ? toggleTop : toggleTop + 32, 32, 32))
            << "toggle " << i;

    const auto row = toggleTop + 96;
    EXPECT_EQ (page.rootRocker.getBounds(), juce::Rectangle<int> (96, row, 160, 44));
    EXPECT_EQ (page.scaleCombo.getBounds(), juce::Rectangle<int> (272, row, 224, 44));
    EXPECT_EQ (page.rootLabel.getBounds(), juce::Rectangle<int> (96, row + 60, 160, 20));
    EXPECT_EQ (page.scaleLabel.getBounds(), juce::Rectangle<int> (272, row + 60, 224, 20));
    EXPECT_TRUE (page.rootRocker.isVisible());
    EXPECT_EQ (page.rootLabel.getText(), "Root note");
    EXPECT_EQ (page.scaleLabel.getText(), "Scale");
    EXPECT_FLOAT_EQ (page.scaleLabel.getFont().getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (page.rootLabel.getFont().getHeight(), 20.0f);
    EXPECT_EQ (page.pitchButtons[1].getButtonText(), "C#");
    EXPECT_EQ (page.pitchButtons[11].getButtonText(), "B");

    // A sibling has no root: the combo moves to the centre of the panel.
    page.setGenericMidi (false);
    EXPECT_FALSE (page.rootRocker.isVisible());
    EXPECT_FALSE (page.rootLabel.isVisible());
    EXPECT_EQ (page.scaleCombo.getBounds(), juce::Rectangle<int> (184, row, 224, 44));
    EXPECT_EQ (page.scaleLabel.getBounds(), juce::Rectangle<int> (184, row + 60, 224, 20));
    EXPECT_EQ (page.pitchButtons[1].getButtonText(), "1");
    EXPECT_EQ (page.pitchButtons[11].getButtonText(), "11");
}

// Scales chosen in the combo start from the chain's root; the header names both.
TEST_F (QuantizerPageTest, AChosenScaleIsBuiltOnTheRoot)
{
    struct Case
    {
        int root;
        const char* scale;
        ScaleOption option;
        std::vector<int> pitches;
        const char* header;
    };

    const Case cases[] = {
        { 2, "Major", ScaleOption::scaleMajor, { 1, 2, 4, 6, 7, 9, 11 }, "D Major" },
        { 9, "Minor Pentatonic", ScaleOption::scaleMinorPentatonic, { 0, 2, 4, 7, 9 }, "A Minor Pentatonic" },
        { 10, "None", ScaleOption::scaleNone, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, "None" },
        { 6, "Octaves and fifths", ScaleOption::scaleOctavesAndFifths, { 1, 6 }, "F# Octaves and fifths" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        store (c.root, { 0 }, ScaleOption::scaleOctaves);
        const auto desktop = open (true);

        choose (c.scale);
        EXPECT_EQ (manager.getPitchSettings().scaleOption, c.option);
        EXPECT_EQ (storedPitches(), c.pitches);
        EXPECT_EQ (litToggles(), c.pitches);
        EXPECT_EQ (page.getScaleName(), c.header);
        EXPECT_EQ (processor.getUndoState().undoName, "scale change");
        EXPECT_TRUE (page.rootRocker.getPlusButton().isEnabled());
    }
}

TEST_F (QuantizerPageTest, AStoredCustomSetShowsAsCustomWithoutARoot)
{
    store (5, { 1, 5, 8 }, ScaleOption::scaleCustom);
    const auto desktop = open (true);

    EXPECT_EQ (page.scaleCombo.getText(), "Custom");
    EXPECT_EQ (litToggles(), (std::vector<int> { 1, 5, 8 }));
    EXPECT_EQ (page.getScaleName(), "Custom");
    EXPECT_EQ (page.rootRocker.getValueLabel().getText(), "F");
    EXPECT_FALSE (page.rootRocker.getMinusButton().isEnabled());
    EXPECT_FALSE (page.rootRocker.getPlusButton().isEnabled());

    // Opening the page wrote nothing.
    EXPECT_FALSE (processor.getUndoState().canUndo);

    // A click on the dimmed stepper changes nothing.
    desktop->click (page.rootRocker.getBounds().getTopRight().translated (-22, 22));
    EXPECT_EQ (manager.getPitchSettings().rootNote, 5);

    // A sibling is offered Custom too, and the set stays as stored.
    page.setGenericMidi (false);
    EXPECT_EQ (page.scaleCombo.getText(), "Custom");
    EXPECT_EQ (litToggles(), (std::vector<int> { 1, 5, 8 }));
    EXPECT_EQ (page.getScaleName(), "Custom");
    EXPECT_FALSE (processor.getUndoState().canUndo);

    desktop->click (centreOfToggle (8));
    EXPECT_EQ (storedPitches(), (std::vector<int> { 1, 5 }));
}

// A sibling is offered four scales: a stored scale it lacks falls back to octaves
// and fifths, written into the chain and sent over the link.
TEST_F (QuantizerPageTest, SiblingModeFallsBackToOctavesAndFifthsAndSendsTheSet)
{
    TestSiblingProcess sibling (pipeFolder, appData, 7);
    ASSERT_TRUE (link (sibling, 7));
    store (4, { 0, 2, 3, 5, 7, 8, 10 }, ScaleOption::scaleMinor);

    const auto desktop = open (false);
    EXPECT_EQ (page.scaleCombo.getText(), "Octaves and fifths");
    EXPECT_EQ (page.scaleCombo.getNumItems(), 4);
    EXPECT_EQ (manager.getPitchSettings().scaleOption, ScaleOption::scaleOctavesAndFifths);
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 7 }));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 7 }));
    EXPECT_EQ (page.getScaleName(), "Octaves and fifths");
    ASSERT_TRUE (sibling.waitForLine ("message 6 "));
    EXPECT_EQ (lastQuantization (sibling), "message 6 enabled=1 pitches=0,7");

    // A toggle's set goes over the link too, root or not.
    desktop->click (centreOfToggle (3));
    ASSERT_TRUE (sibling.waitForLines ("message 6 ", 2));
    EXPECT_EQ (lastQuantization (sibling), "message 6 enabled=1 pitches=0,3,7");
}

// Until the home page sets a mode the combo is empty, and the toggles do nothing.
TEST_F (QuantizerPageTest, BeforeAModeIsSetTheTogglesDoNothing)
{
    store (0, { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    page.anchorBounds = anchor;
    OnDesktop desktop (page, { 100, 100, 560, 360 });

    // The set the page was built with is replaced by the chain's after the first paint.
    const std::vector<int> major { 0, 2, 4, 5, 7, 9, 11 };
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return litToggles() == major; }, 5000));

    desktop.click (centreOfToggle (4));
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_FALSE (processor.getUndoState().canUndo);
    EXPECT_EQ (page.scaleCombo.getNumItems(), 0);
}

TEST_F (QuantizerPageTest, WithoutALinkAChangeStaysInTheChain)
{
    store (0, { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    const auto desktop = open (false);

    // No link and no crash: the fallback is only written locally.
    EXPECT_FALSE (processor.communicationManager.isConnected());
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 7 }));
}

// A click on a toggle turns the scale into Custom, starting from the chain's set as
// it is at that moment.
TEST_F (QuantizerPageTest, TogglingAPitchEditsTheChainsSetAsCustom)
{
    store (0, { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    const auto desktop = open (true);

    desktop->click (centreOfToggle (4));
    EXPECT_EQ (page.scaleCombo.getText(), "Custom");
    EXPECT_EQ (manager.getPitchSettings().scaleOption, ScaleOption::scaleCustom);
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 2, 5, 7, 9, 11 }));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 2, 5, 7, 9, 11 }));
    EXPECT_FALSE (page.rootRocker.getPlusButton().isEnabled());
    EXPECT_EQ (processor.getUndoState().undoName, "scale change");
    EXPECT_EQ (page.getScaleName(), "Custom");

    desktop->click (centreOfToggle (1));
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 1, 2, 5, 7, 9, 11 }));

    // The undone 1 stays out when the next pitch is toggled.
    ASSERT_TRUE (processor.undo());
    desktop->click (centreOfToggle (3));
    EXPECT_EQ (storedPitches(), (std::vector<int> { 0, 2, 3, 5, 7, 9, 11 }));
}

TEST_F (QuantizerPageTest, RemovingTheLastPitchLeavesTheRoot)
{
    store (0, { 4 }, ScaleOption::scaleCustom);
    const auto desktop = open (true);

    // An empty set is stored as {0}; pressing 0 then leaves it as it is.
    for (const auto pitch : { 4, 0, 0 })
    {
        desktop->click (centreOfToggle (pitch));
        EXPECT_EQ (storedPitches(), (std::vector<int> { 0 })) << "after " << pitch;
        EXPECT_EQ (litToggles(), (std::vector<int> { 0 }));
    }
}

TEST_F (QuantizerPageTest, StepperWrapsTheRootAndTheSetMovesWithIt)
{
    store (11, { 1, 3, 4, 6, 8, 10, 11 }, ScaleOption::scaleMajor);
    const auto desktop = open (true);
    EXPECT_EQ (page.rootRocker.getValueLabel().getText(), "B");
    EXPECT_EQ (page.getScaleName(), "B Major");

    desktop->click (page.rootRocker.getBounds().getTopRight().translated (-22, 22));
    EXPECT_EQ (manager.getPitchSettings().rootNote, 0);

    // The chain shifts its set in place, in the order it had.
    auto shifted = storedPitches();
    std::sort (shifted.begin(), shifted.end());
    EXPECT_EQ (shifted, (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (page.rootRocker.getValueLabel().getText(), "C");
    EXPECT_EQ (page.getScaleName(), "C Major");
    EXPECT_EQ (processor.getUndoState().undoName, "root note change");

    desktop->click (page.rootRocker.getBounds().getPosition().translated (22, 22));
    EXPECT_EQ (page.rootRocker.getValueLabel().getText(), "B");
    EXPECT_EQ (page.getScaleName(), "B Major");
}

TEST_F (QuantizerPageTest, OnlyPressesOutsideThePanelCloseThePage)
{
    struct Case
    {
        const char* where;
        juce::Point<int> position;
        bool closes;
    };

    const Case cases[] = {
        { "top-left corner", { 0, 0 }, true },
        { "between toggles 4 and 5", { 262, toggleTop + 48 }, false },
        { "panel's first row", { 300, panelTop }, false },
        { "panel's last row", { 64, 300 - 33 }, false },
        { "right of the panel", { 528, 100 }, true },
        { "the pointer, below the panel", { 392, 300 - 24 }, true },
        { "the opening control", { 392, 320 }, true },
    };

    for (const auto& c : cases)
    {
        const auto desktop = open (true);
        desktop->click (c.position);
        EXPECT_EQ (page.isVisible(), ! c.closes) << c.where;
    }

    // Presses on the controls are theirs, not the page's.
    const auto desktop = open (true);
    desktop->click (page.scaleLabel.getBounds().getCentre());
    desktop->click (centreOfToggle (0));
    EXPECT_TRUE (page.isVisible());
}

// Undo and redo change the chain behind the page; the page's next paint brings the
// combo, the toggles and the stepper back in line.
TEST_F (QuantizerPageTest, TheNextPaintAfterAnUndoShowsTheRestoredScale)
{
    store (0, { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    const auto desktop = open (true);

    choose ("Minor");
    desktop->click (centreOfToggle (1));
    ASSERT_EQ (page.scaleCombo.getText(), "Custom");

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (page.scaleCombo.getText(), "Custom"); // not before a paint
    page.repaint();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return page.scaleCombo.getSelectedId() == 5; }, 5000));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 2, 3, 5, 7, 8, 10 }));
    EXPECT_TRUE (page.rootRocker.getPlusButton().isEnabled());
    EXPECT_EQ (page.rootRocker.getValueLabel().findColour (juce::Label::textColourId).getAlpha(), 0xFF);

    ASSERT_TRUE (processor.undo());
    page.repaint();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return page.scaleCombo.getSelectedId() == 4; }, 5000));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));

    ASSERT_TRUE (processor.redo());
    ASSERT_TRUE (processor.redo());
    page.repaint();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return page.scaleCombo.getSelectedId() == 8; }, 5000));
    EXPECT_EQ (litToggles(), (std::vector<int> { 0, 1, 2, 3, 5, 7, 8, 10 }));
    EXPECT_FALSE (page.rootRocker.getPlusButton().isEnabled());
}

TEST_F (QuantizerPageTest, DrawsThePanelThePointerAndTheToggles)
{
    store (0, { 0, 7 }, ScaleOption::scaleOctavesAndFifths);
    const auto desktop = open (true);
    const auto image = desktop->snapshot();
    const auto colour2 = page.colours.colour2;
    const auto colour4 = page.colours.colour4;
    const auto dimmed = juce::Colours::black.withAlpha ((juce::uint8) 0x80);

    const struct
    {
        const char* where;
        juce::Point<int> pixel;
        juce::Colour expected;
    } samples[] = {
        { "outside the panel", { 20, 20 }, dimmed },
        { "the panel's empty corner", { 80, panelTop + 12 }, colour2 },
        { "between the toggles", { 262, toggleTop + 48 }, colour2 },
        { "the pointer", { 392, 300 - 28 }, colour2 },
        { "beside the pointer", { 360, 300 - 20 }, dimmed },
        { "the separator", { 300, toggleTop + 80 }, Pixels::over (colour2, { colour4.withAlpha ((juce::uint8) 0x33) }) },
        { "a lit toggle's edge", { 97 + 2, toggleTop + 32 + 16 }, colour4 },
        { "an unlit toggle's ring", { 161, toggleTop + 32 + 16 }, colour4 },
        { "an unlit toggle's inside", { 166, toggleTop + 32 + 8 }, colour2 },
    };

    for (const auto& s : samples)
    {
        const auto actual = image.getPixelAt (s.pixel.x, s.pixel.y);
        EXPECT_TRUE (Pixels::near (actual, s.expected)) << s.where << ": " << Pixels::describe (actual);
    }
}

// Opened from the home page's scale box, low on the page, the scale menu shows all
// its items whole inside the page: it is not moved down to line the chosen scale up
// with the box, which cut "Custom" off at the page's bottom with room left above.
TEST_F (QuantizerPageTest, TheScaleMenuShowsEveryItemWholeInsideThePage)
{
    for (const auto& [pitches, option] : { std::make_pair (juce::Array<int> { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor),
                                           std::make_pair (juce::Array<int> { 0, 1 }, ScaleOption::scaleCustom),
                                           std::make_pair (juce::Array<int> { 0 }, ScaleOption::scaleNone) })
    {
        store (0, pitches, option);
        QuantizerPage shown (processor.communicationManager, processor.sequencerManager);
        shown.anchorBounds = { 33, 457, 227, 34 };
        shown.setGenericMidi (true);
        shown.setBounds (0, 0, 784, 508);
        const auto known = shown.getNumChildComponents();

        shown.scaleCombo.showPopup();
        ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return shown.getNumChildComponents() > known; }, 5000));
        auto* menu = shown.getChildComponent (shown.getNumChildComponents() - 1);
        const auto items = shown.scaleCombo.getNumItems();
        ASSERT_EQ (menu->getNumChildComponents(), items);

        EXPECT_TRUE (shown.getLocalBounds().contains (menu->getBounds())) << menu->getBounds().toString();

        for (auto* item : menu->getChildren())
            EXPECT_TRUE (menu->getLocalBounds().contains (item->getBounds())) << shown.scaleCombo.getText() << " " << item->getBounds().toString();

        juce::PopupMenu::dismissAllActiveMenus();
        OnDesktop::runDispatchLoop (50);
    }
}

// The combo's pop-up lives in the page and draws with the combo's look-and-feel: an
// editor closed while it is open takes the pop-up down first. Off the desktop, as a
// host closes the editor's window before the editor itself.
TEST_F (QuantizerPageTest, ClosingThePageWithItsPopUpOpenLeavesNothingBehind)
{
    store (0, { 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
    auto closing = std::make_unique<QuantizerPage> (processor.communicationManager, processor.sequencerManager);
    closing->anchorBounds = anchor;
    closing->setGenericMidi (true);
    closing->setBounds (0, 0, 560, 360);

    // What a click on the combo runs.
    closing->scaleCombo.showPopup();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return closing->getNumChildComponents() > 16; }, 5000));

    // The framework fails the test if a look-and-feel goes while in use.
    closing.reset();
    OnDesktop::runDispatchLoop (50);
    EXPECT_FALSE (processor.getUndoState().canUndo);
    EXPECT_EQ (manager.getPitchSettings().scaleOption, ScaleOption::scaleMajor);
}
