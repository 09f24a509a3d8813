/*
 * Checks the popover that sets when a module advances: the choices it offers, its panel's layout
 * and colours, and what its controls do to the module, the undo history and a linked sibling.
 * sheetOn builds a bare sheet for item and layout checks, while midiPageWith and openOnHome reach
 * it through a real home page, with OnDesktop delivering the clicks and nudge the keys. Results
 * are read back through progressionAt and lastStep. Some of them arrive through the message loop,
 * so the tests run that loop until a condition holds before they go on.
 */
#include "engine/TimingMidiModule.h"
#include "link/VireonMessage.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The progression popover: its items per module and destination, alone on a chain,
// and opened from the home page's progression button and driven by clicks, double
// clicks and keys.
namespace
{
struct ProgressionComponentTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }
    // The name of the step an undo would take back next. Tests wait on it, because a step may be
    // recorded later than the change it covers.
    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // The popover alone over a 784 x 508 page, anchored where the home page's
    // progression button lies, on the module at index.
    std::unique_ptr<ProgressionComponent> sheetOn (int index, UiCommon::ClientType client)
    {
        auto sheet = std::make_unique<ProgressionComponent> (chain());
        sheet->setBounds (0, 0, 784, 508);
        sheet->clientType = client;
        sheet->moduleIndex = index;
        sheet->anchorBounds = { 242, 472, 300, 36 };
        sheet->isOpen = true;
        // The client, module index and anchor are set before this call, which fills the selector
        // and lays out the panel for them. A test that changes one of them afterwards has to call
        // it again.
        sheet->refreshState();
        sheet->setVisible (true);
        return sheet;
    }

    // MIDI output, one module of the type with its state in the chain's tree, no
    // undo history, and the home page on the module's page.
    std::unique_ptr<ResizableComponent> midiPageWith (ModuleTypes::SequencerType type)
    {
        processor.activateMidiOutput (false);

        // The chain already holds a module at index 0, so its type is replaced only when it
        // differs from the one wanted.
        if (type != chain().getModuleType (0))
            chain().setSequencerTypeImpl ({ type, 0, false, {} });

        // Setting the type may leave a step behind. With the history emptied, lastStep can only
        // name steps made after this point.
        processor.undoManager.clearUndoHistory();
        auto shell = makeStillShell();
        shell->homePage.openSequencerPage (0);
        return shell;
    }

    // Opens the popover by a click on the home page's button. The sheet belongs to the shell's
    // home page, so the reference must not outlive the shell. Callers declare the shell before the
    // OnDesktop, so that the desktop, which refers to the shell, is destroyed first.
    ProgressionComponent& openOnHome (ResizableComponent& shell, OnDesktop& desktop)
    {
        auto& home = shell.homePage;
        click (shell, desktop, home.progressionButton);
        jassert (home.progressionComponent.isVisible());
        return home.progressionComponent;
    }

    static juce::Point<int> centreIn (juce::Component& shell, juce::Component& child)
    {
        return shell.getLocalPoint (&child, child.getLocalBounds().getCentre());
    }

    static void click (juce::Component& shell, OnDesktop& desktop, juce::Component& child) { desktop.click (centreIn (shell, child)); }

    // The ids in the order the box shows them, so that comparing two lists checks the order as
    // well as the content.
    static std::vector<int> itemIds (juce::ComboBox& box)
    {
        std::vector<int> ids;

        for (int i = 0; i < box.getNumItems(); ++i)
            ids.push_back (box.getItemId (i));

        return ids;
    }

    // Reads the module's published summary rather than the popover, so a check on it shows that a
    // control's change has reached the chain.
    ModulatorProgression progressionAt (int index) { return chain().getModule (index)->getSummary().progression; }

    // The style picked on the popover, undone: the next tick shows the style again.
    void styleChangeUndoneShowsWithinATick (ModuleTypes::SequencerType type)
    {
        const auto shell = midiPageWith (type);
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        auto& sheet = openOnHome (*shell, desktop);
        // With MIDI output the items are 2 then 3, so one press down from the starting style 2
        // lands on 3.
        nudge (sheet.styleSelector, juce::KeyPress::downKey, [&] { return progressionAt (0).style == 3; });
        // The undo below needs the step to exist. The style can already be changed while its step
        // is still to come, so its name is awaited first.
        ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "generate settings"; }, 1000));

        processor.undo();
        ASSERT_EQ (progressionAt (0).style, ModulatorProgressionStyle::regular);
        // Stands in for the home page's tick. The undo changes the chain, and the open sheet takes
        // the old style from there during this call: id 2, the note value knob and the 704 wide
        // panel that go with it.
        shell->homePage.refreshFromModel();
        EXPECT_EQ (sheet.styleSelector.getSelectedId(), 2);
        EXPECT_TRUE (sheet.noteValueKnob.isVisible());
        EXPECT_EQ (sheet.getPanelBounds().getWidth(), 704);
    }

    // Hands the key straight to the box, so no keyboard focus is needed. A ComboBox tells its
    // listeners of a new selection asynchronously, so the message loop runs until done holds or a
    // second has passed. A timeout is not reported here; the caller has to check the outcome.
    static void nudge (juce::ComboBox& box, int key, const std::function<bool()>& done)
    {
        box.keyPressed (juce::KeyPress (key));
        OnDesktop::runDispatchLoopUntil (done, 1000);
    }
};
} // namespace

TEST_F (ProgressionComponentTest, TheItemsFollowTheModuleAndTheDestination)
{
    using T = ModuleTypes;
    // With the four flags set and a sibling as the client, the three items appear in the order 2,
    // 1, 3. An item's id is therefore not its position in the list.
    EXPECT_EQ (ProgressionComponent::itemsFor ({ true, true, true, true }, UiCommon::saltmere),
               (ProgressionComponent::Items { { 2, "a time period ends" }, { 1, "a loop finishes" }, { 3, "a note is received" } }));

    // One module type in one role, with the ids expected when the client is MIDI output and when
    // it is a sibling.
    struct Case
    {
        T::SequencerType type;
        MidiModule::MidiModuleType role;
        std::vector<int> midiOutput, sibling;
    };

    // Where the two lists of a row differ, the difference is id 1, the end of a loop, which MIDI
    // output does not offer. A Step or Morph module in the add role keeps just the time period,
    // and an empty list means that the module has no progression to choose.
    const Case cases[] = {
        { T::stepType, MidiModule::generate, { 2, 3 }, { 2, 1, 3 } },
        { T::morphType, MidiModule::modify, { 2, 3 }, { 2, 1, 3 } },
        { T::brownianType, MidiModule::generate, { 2, 3 }, { 2, 1, 3 } },
        { T::stepType, MidiModule::add, { 2 }, { 2 } },
        { T::morphType, MidiModule::add, { 2 }, { 2 } },
        { T::weightType, MidiModule::generate, { 2, 3 }, { 2, 1, 3 } },
        { T::sumType, MidiModule::modify, { 2, 3 }, { 2, 1, 3 } },
        { T::probabilityType, MidiModule::modify, { 2, 3 }, { 2, 3 } },
        { T::beatType, MidiModule::generate, { 2, 3 }, { 2, 3 } },
        { T::timingType, MidiModule::modify, { 2, 3 }, { 2, 3 } },
        { T::midiType, MidiModule::generate, { 3 }, { 3 } },
        { T::shiftType, MidiModule::generate, {}, {} },
        { T::chordType, MidiModule::add, {}, {} },
        { T::channelType, MidiModule::modify, {}, {} },
        { T::limiterType, MidiModule::add, {}, {} },
    };

    processor.activateMidiOutput (false);

    for (const auto& c : cases)
    {
        chain().setSequencerTypeImpl ({ c.type, 0, true, {} });
        // The role is applied after the type, to the module that now stands at index 0. Set before
        // it, the role would belong to the previous row's module.
        chain().getModule (0)->setModuleType (c.role, false, true);

        // The Timing module advances only in its custom mode.
        if (auto* timing = dynamic_cast<TimingMidiModule*> (chain().getModule (0)))
            timing->timingMode = 3;

        for (const auto client : { UiCommon::midiOutput, UiCommon::kelpfold })
        {
            // A new sheet for each client, so no items can be left over from the one before.
            const auto sheet = sheetOn (0, client);
            // The trailing output names the type, role and client, as a failure inside the loops
            // would not otherwise show which row it came from.
            EXPECT_EQ (itemIds (sheet->styleSelector), client == UiCommon::midiOutput ? c.midiOutput : c.sibling)
                << (int) c.type << " role " << (int) c.role << " client " << (int) client;
        }
    }
}

TEST_F (ProgressionComponentTest, AChordModuleShowsAnEmptySelectorOnTheNarrowestPanel)
{
    processor.activateMidiOutput (false);
    chain().addSequencer (ModuleTypes::chordType, true);
    // The chain starts with one module, so the added Chord module is at index 1.
    const auto sheet = sheetOn (1, UiCommon::midiOutput);

    EXPECT_EQ (sheet->styleSelector.getNumItems(), 0);
    EXPECT_EQ (sheet->styleSelector.getSelectedId(), 0);
    // Centred on the page and 32 above the button: x is 136 and y is 324, which puts the panel's
    // bottom edge at 440.
    EXPECT_EQ (sheet->getPanelBounds(), juce::Rectangle<int> ((784 - 512) / 2, 472 - 116 - 32, 512, 116));

    for (auto* c : std::initializer_list<juce::Component*> { &sheet->secondsKnob, &sheet->noteValueKnob, &sheet->freeTimingButton,
                                                              &sheet->channelKnobs[0], &sheet->channelLabel })
        EXPECT_FALSE (c->isVisible());

    EXPECT_TRUE (sheet->titleLabel.isVisible());
    EXPECT_TRUE (sheet->styleSelector.isVisible());

    // The panel and its pointer at the progression button, over the dimmed page.
    const auto image = sheet->createComponentSnapshot (sheet->getLocalBounds(), true, 1.0f);
    // The panel covers x 136 to 647 and y 324 to 439, so the first point is inside it near the
    // lower left corner. The second, at y 446, is already below the panel and can only be the
    // pointer. The last two miss both shapes; nothing lies behind the sheet in this snapshot, so
    // the dimming reads as half transparent black.
    EXPECT_EQ (image.getPixelAt (140, 430).getARGB(), 0xff844a3du);
    EXPECT_EQ (image.getPixelAt (392, 446).getARGB(), 0xff844a3du);
    EXPECT_EQ (image.getPixelAt (392, 460).getARGB(), 0x80000000u);
    EXPECT_EQ (image.getPixelAt (140, 300).getARGB(), 0x80000000u);

    // Without a module the panel is a sliver.
    sheet->moduleIndex = 5;
    // The chain has two modules, so index 5 names none. The refresh has to cope with that and
    // still leave a panel that is not empty.
    sheet->refreshState();
    EXPECT_EQ (sheet->getPanelBounds().getWidth(), 1);
}

TEST_F (ProgressionComponentTest, AdvancingOnNotesStopsAllowingNotesAndNarrowsThePanel)
{
    const auto shell = midiPageWith (ModuleTypes::weightType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& sheet = openOnHome (*shell, desktop);
    auto& weight = *chain().getModule (0);
    ASSERT_EQ (sheet.styleSelector.getSelectedId(), 2);
    ASSERT_TRUE (weight.getSummary().generateMode.keepOriginalNotes);
    EXPECT_EQ (sheet.getPanelBounds().getWidth(), 704);
    EXPECT_TRUE (sheet.noteValueKnob.isVisible());
    // Both are given from the panel's corner at (40, 324), as 704 centred on 784 leaves 40 on the
    // left. The 37 above the selector and the 28 above the button centre them in the panel's
    // height of 116.
    EXPECT_EQ (sheet.styleSelector.getBounds(), juce::Rectangle<int> (40 + 272, 324 + 37, 208, 42));
    EXPECT_EQ (sheet.freeTimingButton.getBounds(), juce::Rectangle<int> (40 + 592, 324 + 28, 80, 60));

    nudge (sheet.styleSelector, juce::KeyPress::downKey, [&] { return weight.getSummary().progression.style == 3; });
    EXPECT_EQ (weight.getSummary().progression.style, ModulatorProgressionStyle::everyNote);
    // Choosing to advance on received notes also switches off the module's keeping of those notes.
    // Going back to the time period below switches it on again.
    EXPECT_FALSE (weight.getSummary().generateMode.keepOriginalNotes);
    EXPECT_TRUE (sheet.channelKnobs[0].isVisible());
    EXPECT_TRUE (sheet.channelLabel.isVisible());
    EXPECT_FALSE (sheet.noteValueKnob.isVisible());
    EXPECT_EQ (sheet.getPanelBounds().getWidth(), 624);
    // The narrower panel starts at (784 - 624) / 2 = 80, so the first channel knob is at x 592,
    // not at an offset from the old left edge of 40.
    EXPECT_EQ (sheet.channelKnobs[0].getBounds(), juce::Rectangle<int> (80 + 512, 324 + 16, 64, 64));
    EXPECT_TRUE (shell->homePage.progressionButton.getButtonText().contains ("MIDI note"));
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "generate settings"; }, 1000));

    nudge (sheet.styleSelector, juce::KeyPress::upKey, [&] { return weight.getSummary().progression.style == 2; });
    EXPECT_TRUE (weight.getSummary().generateMode.keepOriginalNotes);
    EXPECT_EQ (sheet.getPanelBounds().getWidth(), 704);
}

TEST_F (ProgressionComponentTest, FreeTimingSwapsTheNoteValueKnobForTheSecondsKnob)
{
    const auto shell = midiPageWith (ModuleTypes::stepType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& sheet = openOnHome (*shell, desktop);
    const Colors palette;
    auto changes = 0;
    // The home page's own callback is copied first and called from the counting one, so the page
    // goes on reacting as it normally does.
    const auto home = sheet.onChange;
    sheet.onChange = [&] {
        ++changes;
        home();
    };

    struct Step
    {
        bool synced;
        juce::Colour button, text;
    };

    // The first click leaves the synced state and the second returns to it. The button swaps its
    // two colours each time: colour4 with colour0 text when free, the reverse when synced.
    for (const auto& s : { Step { false, palette.colour4, palette.colour0 }, Step { true, palette.colour0, palette.colour4 } })
    {
        click (*shell, desktop, sheet.freeTimingButton);
        EXPECT_EQ (progressionAt (0).synced, s.synced);
        EXPECT_EQ (sheet.secondsKnob.isVisible(), ! s.synced);
        EXPECT_EQ (sheet.noteValueKnob.isVisible(), s.synced);
        EXPECT_EQ (sheet.freeTimingButton.findColour (juce::TextButton::buttonColourId), s.button);
        EXPECT_EQ (sheet.freeTimingButton.findColour (juce::TextButton::textColourOffId), s.text);

        // Drawn in the colour of its state, clicked or not: beside the text, with the
        // pointer off the button, within the framework's slight desaturation.
        desktop.move (centreIn (*shell, sheet.freeTimingButton) - juce::Point<int> (0, 60));
        const auto button = shell->getLocalArea (&sheet, sheet.freeTimingButton.getBounds());
        const auto drawn = desktop.snapshot().getPixelAt (button.getX() + 8, button.getCentreY());
        EXPECT_TRUE (Pixels::near (drawn, s.button, 10)) << s.synced << " " << Pixels::describe (drawn);
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "sequencer progression"; }, 1000));
        // Both clicks record a step of the same name. Without this the second pass would find the
        // first one's step and not wait for its own.
        processor.undoManager.clearUndoHistory();
    }

    // One callback for each of the two clicks, so a knob swap does not report a change of its own.
    EXPECT_EQ (changes, 2);
}

TEST_F (ProgressionComponentTest, DoubleClicksReturnTheKnobsToTheirDefaults)
{
    const auto shell = midiPageWith (ModuleTypes::stepType);
    // Values away from the defaults, set before the popover opens so that its knobs take them
    // over. A double click that did nothing would then show up as 3, 2.0 or 5.
    chain().editModule (0, "test", MidiModule::StateChange::atOnce, [] (MidiModule& m) {
        m.progression.noteValue = 3;
        m.progression.seconds = 2.0;
        m.progression.laneChannels = { 5, 6, 7, 8, 9, 10, 11 };
    });
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& sheet = openOnHome (*shell, desktop);
    ASSERT_EQ (sheet.noteValueKnob.getValue(), 3.0);

    desktop.doubleClick (centreIn (*shell, sheet.noteValueKnob));
    EXPECT_EQ (progressionAt (0).noteValue, 9);

    // The seconds knob is shown only in free timing, so it must be switched in before it can be
    // double clicked.
    click (*shell, desktop, sheet.freeTimingButton);
    ASSERT_EQ (sheet.secondsKnob.getValue(), 2.0);
    desktop.doubleClick (centreIn (*shell, sheet.secondsKnob));
    EXPECT_DOUBLE_EQ (progressionAt (0).seconds, 0.5);

    // Lane 1's channel, the other lanes as they were.
    nudge (sheet.styleSelector, juce::KeyPress::downKey, [&] { return progressionAt (0).style == 3; });
    ASSERT_TRUE (sheet.channelKnobs[0].isVisible());
    desktop.doubleClick (centreIn (*shell, sheet.channelKnobs[0]));
    EXPECT_EQ (progressionAt (0).laneChannels, (std::array<int, 7> { 0, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (sheet.channelLookAndFeel.getText (sheet.channelKnobs[0].getValue()), "All");
}

TEST_F (ProgressionComponentTest, APressOutsideThePanelOrOnThePointerClosesAndCallsBackOnce)
{
    const auto shell = midiPageWith (ModuleTypes::stepType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The panel covers x 40 to 743 and y 324 to 439. The three points below are on the pointer at
    // y 446, one pixel left of the panel at x 39, and one pixel above it at y 323.
    const auto panel = juce::Rectangle<int> ((784 - 704) / 2, 324, 704, 116);

    for (const auto point : { juce::Point<int> (392, panel.getBottom() + 6), juce::Point<int> (panel.getX() - 1, 380),
                                juce::Point<int> (392, panel.getY() - 1) })
    {
        auto& sheet = openOnHome (*shell, desktop);
        ASSERT_EQ (sheet.getPanelBounds(), panel);
        auto calls = 0;
        // Replaces the home page's callback for this opening. The count of 1 at the end also shows
        // that the click inside the panel made no call.
        sheet.onChange = [&] { ++calls; };

        // On the panel, beside the title.
        desktop.click (shell->getLocalPoint (&sheet, juce::Point<int> (panel.getX() + 8, 380)));
        EXPECT_TRUE (sheet.isVisible());

        desktop.click (shell->getLocalPoint (&sheet, point));
        EXPECT_FALSE (sheet.isVisible());
        EXPECT_FALSE (sheet.isOpen);
        EXPECT_EQ (sheet.moduleIndex, -1);
        EXPECT_EQ (calls, 1);
    }
}

TEST_F (ProgressionComponentTest, AnUndoneStyleShowsWithinATickOnAPitchModule)
{
    styleChangeUndoneShowsWithinATick (ModuleTypes::stepType);
}

TEST_F (ProgressionComponentTest, AnUndoneStyleShowsWithinATickOnABeatModule)
{
    styleChangeUndoneShowsWithinATick (ModuleTypes::beatType);
}

TEST_F (ProgressionComponentTest, WithASiblingEveryChangeSendsTheModuleOnce)
{
    TestSiblingProcess sibling (pipeFolder, appData, 9);
    const auto shell = makeLinkedStillShell (sibling, 9);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    chain().setSequencerTypeImpl ({ ModuleTypes::stepType, 0, false, {} });
    // The type was changed on the chain with the shell already built, so the page is told by hand
    // before the module is opened. midiPageWith needs no such call, because it sets the type
    // first.
    home.sequencerChanged (0, true);
    home.openSequencerPage (0);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& sheet = openOnHome (*shell, desktop);
    ASSERT_EQ (sheet.clientType, UiCommon::saltmere);
    EXPECT_EQ (itemIds (sheet.styleSelector), (std::vector<int> { 2, 1, 3 }));

    const auto prefix = "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=3";
    // Counted after the popover has opened, so messages sent while setting up are not taken for
    // the two changes below.
    const auto before = sibling.countLines (prefix);

    click (*shell, desktop, sheet.freeTimingButton);
    // With a sibling the end of a loop sits between the other two items, so the same key press
    // leads from 2 to 1 here and not to 3.
    nudge (sheet.styleSelector, juce::KeyPress::downKey, [&] { return progressionAt (0).style == 1; });
    EXPECT_TRUE (sibling.waitForLines (prefix, before + 2));
    // The wait above ends once enough lines have come. The exact count then catches a change that
    // was sent twice.
    EXPECT_EQ (sibling.countLines (prefix), before + 2);
}
