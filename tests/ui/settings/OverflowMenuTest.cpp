/*
 * Exercises the settings panel and its scrolling list from inside a home page, largely with mouse
 * events on a shell placed on the desktop, and checks the outcome in button texts, the chain, the
 * undo history, the settings file and the drawn picture. Where a test needs a given syncing mode
 * it sets the chain's note control first and opens the panel afterwards, since opening lays the
 * list out from the chain. Changes made in the panel reach the chain directly, while changes from
 * elsewhere show when the list repaints or is refreshed. The list sits in a viewport, so a
 * position in it holds good just until the next scroll. Tests that open manuals or drag files out
 * install recorders for those services and remove them at the end.
 */
#include "plugin/DocumentOpener.h"
#include "plugin/FileManager.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "plugin/PluginIds.h"
#include "support/DrawnText.h"
#include "support/FullDisk.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/editors/PitchStepSequencerComponent.h"
#include "ui/editors/TimingSequencerComponent.h"
#include "ui/settings/ExternalFileDrag.h"
#include "ui/shell/PageLayer.h"
#include "ui/settings/OverflowMenu.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using SettingsPanelList = OverflowMenu::SettingsListComponent;

// Adds to the home fixture what the panel's tests share: reaching the chain, opening the panel,
// finding rows on the shell and reading the settings file back. GoogleTest makes a new fixture
// object for each test, but within one test the processor outlives any shell made in a loop, so
// the chain's settings carry over from one shell to the next.
struct SettingsPanelTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // The returned panel is a member of the shell's home page, so the reference is good just as
    // long as the shell. Calling this again on an open panel is allowed and brings the buttons'
    // resting texts back.
    static OverflowMenu& openPanel (ResizableComponent& shell)
    {
        shell.homePage.openSettings();
        return shell.homePage.overflowMenu;
    }

    // The note control, switched on or off, as the chain's own (no undo step).
    void setNoteControl (bool active, bool latching, std::optional<int> start = {})
    {
        // Reads the control, changes three fields and puts it back, so the stop note, the
        // controller and the stop behaviour stay as they were. The start note is overwritten each
        // time: leaving the argument out clears it.
        auto control = chain().getPlaybackNoteControl();
        control.active = active;
        control.latching = latching;
        control.startNote = start;
        chain().applyPlaybackNoteControlDefaults (control);
    }

    // Paints the list, as any repaint of the panel does, and lets the work a paint
    // asks for run.
    static void paintList (SettingsPanelList& list)
    {
        // A strip 8 pixels high is enough to make the list paint, and the picture is thrown away.
        // The short run of the dispatch loop matters as much: the paint merely asks for the
        // refresh, which then runs from the message loop.
        list.createComponentSnapshot (list.getLocalBounds().withHeight (8));
        OnDesktop::runDispatchLoop (20);
    }

    // Converts between the two components' coordinates through their parents, so the viewport's
    // present scroll offset is included. A centre worked out before a scroll points at another row
    // afterwards.
    static juce::Point<int> centreOf (juce::Component& root, juce::Component& c)
    {
        return root.getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    // Scrolls the list so that the component is in view, and returns its centre.
    static juce::Point<int> showAndLocate (OverflowMenu& menu, juce::Component& root, juce::Component& c)
    {
        // Aims to put the row 100 below the view's top, and the viewport limits the position at
        // the list's end. With a list 688 high in a view 364 high, the channel row at 592 asks for
        // 492 and gets 324, so it shows at 268, still in view. The position is in the list's own
        // coordinates, so the component must be a direct child of the list.
        menu.viewport.setViewPosition (0, juce::jmax (0, c.getY() - 100));
        return centreOf (root, c);
    }

    // Counts the steps of that name that can still be undone. A step that has been undone drops
    // out of the count, so tests compare it with an earlier count or start from an empty history.
    int syncingSteps()
    {
        auto steps = 0;

        for (const auto& name : processor.undoManager.getUndoDescriptions())
            steps += name == "syncing setting" ? 1 : 0;

        return steps;
    }

    static juce::File settingsFile()
    {
        // Has to name the same file that FileManager writes: the tests delete it, parse it and
        // compare its text directly, to judge what reached the disk instead of what an object
        // holds in memory.
        return FileManager::getApplicationDataFolder().getChildFile ("Application Support/Marrowvale/Lumivane/.config.user");
    }

    static juce::StringArray settingTags()
    {
        juce::StringArray tags;

        // A missing or unreadable file gives an empty list instead of a failure. The names come in
        // the file's order, so comparing them with an expected list checks the order too.
        if (const auto config = juce::parseXML (settingsFile()))
            for (const auto* child : config->getChildIterator())
                tags.add (child->getTagName());

        return tags;
    }
};

// Records the addresses that would be opened.
struct RecordingManualOpener : DocumentOpener
{
    // Answers that the target was opened, so the caller carries on as after a success, while no
    // browser is started by the test.
    bool open (const juce::String& target) override
    {
        opened.add (target);
        return true;
    }

    juce::StringArray opened;
};

// Records the files that would be dragged out; the exported files go when done.
struct RecordingFileDrag : ExternalFileDrag
{
    // Runs when the last shared pointer lets go. The test holds one to its end, so the exported
    // files are still there while it reads them.
    ~RecordingFileDrag() override
    {
        for (const auto& path : dragged)
            juce::File (path).deleteFile();
    }

    // Stands in for the system's drag, which would need a real drop target. Answering true reports
    // a drag that went well.
    bool drag (juce::Component&, const juce::String& path) override
    {
        dragged.add (path);
        return true;
    }

    juce::StringArray dragged;
};
} // namespace

// Checks the list's layout for MIDI output and for a sibling plug-in, in both syncing modes. The
// numbers are written out in full instead of being derived from the layout code, so a change to a
// row's height or gap has to be repeated here on purpose.
TEST_F (SettingsPanelTest, RowsSitWhereTheLayoutPutsThemForEachDestinationAndMode)
{
    struct Case
    {
        bool midi, noteControl, latching;
        // In each case the height is 48 more than the top of the links, the last row: 640 gives
        // 688 and 848 gives 896.
        int contentHeight;
        // Tops of: syncing heading, tabs, first syncing row, save, parameter note, channel row, links.
        std::array<int, 7> tops;
    };

    // The cases differ by whole rows. A sibling has no export part, which takes 88 off every top
    // (232 becomes 144), and no channel row, which takes 48 more off the links: 640 less 136 is
    // 504. Hold removes the stop note's row, 40 high, so the save button goes from 760 to 720. A
    // top of -1 stands for a hidden row.
    const Case cases[] {
        { true, false, false, 688, { 232, 272, 320, 416, 512, 592, 640 } },
        { true, true, false, 1032, { 232, 272, 320, 760, 856, 936, 984 } },
        { true, true, true, 992, { 232, 272, 320, 720, 816, 896, 944 } },
        { false, false, false, 552, { 144, 184, 232, 328, 424, -1, 504 } },
        { false, true, false, 896, { 144, 184, 232, 672, 768, -1, 848 } },
    };

    for (const auto& c : cases)
    {
        // A new shell for each case, over the same processor. The note control is set before the
        // panel opens, so the layout checked is the one that opening makes, with no later refresh
        // needed.
        const auto shell = c.midi ? makeMidiHome ({ ModuleTypes::stepType }) : makeSiblingHome (ModuleTypes::stepType);
        setNoteControl (c.noteControl, c.latching);
        auto& menu = openPanel (*shell);
        auto& list = menu.settingsList;
        const auto where = juce::String (c.midi ? "midi " : "sibling ") + (c.noteControl ? "notes" : "transport")
                           + (c.latching ? " hold" : "");

        EXPECT_EQ (list.contentHeight, c.contentHeight) << where;
        EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 0, 386, c.contentHeight)) << where;
        // The height can also be asked for without a panel, from the three flags alone. Both ways
        // must agree, or the list would be sized for other rows than it shows.
        EXPECT_EQ (SettingsPanelList::layoutFor (c.midi, c.noteControl, c.latching).contentHeight, c.contentHeight) << where;

        // The two modes share the place under the tabs: the start note's row leads with the note
        // control on, the transport row with it off. The third top is read from whichever of them
        // leads.
        auto& firstRow = c.noteControl ? static_cast<juce::Component&> (list.startLabel) : list.transportLabel;
        // Visibility is asked before the channel row's position, because a hidden component still
        // has bounds and its top alone would not tell that the row is gone.
        const std::array<int, 7> tops { list.syncingLabel.getY(), list.transportTab.getY(), firstRow.getY(), list.saveButton.getY(),
                                        list.parameterNote.getY(), list.channelLabel.isVisible() ? list.channelLabel.getY() : -1,
                                        list.manualLink.getY() };
        EXPECT_EQ (tops, c.tops) << where;

        EXPECT_EQ (list.exportLabel.isVisible(), c.midi) << where;
        EXPECT_EQ (list.barsRoller.isVisible(), c.midi) << where;
        EXPECT_EQ (list.stopRoller.isVisible(), c.noteControl && ! c.latching) << where;
        EXPECT_EQ (list.transportSyncingButton.isVisible(), ! c.noteControl) << where;

        // The rows under the start note, which move together with it. With the start label at 320,
        // the stop label is at 360 and the help text runs from 400 to 496. With Hold on the stop
        // row is gone and these distances no longer apply.
        if (c.noteControl && ! c.latching)
        {
            EXPECT_EQ (list.stopLabel.getY(), list.startLabel.getY() + 40) << where;
            EXPECT_EQ (list.noteHelp.getBounds(), juce::Rectangle<int> (32, list.startLabel.getY() + 80, 328, 96)) << where;
            EXPECT_EQ (list.holdHelp.getY(), list.holdLabel.getY() + 40) << where;
            EXPECT_EQ (list.stopBehaviourButton.getY() - list.ccLabel.getY(), 104) << where;
        }
    }

    // The fixed parts, in the first layout.
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    // The loop's last case left the note control on in the shared processor, so it is switched off
    // again here. Hold is on this time and makes no difference while the note control is off: the
    // save button is at 416, as in the first case.
    setNoteControl (false, true);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;

    // The list's children are given in the list's coordinates, the menu's own parts in the menu's.
    // The viewport starts at 392 in the menu, so a row at 32 in the list lines up with the title
    // at 424.
    const std::pair<juce::Component*, juce::Rectangle<int>> bounds[] {
        { &list.presetsButton, { 32, 0, 328, 32 } },          { &list.parametersButton, { 32, 48, 328, 32 } },
        { &list.undoButton, { 32, 96, 156, 32 } },            { &list.redoButton, { 204, 96, 156, 32 } },
        { &list.exportLabel, { 32, 144, 328, 44 } },          { &list.dragMidiOutButton, { 32, 184, 156, 32 } },
        { &list.barsRoller, { 204, 184, 156, 32 } },          { &list.midiMessagesTab, { 196, 272, 164, 44 } },
        { &list.transportSyncingButton, { 236, 320, 124, 32 } }, { &list.transportHelp, { 32, 360, 328, 64 } },
        { &list.saveButton, { 32, 416, 328, 32 } },           { &list.clearButton, { 32, 464, 328, 32 } },
        { &list.channelRoller, { 204, 592, 156, 32 } },       { &list.videoManualLink, { 196, 640, 164, 32 } },
        { &menu.titleLabel, { 424, 32, 328, 32 } },           { &menu.viewport, { 392, 80, 392, 364 } },
        { &menu.disconnectButton, { 424, 460, 328, 32 } },
    };

    for (const auto& [component, expected] : bounds)
        EXPECT_EQ (component->getBounds(), expected) << component->getName();

    // The channel help is built but never placed.
    EXPECT_TRUE (list.channelHelp.getBounds().isEmpty());
}

// The save and clear buttons set their texts as the other rows' buttons do: at the
// same height, whole, never squeezed.
TEST_F (SettingsPanelTest, TheDefaultsButtonsTextsMatchTheOtherRows)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (false, true);
    auto& list = openPanel (*shell).settingsList;
    const DrawnText drawn (list);
    const auto textOf = [&drawn] (juce::Component& c) { return drawn.within (c.getBounds().toFloat()); };
    const auto rowHeight = textOf (list.dragMidiOutButton).largestHeight();
    // The export row's button is the measure for the other two. A height of zero would mean that
    // no text was found in it, and comparing with that would prove nothing.
    ASSERT_GT (rowHeight, 0.0f);

    for (auto* button : { &list.saveButton, &list.clearButton })
    {
        const auto text = textOf (*button);
        EXPECT_EQ (text.text(), DrawnText::withoutSpaces (button->getButtonText()));
        // The smallest height in this button is held against the largest in the reference row, so
        // a single shrunken glyph is enough to fail.
        EXPECT_FLOAT_EQ (text.smallestHeight(), rowHeight) << button->getButtonText();
        EXPECT_FALSE (text.isSqueezed()) << button->getButtonText();
        EXPECT_TRUE (text.isWhole()) << button->getButtonText();
    }
}

TEST_F (SettingsPanelTest, TurningHoldOnShortensTheListAndKeepsTheScrollInsideIt)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (true, false);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    ASSERT_EQ (list.getHeight(), 1032);
    ASSERT_EQ (list.holdButton.getButtonText(), "Off");

    // Scrolled to the end, where Hold itself is out of view.
    menu.viewport.setViewPosition (0, 10000);
    // The viewport cuts the 10000 asked for to the furthest it can go, the list's height less its
    // own: 1032 less 364 is 668.
    ASSERT_EQ (menu.viewport.getViewPositionY(), 1032 - 364);

    // With the button scrolled out of view a mouse click could not reach it. A triggered click is
    // posted as a message, so nothing has changed yet when this returns and the chain has to be
    // waited for.
    list.holdButton.triggerClick();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return chain().getPlaybackNoteControl().latching; }, 1000));

    EXPECT_TRUE (chain().getPlaybackNoteControl().latching);
    EXPECT_EQ (list.holdButton.getButtonText(), "On");
    EXPECT_EQ (list.holdButton.findColour (juce::TextButton::buttonColourId), list.colors.colour4);
    EXPECT_EQ (list.getHeight(), 992);
    EXPECT_FALSE (list.stopRoller.isVisible());
    // The shorter list ends at 992, so the furthest position falls from 668 to 628. Had the old
    // position been kept, the view would show 40 of empty space below the links.
    EXPECT_EQ (menu.viewport.getViewPositionY(), 992 - 364);
}

TEST_F (SettingsPanelTest, TheSyncingButtonCyclesAsOneStepEachAndTellsOnlyASibling)
{
    TestSiblingProcess sibling (pipeFolder, appData, 11);
    const auto shell = makeLinkedStillShell (sibling, 11);
    ASSERT_NE (shell, nullptr);
    // The link sends messages of its own while it is set up. They have to be in before any
    // counting starts, or a late one could be taken for the answer to a click.
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    auto& menu = shell->homePage.overflowMenu;
    auto& list = menu.settingsList;
    auto& button = list.transportSyncingButton;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // A known start: syncing at None, the transport row showing, and the history cleared last so
    // that none of this setup is left in it as a step.
    chain().updatePlaybackSyncing (PitchSequencerManager::none, false);
    setNoteControl (false, true);
    processor.undoManager.clearUndoHistory();

    // What one click must leave: the button's text, whether it has the lit colour, and the mode as
    // a number, which is both the chain's value and the one sent to the sibling.
    struct Step
    {
        const char* text;
        bool light;
        int mode;
    };

    // The third click returns to None, so the cycle can be run again for the second destination
    // from the same start, which the assertion after opening relies on.
    const Step cycle[] { { "Pause", true, 1 }, { "Stop and reset", true, 2 }, { "None", false, 0 } };

    // As MIDI output's list the link stays silent; as the sibling's every step is sent.
    for (const auto type : { UiCommon::midiOutput, UiCommon::saltmere })
    {
        // Opens the panel directly instead of with the gear, so that the same shell can show it
        // first for one destination and then for the other.
        menu.open (type, 0, {});
        ASSERT_EQ (button.getButtonText(), "None");
        // Counted afresh for each destination, so the checks below look at the difference and not
        // at what the link has sent before. The space after the 8 keeps a longer number, such as
        // 80, from matching.
        const auto sentBefore = sibling.countLines ("message 8 ");
        const auto stepsBefore = syncingSteps();
        auto clicks = 0;

        for (const auto& step : cycle)
        {
            ++clicks;
            desktop.click (centreOf (*shell, button));
            EXPECT_EQ (button.getButtonText(), step.text);
            EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), step.light ? list.colors.colour4 : list.colors.colour0);
            EXPECT_EQ ((int) chain().getPlaybackSyncing(), step.mode);
            EXPECT_EQ (processor.undoManager.getUndoDescription(), "syncing setting");

            if (type == UiCommon::saltmere)
            {
                // The message arrives from another process some time after the click. Waiting for
                // the count to rise by one per click makes sure that the last message read below
                // is this click's and not the one before.
                ASSERT_TRUE (sibling.waitForLines ("message 8 ", sentBefore + clicks));
                EXPECT_EQ (sibling.messages()[sibling.messages().size() - 1], "message 8 sync=" + juce::String (step.mode));
            }
        }

        // Three clicks make three steps: quick changes of the same setting are not merged into
        // one.
        EXPECT_EQ (syncingSteps(), stepsBefore + 3);

        if (type == UiCommon::midiOutput)
        {
            // Silence can be shown only by waiting: a message sent by mistake would need time to
            // arrive, and counting at once would miss it.
            OnDesktop::runDispatchLoop (200);
            EXPECT_EQ (sibling.countLines ("message 8 "), sentBefore);
        }
    }
}

TEST_F (SettingsPanelTest, TheMidiMessageRowsEditTheNoteControlAndShowItsValues)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (false, false);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The second click on the chosen tab changes nothing.
    for (int i = 0; i < 2; ++i)
        desktop.click (centreOf (*shell, list.midiMessagesTab));

    EXPECT_TRUE (chain().getPlaybackNoteControl().active);
    EXPECT_EQ (list.midiMessagesTabLookAndFeel.style, 1);
    EXPECT_EQ (list.transportTabLookAndFeel.style, 2);
    EXPECT_TRUE (list.startRoller.isVisible());
    // First waits for the step of the first click, then lets the loop run on, so that a step made
    // late by the second click would also be counted. The control set up above adds none of its
    // own.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return syncingSteps() == 1; }, 1000));
    OnDesktop::runDispatchLoop (300);
    EXPECT_EQ (syncingSteps(), 1);

    // The roller texts.
    struct Case
    {
        float value;
        const char* note;
        const char* controller;
    };

    // The last two values lie one outside each end of 0 to 127 and read as None on both rollers.
    // The value -1 is the one a roller really takes when its message is switched off.
    for (const auto& c : { Case { 60.0f, "C2", "CC 60" }, Case { 64.0f, "E2", "CC 64" }, Case { 0.0f, "C-2", "CC 0" },
                           Case { 127.0f, "G7", "CC 127" }, Case { -1.0f, "None", "None" }, Case { 128.0f, "None", "None" } })
    {
        EXPECT_EQ (OverflowMenu::MidiRollerKnobLookAndFeel::textFor (c.value), c.note) << c.value;
        EXPECT_EQ (OverflowMenu::CcRollerKnobLookAndFeel::textFor (c.value), c.controller) << c.value;
    }

    EXPECT_EQ (OverflowMenu::BarsRollerKnobLookAndFeel::textFor (1.0f), "1 bars");
    EXPECT_EQ (OverflowMenu::BarsRollerKnobLookAndFeel::textFor (4.0f), "4 bars");

    // A start note from elsewhere shows at the next refresh; double-clicks turn the
    // notes and the controller off, and a drag down to the lowest value does too.
    auto control = chain().getPlaybackNoteControl();
    control.startNote = 60;
    control.stopNote = 62;
    control.controlCc = 64;
    chain().updatePlaybackNoteControl (control, false);
    // Called directly in place of a repaint, since the chain was changed without going through the
    // list and the rollers still show their old values.
    list.refreshSyncingSettings();
    EXPECT_EQ (list.startRoller.getValue(), 60.0);
    EXPECT_EQ (list.ccRoller.getValue(), 64.0);

    // The roller's -1 must become an empty value in the chain, not a controller number of -1, so
    // both sides are checked.
    desktop.doubleClick (showAndLocate (menu, *shell, list.ccRoller));
    EXPECT_EQ (list.ccRoller.getValue(), -1.0);
    EXPECT_FALSE (chain().getPlaybackNoteControl().controlCc.has_value());
    desktop.doubleClick (showAndLocate (menu, *shell, list.stopRoller));
    EXPECT_EQ (list.stopRoller.getValue(), -1.0);
    EXPECT_FALSE (chain().getPlaybackNoteControl().stopNote.has_value());
    // Switching off the controller and the stop note must leave the start note alone; the drag
    // below also needs it at 60 to begin with.
    EXPECT_EQ (chain().getPlaybackNoteControl().startNote, 60);

    const auto start = showAndLocate (menu, *shell, list.startRoller);
    desktop.press (start);

    // Moves down in steps of 20, as a real mouse would, instead of in one leap. From 60 to -1 is
    // 61 values, which the 600 pixels cover; the roller stops at its lowest.
    for (int dy = 20; dy <= 600; dy += 20)
        desktop.drag (start.translated (0, dy));

    desktop.release (start.translated (0, 600));
    EXPECT_EQ (list.startRoller.getValue(), -1.0);
    EXPECT_FALSE (chain().getPlaybackNoteControl().startNote.has_value());
    EXPECT_EQ (OverflowMenu::MidiRollerKnobLookAndFeel::textFor ((float) list.startRoller.getValue()), "None");

    // Saved, the start note reads -1.
    desktop.click (showAndLocate (menu, *shell, list.saveButton));
    const auto config = juce::parseXML (settingsFile());
    ASSERT_NE (config, nullptr);
    ASSERT_NE (config->getChildByName ("midiControlStart"), nullptr);
    // A message that is switched off is written as -1 instead of being left out, so the file still
    // has an entry for each of the seven settings.
    EXPECT_EQ (config->getChildByName ("midiControlStart")->getStringAttribute ("attr"), "-1");
    EXPECT_EQ (config->getChildByName ("midiControlCC")->getStringAttribute ("attr"), "-1");
    EXPECT_EQ (config->getChildByName ("midiControlActive")->getStringAttribute ("attr"), "1");

    // Stop behaviour toggles between its two looks.
    const auto pause = chain().getPlaybackNoteControl().pauseOnStop;
    desktop.click (showAndLocate (menu, *shell, list.stopBehaviourButton));
    EXPECT_NE (chain().getPlaybackNoteControl().pauseOnStop, pause);
    EXPECT_EQ (list.stopBehaviourButton.getButtonText(), pause ? "Stop and reset" : "Pause");
}

TEST_F (SettingsPanelTest, SavingAndClearingDefaultsTouchOnlyTheSyncingSettings)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (true, true);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    const auto keys = FileManager::syncingKeys();

    // No settings file yet: saving makes one with the seven settings.
    settingsFile().deleteFile();
    desktop.click (showAndLocate (menu, *shell, list.saveButton));
    // Compared in order as well as by name: a new file lists the settings as the key list does.
    EXPECT_EQ (settingTags(), keys);
    EXPECT_EQ (list.saveButton.getButtonText(), "Saved as default!");

    // The next refresh (here after a click on Hold) brings the text back.
    desktop.click (showAndLocate (menu, *shell, list.holdButton));
    EXPECT_EQ (list.saveButton.getButtonText(), "Save syncing options as default");

    // Clearing removes those seven and nothing else.
    auto config = juce::parseXML (settingsFile());
    ASSERT_NE (config, nullptr);
    // An entry that does not belong to the syncing settings, put into the file behind the panel's
    // back. Clearing has to work on the file as it is now: writing back an older copy would lose
    // this entry.
    config->createNewChildElement ("windowSize")->setAttribute ("attr", 1.5);
    ASSERT_TRUE (FileManager().writeUserDataConfig (config.get()));
    desktop.click (showAndLocate (menu, *shell, list.clearButton));
    EXPECT_EQ (settingTags(), juce::StringArray ("windowSize"));
    EXPECT_EQ (list.clearButton.getButtonText(), "Cleared!");

    // Neither changes the chain, and reopening brings the text back.
    EXPECT_TRUE (chain().getPlaybackNoteControl().active);
    // The panel is still open here. Opening it once more must reset the button's text even though
    // it was never closed.
    openPanel (*shell);
    EXPECT_EQ (list.clearButton.getButtonText(), "Clear defaults");
}

TEST_F (SettingsPanelTest, ASaveOrClearThatWritesNothingSaysSo)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (true, true);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The file holds one syncing setting and one foreign one, so that both clicks would have to
    // change it. Without the syncing setting, clearing would have nothing to remove and its
    // failure could not be told from success.
    auto config = std::make_unique<juce::XmlElement> ("config");
    config->createNewChildElement ("windowSize")->setAttribute ("attr", 1.5);
    config->createNewChildElement ("transportSyncing")->setAttribute ("attr", 2);
    ASSERT_TRUE (FileManager().writeUserDataConfig (config.get()));
    const auto before = settingsFile().loadFileAsString();

    {
        // The disk counts as full for just these two clicks. The block ends the condition before
        // the file is read again and before the later save, which has to succeed.
        const FullDisk full;
        desktop.click (showAndLocate (menu, *shell, list.saveButton));
        desktop.click (showAndLocate (menu, *shell, list.clearButton));
    }

    // Both messages are read after both clicks: the failed clear must not have put the save
    // button's text back.
    EXPECT_EQ (list.saveButton.getButtonText(), "Saving failed!");
    EXPECT_EQ (list.clearButton.getButtonText(), "Not cleared!");
    // A failed write must leave the old file whole, neither emptied nor cut short.
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    // The next refresh brings the texts back, and a save that writes confirms.
    desktop.click (showAndLocate (menu, *shell, list.holdButton));
    EXPECT_EQ (list.saveButton.getButtonText(), "Save syncing options as default");
    EXPECT_EQ (list.clearButton.getButtonText(), "Clear defaults");
    desktop.click (showAndLocate (menu, *shell, list.saveButton));
    EXPECT_EQ (list.saveButton.getButtonText(), "Saved as default!");
}

TEST_F (SettingsPanelTest, UndoAndRedoFollowTheSharedHistory)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (false, true);
    chain().updatePlaybackSyncing (PitchSequencerManager::none, false);
    // Cleared after the settings above, so that the history is empty and both buttons start out
    // disabled with their bare texts.
    processor.undoManager.clearUndoHistory();
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    EXPECT_EQ (list.undoButton.getButtonText(), "Undo");
    EXPECT_EQ (list.redoButton.getButtonText(), "Redo");
    EXPECT_FALSE (list.undoButton.isEnabled());
    EXPECT_FALSE (list.redoButton.isEnabled());

    desktop.click (showAndLocate (menu, *shell, list.transportSyncingButton));
    // The undo button takes its text and state from the processor when the list paints, so a paint
    // comes before each reading that follows an edit.
    paintList (list);
    EXPECT_EQ (list.undoButton.getButtonText(), "Undo syncing setting");
    EXPECT_TRUE (list.undoButton.isEnabled());

    // A drag of the channel roller is a step without a name.
    const auto channel = showAndLocate (menu, *shell, list.channelRoller);
    desktop.press (channel);

    // Upward, as the distance is negated: dragging up raises the channel from 1.
    for (int dy = 10; dy <= 60; dy += 10)
        desktop.drag (channel.translated (0, -dy));

    desktop.release (channel.translated (0, -60));
    const auto* parameter = processor.parameters.getParameter (midiOutputChannel1ParameterId);
    EXPECT_GT (list.channelRoller.getValue(), 1.0);
    // The parameter keeps its value between 0 and 1, so it is turned back into a channel number
    // before it is compared with the roller.
    EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), (float) list.channelRoller.getValue());
    // The step is recorded some time after the release. Its empty name alone would prove nothing,
    // as an empty history has no name to give either, so the state must also say that there is
    // something to undo.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&]
    {
        const auto state = processor.getUndoState();
        return state.canUndo && state.undoName.isEmpty();
    }, 1000));
    paintList (list);
    // The name is joined on after a space, so a step without a name leaves the space at the end.
    // With nothing to undo, the text is the bare word.
    EXPECT_EQ (list.undoButton.getButtonText(), "Undo ");

    // Undone to the end: the oldest step is the one to redo.
    for (int i = 0; i < 10 && list.undoButton.isEnabled(); ++i)
        desktop.click (showAndLocate (menu, *shell, list.undoButton));

    EXPECT_FALSE (list.undoButton.isEnabled());
    EXPECT_EQ (list.undoButton.getButtonText(), "Undo");
    EXPECT_TRUE (list.redoButton.isEnabled());
    EXPECT_EQ (list.redoButton.getButtonText(), "Redo syncing setting");
    EXPECT_EQ (chain().getPlaybackSyncing(), PitchSequencerManager::none);
    // The roller follows the parameter through the message loop, later than the undo itself, so it
    // is waited for instead of being read at once.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return list.channelRoller.getValue() == 1.0; }, 1000));

    // Redo goes forward one step from the oldest: the syncing goes from None to Pause, and the
    // channel's step is still there to redo.
    desktop.click (showAndLocate (menu, *shell, list.redoButton));
    EXPECT_EQ (chain().getPlaybackSyncing(), PitchSequencerManager::pause);
    EXPECT_EQ (list.undoButton.getButtonText(), "Undo syncing setting");
}

TEST_F (SettingsPanelTest, AnUndoneSyncingChangeShowsItsRowsAtTheNextRepaint)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    setNoteControl (false, true);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    desktop.click (centreOf (*shell, list.midiMessagesTab));
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return syncingSteps() == 1; }, 1000));
    paintList (list);
    ASSERT_TRUE (list.undoButton.isEnabled());
    // The note control is on with Hold on, which gives the 992 high list. The undo below has to
    // bring back the 688 of the transport layout.
    ASSERT_EQ (list.getHeight(), 992);

    desktop.click (centreOf (*shell, list.undoButton));
    // The undo has reached the chain, but the rows are not expected to follow until the list
    // paints.
    ASSERT_FALSE (chain().getPlaybackNoteControl().active);
    paintList (list);
    EXPECT_TRUE (list.transportSyncingButton.isVisible());
    EXPECT_FALSE (list.startRoller.isVisible());
    EXPECT_EQ (list.transportTabLookAndFeel.style, 1);
    EXPECT_EQ (list.getHeight(), 688);
    // The chain's flag for changed syncing settings must be down again by now: the work that the
    // paint asked for has dealt with it.
    EXPECT_FALSE (chain().syncingSettingsNotice.load());
}

TEST_F (SettingsPanelTest, TheDragOutButtonFollowsTheTransportWhenTheListPaints)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& list = openPanel (*shell).settingsList;
    auto& button = list.dragMidiOutButton;

    processor.playbackStatus = LumivaneAudioProcessor::statusPlaying;
    // The transport is already playing, yet the text is the old one: the button is not told of the
    // change and learns of it at the next paint.
    EXPECT_EQ (button.getButtonText(), "Drag MIDI out");
    paintList (list);
    EXPECT_EQ (button.getButtonText(), "Pause to drag MIDI");
    EXPECT_FALSE (button.isEnabled());

    for (const auto status : { LumivaneAudioProcessor::statusStopped, LumivaneAudioProcessor::statusPaused })
    {
        // Goes back to playing before each status, so that each has to enable the button again
        // itself. Otherwise the second status would pass on what the first had left.
        processor.playbackStatus = LumivaneAudioProcessor::statusPlaying;
        paintList (list);
        processor.playbackStatus = status;
        paintList (list);
        EXPECT_EQ (button.getButtonText(), "Drag MIDI out") << status;
        EXPECT_TRUE (button.isEnabled()) << status;
    }
}

TEST_F (SettingsPanelTest, RollersReturnOnDoubleClickTakeNoWheelAndHoldTheListStillWhilePressed)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    // Hold is on, so the stop note's roller is hidden and is missing from the list of rollers
    // below. A start note of 36 gives the first roller a value to return from.
    setNoteControl (true, true, 36);
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    list.barsRoller.setValue (10.0);
    processor.parameters.getParameter (midiOutputChannel1ParameterId)->setValueNotifyingHost (0.5f);
    // The roller follows the parameter asynchronously. Running out of time is not noticed here but
    // by the assertion that follows.
    OnDesktop::runDispatchLoopUntil ([&] { return list.channelRoller.getValue() > 1.0; }, 1000);
    ASSERT_GT (list.channelRoller.getValue(), 1.0);

    // Each roller with the value a double-click returns it to: 4 bars, channel 1, and -1, which is
    // None, for the start note and the controller.
    const std::pair<OverflowMenu::IgnoreDragSlider*, double> returns[] { { &list.barsRoller, 4.0 },
                                                                         { &list.channelRoller, 1.0 },
                                                                         { &list.startRoller, -1.0 },
                                                                         { &list.ccRoller, -1.0 } };

    for (const auto& [roller, value] : returns)
    {
        desktop.doubleClick (showAndLocate (menu, *shell, *roller));
        EXPECT_EQ (roller->getValue(), value);
    }

    // A wheel turn scrolls the list and leaves the roller.
    list.startRoller.setValue (40.0, juce::dontSendNotification);
    // Back to the top, where the start note's row at 320 is still inside the 364 high view and the
    // list has room to scroll down. The centre is taken after this, so it fits the new position.
    menu.viewport.setViewPosition (0, 0);
    desktop.wheel (centreOf (*shell, list.startRoller), -0.5f);
    EXPECT_GT (menu.viewport.getViewPositionY(), 0);
    EXPECT_EQ (list.startRoller.getValue(), 40.0);

    // Held, the list keeps still; released, drags scroll it.
    const auto start = showAndLocate (menu, *shell, list.startRoller);
    desktop.press (start);
    // The viewport scrolls on drags by default here. Without this lock, dragging a roller would
    // move the list under the pointer at the same time.
    EXPECT_EQ (menu.viewport.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
    desktop.drag (start.translated (0, -30));
    desktop.release (start.translated (0, -30));
    EXPECT_EQ (menu.viewport.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
    EXPECT_GT (list.startRoller.getValue(), 40.0);
}

TEST_F (SettingsPanelTest, ThePresetsAndParametersRowsOpenTheirSheetsInPlaceOfThePanel)
{
    {
        const auto shell = makeSiblingHome (ModuleTypes::stepType);
        auto& home = shell->homePage;
        auto& menu = openPanel (*shell);
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });

        desktop.click (centreOf (*shell, menu.settingsList.presetsButton));
        EXPECT_FALSE (menu.isVisible());
        EXPECT_TRUE (home.presetsComponent.isVisible());
        EXPECT_EQ (home.presetsComponent.clientType, UiCommon::saltmere);
    }

    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::limiterType });
    auto& home = shell->homePage;
    // The second module is brought to the front, so that the panel opens for index 1. The
    // parameter sheet must then offer the limiter's parameters and not those of the step sequencer
    // in front of it.
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    auto& menu = openPanel (*shell);
    EXPECT_EQ (menu.settingsList.moduleIndex, 1);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    desktop.click (centreOf (*shell, menu.settingsList.parametersButton));
    EXPECT_FALSE (menu.isVisible());
    ASSERT_TRUE (home.parametersComponent.isVisible());
    const auto& box = home.parametersComponent.list.boxes[0];
    // Asked first because a missing item has the index -1, for which the box gives an empty text;
    // this way the failure says which of the two was wrong.
    EXPECT_GE (box.indexOfItemId (1), 0);
    EXPECT_EQ (box.getItemText (box.indexOfItemId (1)), "Range bottom");
}

TEST_F (SettingsPanelTest, ThePanelClosesLeftOfItsEdgeAndOnPlainEscapeAndNamesTheDestination)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& menu = openPanel (*shell);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The panel covers the right half of the 784 wide shell from 392 on. That column still belongs
    // to it and 391 does not, which pins the edge to the pixel.
    desktop.click ({ 392, 300 });
    EXPECT_TRUE (menu.isVisible());
    desktop.click ({ 391, 300 });
    EXPECT_FALSE (menu.isVisible());

    openPanel (*shell);
    // Keys that the panel has no use for are reported as not handled, which lets them go on to
    // others. Escape with Shift is one of them.
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());

    const std::pair<UiCommon::ClientType, const char*> names[] { { UiCommon::midiOutput, "Disconnect from MIDI output" },
                                                                 { UiCommon::saltmere, "Disconnect from Saltmere" },
                                                                 { UiCommon::kelpfold, "Disconnect from Kelpfold" } };

    for (const auto& [type, text] : names)
    {
        auto disconnected = 0;
        // The callback is the panel's way of telling its owner to disconnect. It must run once for
        // a click, and the panel must close by itself.
        menu.open (type, 0, [&] { ++disconnected; });
        EXPECT_EQ (menu.disconnectButton.getButtonText(), text);
        desktop.click (centreOf (*shell, menu.disconnectButton));
        EXPECT_EQ (disconnected, 1);
        EXPECT_FALSE (menu.isVisible());
    }
}

TEST_F (SettingsPanelTest, TheVersionShowsInDimmedCreamAndTheManualsOpenTheMakersPages)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& menu = openPanel (*shell);
    EXPECT_EQ (LumivaneAudioProcessor::ownVersion, "1.0.6");

    const auto image = menu.createComponentSnapshot (menu.getLocalBounds());
    // A spot beside the version, with no text on it, gives the panel's own colour, which the
    // brightness and the blend below are measured against.
    const auto panel = image.getPixelAt (700, 20);
    const auto text = Pixels::brightest (image, { 704, 4, 76, 12 });
    EXPECT_GT (text.getBrightness(), panel.getBrightness() + 0.2f) << Pixels::describe (text);
    // The text is cream at alpha 0x80, 128 of 255, so about half of the panel shows through. The
    // expected colour is worked out from the panel's pixel, not written down, and 4 is the allowed
    // difference.
    const auto cream = menu.colors.colour4.withAlpha ((juce::uint8) 0x80);
    EXPECT_TRUE (Pixels::near (text, Pixels::over (panel, { cream }), 4)) << Pixels::describe (text);
    // A strip lower down at the same left edge has nothing drawn on it: even its brightest pixel
    // is the panel's colour.
    EXPECT_TRUE (Pixels::near (panel, Pixels::brightest (image, { 704, 66, 76, 10 }))) << Pixels::describe (panel);

    auto& list = menu.settingsList;
    EXPECT_EQ (list.manualLink.address, "https://marrowvale.com/lumivane_manual.pdf");
    EXPECT_EQ (list.videoManualLink.address, "https://marrowvale.com/lumivane_video_manual.html");

    const auto opener = std::make_shared<RecordingManualOpener>();
    // Installed before the clicks, or they would open the pages for real, and taken out again
    // before the checks, so that a failing check cannot leave it in place.
    DocumentOpener::install (opener);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    desktop.click (showAndLocate (menu, *shell, list.videoManualLink));
    desktop.click (showAndLocate (menu, *shell, list.manualLink));
    DocumentOpener::install (nullptr);
    // The video manual comes first because it was clicked first: the recorder keeps the order of
    // the clicks.
    EXPECT_EQ (opener->opened, juce::StringArray (list.videoManualLink.address, list.manualLink.address));
}

TEST_F (SettingsPanelTest, PressingDragOutExportsTheRollersBarsOnceAndHandsTheFileToTheDrag)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& menu = openPanel (*shell);
    auto& list = menu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    const auto fileDrag = std::make_shared<RecordingFileDrag>();
    ExternalFileDrag::install (fileDrag);

    // Not the value a double-click returns to, so the export must have read the roller to put 2
    // bars into the file.
    list.barsRoller.setValue (2.0);
    const auto button = showAndLocate (menu, *shell, list.dragMidiOutButton);
    desktop.click (button);

    ASSERT_EQ (fileDrag->dragged.size(), 1);
    const juce::File file (fileDrag->dragged[0]);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileExtension(), ".mid");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The string is made with its length, because a MIDI file has zero bytes in it and a plain C
    // string would end at the first.
    EXPECT_NE (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("Lumivane - 2 bars"), std::string::npos);

    // Held, the mouse leaves the button and comes back: still one export.
    desktop.press (button);
    // Goes 200 down, off the button, and back while still pressed. The export is made once per
    // press, so coming back onto the button must not make another: the total goes from 1 to 2.
    desktop.drag (button.translated (0, 200));
    desktop.drag (button);
    desktop.release (button);
    EXPECT_EQ (fileDrag->dragged.size(), 2);

    // Nothing is dragged while the host plays (the button says why), while a note
    // has started the chain, or without a tempo.
    const struct
    {
        const char* what;
        // One function brings the condition about and the other takes it away again, as all three
        // act on the same processor and would otherwise add up.
        std::function<void()> arrange, undo;
    } refusals[] {
        { "the host plays", [this] { processor.playbackStatus = LumivaneAudioProcessor::statusPlaying; },
          [this] { processor.playbackStatus = LumivaneAudioProcessor::statusStopped; } },
        { "a note started the chain", [this] { chain().playSequence (false); }, [this] { chain().stopChain(); } },
        { "tempo 0", [this] { chain().followHostTiming (0.0, std::nullopt); },
          [this] { chain().followHostTiming (120.0, std::nullopt); } },
    };

    for (const auto& refusal : refusals)
    {
        refusal.arrange();
        paintList (list);
        desktop.click (showAndLocate (menu, *shell, list.dragMidiOutButton));
        EXPECT_EQ (fileDrag->dragged.size(), 2) << refusal.what;
        // Just the playing host changes the text. In the other two cases the button looks as usual
        // and the click simply leads to no drag.
        EXPECT_EQ (list.dragMidiOutButton.getButtonText() == "Pause to drag MIDI",
                   processor.playbackStatus.load() == LumivaneAudioProcessor::statusPlaying) << refusal.what;
        refusal.undo();
        // Painted again so that the button is enabled before the next case; left disabled from the
        // first, it would refuse the others for the wrong reason.
        paintList (list);
    }

    // With the conditions gone a click drags again, which shows that the refusals came from them
    // and not from a button that had stopped working.
    desktop.click (showAndLocate (menu, *shell, list.dragMidiOutButton));
    EXPECT_EQ (fileDrag->dragged.size(), 3);
    ExternalFileDrag::install (nullptr);
}

// The labels of the rows that pair a label with a control show whole at the row
// size, never squeezed, clear of their controls, in both syncing modes.
TEST_F (SettingsPanelTest, RowLabelsShowWholeBesideTheirControls)
{
    for (const auto noteControl : { false, true })
    {
        const auto shell = makeMidiHome ({ ModuleTypes::stepType });
        setNoteControl (noteControl, false);
        chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        auto& list = openPanel (*shell).settingsList;
        const DrawnText drawn (list);

        // The longest text the transport button shows.
        if (! noteControl)
        {
            const auto button = drawn.within (list.transportSyncingButton.getBounds().toFloat());
            // Text is compared without spaces throughout, as the drawn text is gathered from its
            // glyphs and carries none.
            EXPECT_EQ (button.text(), "Stopandreset");
            EXPECT_FALSE (button.isSqueezed());
        }

        // The rows of both modes together. Those that do not belong to the present mode are hidden
        // and are skipped below, so each visible label is checked whichever mode it is in.
        const std::pair<juce::Label*, juce::Component*> rows[] {
            { &list.transportLabel, &list.transportSyncingButton }, { &list.startLabel, &list.startRoller },
            { &list.stopLabel, &list.stopRoller },                  { &list.holdLabel, &list.holdButton },
            { &list.ccLabel, &list.ccRoller },                      { &list.stopBehaviourLabel, &list.stopBehaviourButton },
            { &list.channelLabel, &list.channelRoller },
        };

        for (const auto& [label, control] : rows)
        {
            if (! label->isVisible())
                continue;

            const auto text = drawn.within (label->getBounds().toFloat());
            EXPECT_EQ (text.text(), DrawnText::withoutSpaces (label->getText()));
            EXPECT_TRUE (text.isWhole()) << label->getText();
            EXPECT_FALSE (text.isSqueezed()) << label->getText();
            EXPECT_FLOAT_EQ (text.smallestHeight(), 24.0f) << label->getText();
            // Measured from the right end of the drawn glyphs, not from the label's bounds: at
            // least 4 pixels must stay free before the control.
            EXPECT_LE (text.ink().getRight() + 4.0f, (float) control->getX()) << label->getText();
        }
    }
}

namespace
{
// The shell without its tick (as before the host prepares the processor, when the
// tick does nothing), on a module's page, for each kind of step undone and redone
// from the panel.
struct PanelHistoryTest : SettingsPanelTest, ::testing::WithParamInterface<int>
{
    struct Case
    {
        // Becomes the end of the test's name, so it has to be unique in the table and made of
        // letters, digits or underscores.
        const char* name;
        ModuleTypes::SequencerType type;
        // The undo step's exact name. The test waits for it after the edit, so a wrong one shows
        // as a wait that runs out.
        const char* step;
        // As the user makes it, on the page's editor or elsewhere.
        std::function<void (LumivaneAudioProcessor&, HomePage&)> edit;
    };

    template <typename Editor>
    static Editor& editorOfClass (HomePage& home)
    {
        // The lock covers the lookup alone. The reference is for use at once: loading a preset
        // rebuilds the editors, and one kept from before would then dangle. An editor of another
        // class makes the cast throw.
        const juce::ScopedLock lock (home.sequencersLock);
        return dynamic_cast<Editor&> (*home.sequencers[0]);
    }

    // Built at the first call and kept, as both the tests and the function that names them read
    // it. Each test finds its case by its position here.
    static const std::vector<Case>& cases()
    {
        static const std::vector<Case> table {
            { "StepPitch", ModuleTypes::stepType, "Step pitch #1", [] (LumivaneAudioProcessor&, HomePage& home)
              { editorOfClass<PitchStepSequencerComponent> (home).pitchSliders[0].setValue (5.0, juce::sendNotificationSync); } },
            { "TimingMode", ModuleTypes::timingType, "Timing mode", [] (LumivaneAudioProcessor&, HomePage& home)
              { editorOfClass<TimingSequencerComponent> (home).modeComboBox.setSelectedId (TimingMidiModule::custom, juce::sendNotificationSync); } },
            { "PresetLoad", ModuleTypes::stepType, "preset load", [] (LumivaneAudioProcessor& p, HomePage&)
              {
                  // One whose first module is of another type.
                  for (const auto& preset : p.presets.getStockPresets())
                  {
                      const auto chain = juce::parseXML (preset.chainXml);
                      const auto* first = chain != nullptr ? chain->getChildByName ("MODULE") : nullptr;

                      // The first module must change its type, so that the load replaces the
                      // page's editor instead of just giving it new values. If no stock preset
                      // qualifies nothing is loaded, and the test fails while waiting for the
                      // step.
                      if (first != nullptr && first->getIntAttribute ("value") != ModuleTypes::stepType)
                      {
                          p.loadPreset (preset.name, preset.chainXml, std::nullopt);
                          return;
                      }
                  }
              } },
        };
        return table;
    }

    // The page's own picture, brought up to date as the shell's next paint does (the
    // talus behind it is drawn anew, from new seeds, when the editors are rebuilt).
    static juce::Image page (ResizableComponent& shell)
    {
        auto* layer = dynamic_cast<PageLayer*> (shell.homePage.getCachedComponentImage());
        // Copied because images share their pixels: without the copy, a later render could change
        // the picture kept for comparison. Without a page layer the result is an empty image,
        // which the test's check for a visible edit turns into a failure.
        return layer != nullptr ? layer->render (1.0f).createCopy() : juce::Image();
    }

    // Goes by the first picture's size, so both should come from the same shell. Two empty
    // pictures count as equal.
    static int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        auto count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) == b.getPixelAt (x, y) ? 0 : 1;

        return count;
    }

    // Opens the panel with the gear, clicks the button and closes the panel on its
    // dimmed band.
    static void clickInPanel (OnDesktop& desktop, ResizableComponent& shell, juce::Button& button)
    {
        auto& home = shell.homePage;
        desktop.click (centreOf (shell, home.settingsButton));
        // A failed assertion leaves this function but not the test that called it, which then goes
        // on to its own checks.
        ASSERT_TRUE (home.overflowMenu.isVisible());
        desktop.click (showAndLocate (home.overflowMenu, shell, button));
        desktop.click ({ 100, 300 });
        // Takes the pointer off the shell, so that no hover effect gets into the picture taken
        // next.
        desktop.leave();
        ASSERT_FALSE (home.overflowMenu.isVisible());
    }
};
} // namespace

TEST_P (PanelHistoryTest, ThePageShowsWhatAnUndoOrRedoFromThePanelLeft)
{
    const auto& c = cases()[(size_t) GetParam()];
    const auto shell = makeMidiPage (c.type);
    auto& list = shell->homePage.overflowMenu.settingsList;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The pointer away from the window: no value shows on hover.
    desktop.pointAt ({ 900, 700 });
    const auto before = page (*shell);

    // The edit, shown as its control or the tick shows it.
    c.edit (processor, shell->homePage);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.getUndoState().undoName == c.step; }, 2000));
    // Does by hand what the tick would do, as this shell runs without one: edits made outside the
    // page's controls show after this.
    shell->homePage.refreshFromModel();
    const auto edited = page (*shell);
    // The edit has to be visible. If the two pictures were the same, the comparisons after undo
    // and redo would pass without showing anything.
    ASSERT_GT (differingPixels (before, edited), 0);

    clickInPanel (desktop, *shell, list.undoButton);
    EXPECT_EQ (processor.getUndoState().redoName, c.step);
    // Compared to the last pixel, with no refresh by hand in between: the click in the panel must
    // itself have brought the page up to date, editors included.
    EXPECT_EQ (differingPixels (before, page (*shell)), 0);

    clickInPanel (desktop, *shell, list.redoButton);
    EXPECT_EQ (processor.getUndoState().undoName, c.step);
    EXPECT_EQ (differingPixels (edited, page (*shell)), 0);
}

// The range leaves out its end, so it gives 0, 1 and 2, one for each case in the table. A case
// added there is not run until this end is raised, and an end beyond the table would index past
// it.
INSTANTIATE_TEST_SUITE_P (Pages, PanelHistoryTest, ::testing::Range (0, 3),
                          [] (const auto& test) { return std::string (PanelHistoryTest::cases()[(size_t) test.param].name); });
