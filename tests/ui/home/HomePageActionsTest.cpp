/*
 * Checks that an action on the home page reaches the module chain, the undo history and the
 * playback state, and that the page then shows the result. The usual path is to build a shell,
 * clear the history so that building it leaves no steps behind, work a control and compare. The
 * block() helper plays the audio side's part and refreshFromModel() that of an interface tick, so
 * a test decides when a waiting change is applied and when the page learns of it. That order
 * matters for inserts and recording, which take effect only in a block.
 */
#include "plugin/PluginIds.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/editors/RhythmSequencerComponent.h"

#include <gtest/gtest.h>

// The home page's chain edits, transport and record buttons, and the sheets it
// opens, driven through the buttons and the picker's stored callbacks.
namespace
{
struct HomePageActionsTest : HomeFixture
{
    juce::UndoManager& undo() { return processor.undoManager; }
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Processes one stereo block of 512 samples on the calling thread. A waiting insert or an
    // armed recording is applied in here, so tests call it between the action and the check. The
    // MIDI it yields is dropped; a test that needs the notes runs its own loop.
    void block()
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    // A click as the framework delivers it, from the message loop.
    static void click (juce::Button& button)
    {
        // triggerClick() only posts a message, so this listener notes the arrival while the loop
        // below dispatches, for 1000 ms at the longest. A disabled button never reports the click,
        // and the helper then returns without failing, which leaves it to the caller's checks to
        // notice. The listener lives on the stack and must be removed before the function returns.
        struct Watch : juce::Button::Listener
        {
            void buttonClicked (juce::Button*) override { clicked = true; }
            bool clicked = false;
        } watch;

        button.addListener (&watch);
        button.triggerClick();
        OnDesktop::runDispatchLoopUntil ([&] { return watch.clicked; }, 1000);
        button.removeListener (&watch);
    }

    // The play switch as the parameter holds it: 1 while playing, 0 when paused or stopped.
    float playParameter() { return processor.parameters.getRawParameterValue (externalPlayParameterId)->load(); }

    juce::String typeOf (HomePage& home, int index)
    {
        // The type of the chain module the slot's editor was built for.
        if (sequencerAt (home, index) == nullptr)
            return "none";

        // Looks the slot's module up by pointer, not by index. An editor still tied to a module
        // that has left the chain therefore gives "none" instead of the type that now stands at
        // its index.
        for (int i = 0; i < chain().getNumModules(); ++i)
            if (chain().getModule (i) == home.editorModules[index])
                return juce::String ((int) chain().getModuleType (i));

        return "none";
    }

    static void expectButtons (const HomePage& home, bool play, bool pause, bool stop)
    {
        EXPECT_EQ (home.playButton.isEnabled(), play);
        EXPECT_EQ (home.pauseButton.isEnabled(), pause);
        EXPECT_EQ (home.stopButton.isEnabled(), stop);
    }
};
} // namespace

TEST_F (HomePageActionsTest, AppendingShowsTheNewLastModuleAndCancelAddsNothing)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    undo().clearUndoHistory();

    // The history was cleared just above, so a single step left by the cancelled picker would make
    // canUndo() true.
    click (home.addSequencerButton);
    ASSERT_TRUE (home.sequencerSelectComponent.isVisible());
    EXPECT_EQ (home.sequencerSelectComponent.secondaryButton.getButtonText(), "Cancel");
    click (home.sequencerSelectComponent.secondaryButton);
    EXPECT_FALSE (home.sequencerSelectComponent.isVisible());
    EXPECT_EQ (chain().getNumModules(), 1);
    EXPECT_FALSE (undo().canUndo());

    click (home.addSequencerButton);
    // Calls what a picked row would call. The append is in the chain and on the page right away:
    // neither block() nor a refresh comes between this and the checks, unlike the insert in the
    // next test.
    home.sequencerSelectComponent.select (ModuleTypes::morphType);
    EXPECT_EQ (chain().getNumModules(), 2);
    EXPECT_EQ (undo().getUndoDescription(), "add module");
    EXPECT_EQ (home.currentSequencerIndex, 1);
    EXPECT_EQ (typeOf (home, 1), juce::String ((int) ModuleTypes::morphType));
    EXPECT_TRUE (home.sequencers[1]->isVisible());
    EXPECT_FALSE (home.sequencers[0]->isVisible());
}

TEST_F (HomePageActionsTest, AnInsertWaitsForTheBlockAndOneTickThenShowsTheNewModule)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    home.navigateToSequencer (0);
    undo().clearUndoHistory();

    // The choice only queues the insert. The refresh that follows comes too early on purpose:
    // until a block has run, the chain and the page must both still hold two modules, with the
    // step module first.
    click (home.insertBeforeButton);
    home.sequencerSelectComponent.select (ModuleTypes::weightType);
    home.refreshFromModel();
    EXPECT_EQ (chain().getNumModules(), 2);
    EXPECT_EQ (home.sequencers.size(), 2);
    EXPECT_EQ (typeOf (home, 0), juce::String ((int) ModuleTypes::stepType));

    // The block changes the chain and the refresh after it rebuilds the slots. Step, beat becomes
    // weight, step, beat, so index 0 stays current but now means the new module.
    block();
    EXPECT_EQ (chain().getNumModules(), 3);
    home.refreshFromModel();
    EXPECT_EQ (home.sequencers.size(), 3);
    EXPECT_EQ (home.currentSequencerIndex, 0);
    EXPECT_EQ (typeOf (home, 0), juce::String ((int) ModuleTypes::weightType));
    EXPECT_EQ (typeOf (home, 1), juce::String ((int) ModuleTypes::stepType));
    EXPECT_TRUE (home.sequencers[0]->isVisible());
    EXPECT_EQ (undo().getUndoDescription(), "module insert");
}

TEST_F (HomePageActionsTest, DeletingShowsTheModuleBeforeIt)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType, ModuleTypes::weightType,
                                       ModuleTypes::sumType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    home.navigateToSequencer (2);
    undo().clearUndoHistory();

    // Index 2 holds the weight module. Step, morph, weight, sum, beat becomes step, morph, sum,
    // beat: the sum module moves down to index 2 and the page goes to index 1, the morph module.
    click (home.changeSequencerButton);
    // The picker is a member of the page and not of a slot, so this reference stays good when the
    // deletion rebuilds the slots, and it serves the second deletion too.
    auto& picker = home.sequencerSelectComponent;
    ASSERT_TRUE (picker.secondaryButton.isVisible());
    EXPECT_EQ (picker.secondaryButton.getButtonText(), "Delete this sequencer");
    click (picker.secondaryButton);

    EXPECT_EQ (chain().getNumModules(), 4);
    EXPECT_EQ (chain().getModuleType (2), ModuleTypes::sumType);
    EXPECT_EQ (undo().getUndoDescription(), "delete module");
    EXPECT_EQ (home.sequencers.size(), 4);
    EXPECT_EQ (home.currentSequencerIndex, 1);
    EXPECT_EQ (typeOf (home, 1), juce::String ((int) ModuleTypes::morphType));
    EXPECT_EQ (typeOf (home, 2), juce::String ((int) ModuleTypes::sumType));

    // The first module's deletion shows the new first one.
    home.navigateToSequencer (0);
    // Step, morph, sum, beat becomes morph, sum, beat. There is no index before 0 to go to, so 0
    // stays current.
    click (home.changeSequencerButton);
    click (picker.secondaryButton);
    EXPECT_EQ (home.currentSequencerIndex, 0);
    EXPECT_EQ (typeOf (home, 0), juce::String ((int) ModuleTypes::morphType));
}

TEST_F (HomePageActionsTest, TheOwnTypeAndCancelRecordNothing)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    undo().clearUndoHistory();

    click (home.changeSequencerButton);
    home.sequencerSelectComponent.select (ModuleTypes::stepType);
    click (home.insertAfterButton);
    click (home.sequencerSelectComponent.secondaryButton);
    // A queued edit would show only after a block and a tick, so both run before the test
    // concludes that nothing was changed.
    block();
    home.refreshFromModel();

    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (chain().getNumModules(), 2);
    EXPECT_EQ (chain().getModuleType (0), ModuleTypes::stepType);
}

TEST_F (HomePageActionsTest, ASiblingsModuleIsRetypedAtOnceWithItsEditor)
{
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& home = shell->homePage;
    undo().clearUndoHistory();

    // The second pass starts from the type the first one set, so the editor has to follow two
    // changes in a row.
    for (auto type : { ModuleTypes::shiftType, ModuleTypes::midiType })
    {
        click (home.changeSequencerButton);
        // For a sibling the picker leaves its chain form: chainMode is off, and the button that
        // otherwise reads Cancel or Delete is hidden.
        EXPECT_FALSE (home.sequencerSelectComponent.sequencerList.chainMode);
        EXPECT_FALSE (home.sequencerSelectComponent.secondaryButton.isVisible());
        home.sequencerSelectComponent.select (type);

        // No block runs for a sibling, and no tick has run yet.
        EXPECT_EQ (chain().getModuleType (0), type);
        EXPECT_EQ (typeOf (home, 0), juce::String ((int) type));
        // typeOf() accepts a match anywhere in the chain; this ties the editor to the module at
        // index 0.
        EXPECT_EQ (home.editorModules[0], chain().getModule (0));
        EXPECT_EQ (undo().getUndoDescription(), "change module type");
    }

    // The tick that follows rebuilds the slot again, on the same module.
    home.refreshFromModel();
    EXPECT_EQ (home.editorModules[0], chain().getModule (0));
}

TEST_F (HomePageActionsTest, TheChainResetAndItsBarCount)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& rocker = home.sequenceLengthRocker;
    // Setting 4 bars and then a free length leaves the reset off but the count remembered, which
    // is why switching it on below brings back 4. Both calls go round the page, so
    // connectedToMidi() follows to bring its controls up to date.
    chain().setSequenceLengthBars (4);
    chain().setSequenceLengthFree();
    home.connectedToMidi();
    undo().clearUndoHistory();
    ASSERT_EQ (home.sequenceResetButton.getButtonText(), "Off");
    ASSERT_FALSE (rocker.getPlusButton().isEnabled());

    click (home.sequenceResetButton);
    EXPECT_EQ (home.sequenceResetButton.getButtonText(), "On");
    EXPECT_EQ (undo().getUndoDescription(), "turn on reset");
    EXPECT_EQ (chain().getPlaybackInfo().sequenceLengthBars, 4);
    EXPECT_EQ (rocker.getValueLabel().getText(), "4 bars");
    EXPECT_TRUE (rocker.getMinusButton().isEnabled());
    EXPECT_TRUE (rocker.getPlusButton().isEnabled());

    // Each step is one "turn on reset" step, clamped to 1..32.
    struct Step
    {
        // The count set beforehand, the step the rocker reports and the count expected after it.
        // From 2, a step of -1 gives 1 and the singular "1 bar"; from 1 the same step stays at 1,
        // and from 32 a step of +1 stays at 32.
        int from, step, to;
        const char* text;
    };

    for (const auto& s : { Step { 4, 1, 5, "5 bars" }, Step { 2, -1, 1, "1 bar" }, Step { 1, -1, 1, "1 bar" }, Step { 32, 1, 32, "32 bars" } })
    {
        chain().setSequenceLengthBars (s.from);
        // Cleared after the starting count is set, so that the description checked below can only
        // come from the rocker's step.
        undo().clearUndoHistory();
        // Called directly because the clamped cases can't be clicked: minus is disabled at 1 and
        // plus at 32. The starting count also went round the page, so updateState() has to run
        // before the label and buttons are read.
        rocker.onChange (s.step);
        rocker.updateState();
        EXPECT_EQ (chain().getPlaybackInfo().sequenceLengthBars, s.to) << s.from << " " << s.step;
        EXPECT_EQ (rocker.getValueLabel().getText(), s.text);

        // A clamped step writes the same count again, which the history ignores.
        EXPECT_EQ (undo().getUndoDescription(), s.to != s.from ? "turn on reset" : "");
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), s.to >= 2);
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), s.to < 32);
    }

    click (home.sequenceResetButton);
    EXPECT_EQ (home.sequenceResetButton.getButtonText(), "Off");
    EXPECT_EQ (undo().getUndoDescription(), "turn off reset");
    // Type 1 is the free length that switching the reset off goes back to.
    EXPECT_EQ (chain().getPlaybackInfo().sequenceLengthType, 1);
    EXPECT_FALSE (rocker.getMinusButton().isEnabled());
}

TEST_F (HomePageActionsTest, AStateRestoredWithTheResetOnShowsOnWithinATick)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;

    // The state is saved with the reset on at 6 bars and the live chain is then set free. The page
    // is first seen to read Off, so the On and the 6 bars checked at the end can only come from
    // the restored state.
    chain().setSequenceLengthBars (6);
    juce::XmlElement saved ("STATE");
    chain().writeToXml (&saved);
    chain().setSequenceLengthFree();
    home.refreshFromModel();
    ASSERT_EQ (home.sequenceResetButton.getButtonText(), "Off");

    chain().readFromXml (&saved, false);
    // One tick by hand is all the page gets to catch up.
    shell->timerCallback();
    EXPECT_EQ (home.sequenceResetButton.getButtonText(), "On");
    EXPECT_EQ (home.sequenceLengthRocker.getValueLabel().getText(), "6 bars");
    EXPECT_TRUE (home.sequenceLengthRocker.getMinusButton().isEnabled());
}

TEST_F (HomePageActionsTest, PlayPauseAndStopSetTheButtonsAndThePlaySwitchWithoutAStartRequest)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;

    struct Case
    {
        StandardImageButton* button;
        int status;
        bool play, pause, stop;
        float parameter;
    };

    // The order matters: each row starts from the state the row before it left and clicks a button
    // which that row expects to be enabled. Status 0 is playing, 1 paused and 2 stopped, and the
    // parameter is 1 for status 0 alone.
    const Case cases[] = { { &home.playButton, 0, false, true, true, 1.0f },
                           { &home.pauseButton, 1, true, false, true, 0.0f },
                           { &home.playButton, 0, false, true, true, 1.0f },
                           { &home.stopButton, 2, true, false, false, 0.0f } };

    for (const auto& c : cases)
    {
        click (*c.button);
        EXPECT_EQ (processor.playbackStatus.load(), c.status);
        EXPECT_EQ (chain().isPlaying(), c.status == 0);
        expectButtons (home, c.play, c.pause, c.stop);
        EXPECT_EQ (playParameter(), c.parameter);
        // The click moves the play switch itself. That change must not also be left waiting as a
        // request to start.
        EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);
    }

    // Before a destination the buttons do nothing.
    home.clientType = UiCommon::notConnected;
    // Enabled explicitly, because a disabled button would swallow the click and the check would
    // pass without reaching the page's handler. The status expected afterwards is the 2 that the
    // last case left.
    home.playButton.setEnabled (true);
    click (home.playButton);
    EXPECT_EQ (processor.playbackStatus.load(), 2);
}

// A preset loaded while the chain plays starts stopped: the buttons, the play switch
// and the chain say so at the next tick, and one press of play plays the preset.
TEST_F (HomePageActionsTest, APresetLoadedWhilePlayingShowsTheChainStoppedAndOnePressPlaysIt)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& presets = home.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // Clicks at the component's centre, converted to the shell's coordinates, instead of
    // triggering the button directly.
    const auto clickOn = [&] (juce::Component& c) { desktop.click (shell->getLocalArea (&c, c.getLocalBounds()).getCentre()); };

    // No tick between the press and the load: the buttons tell the truth whatever
    // the tick saw last.
    clickOn (home.playButton);
    block();
    ASSERT_TRUE (chain().isPlaying());
    expectButtons (home, false, true, true);

    presets.open (UiCommon::midiOutput);

    // Finds the row by the start of its text. A missing row isn't reported here; the module type
    // checked after loading would show it.
    for (auto* row : presets.stockList.rows)
        if (row->getButtonText().startsWith ("Basic Morph"))
            clickOn (*row);

    clickOn (presets.loadButton);
    ASSERT_EQ (chain().getModuleType (0), ModuleTypes::morphType);
    // The block lets the audio side meet the loaded preset, and the tick after it brings the page
    // in line. Only then are the chain, the status, the parameter and the buttons compared.
    block();
    home.refreshFromModel();
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), 2);
    EXPECT_EQ (playParameter(), 0.0f);
    expectButtons (home, true, false, false);

    // One press: the chain plays the preset's notes.
    clickOn (home.playButton);
    EXPECT_TRUE (chain().isPlaying());
    expectButtons (home, false, true, true);
    auto notes = 0;

    // Stops at the first block with a note-on. The bound of 400 blocks, or 204800 samples, keeps a
    // silent chain from looping forever and lets the check below fail instead. block() can't be
    // used, as it drops the MIDI.
    for (int i = 0; i < 400 && notes == 0; ++i)
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
            notes += metadata.getMessage().isNoteOn() ? 1 : 0;
    }

    EXPECT_GT (notes, 0);
    // A further tick must not bring back the stopped state that the preset left.
    home.refreshFromModel();
    expectButtons (home, false, true, true);
}

TEST_F (HomePageActionsTest, RecordStopsTheChainThenTheDotTurnsRedAndBackToCream)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::morphType });
    auto& home = shell->homePage;
    ASSERT_TRUE (home.recordButton.isVisible());
    click (home.playButton);
    ASSERT_TRUE (chain().isPlaying());

    // The dot as drawn with the button up (a click flashes it down for a moment).
    const auto dot = [&home] {
        // The snapshot covers the whole page, so the probe at 138, 18 is in page coordinates.
        home.recordButton.setState (juce::Button::buttonNormal);
        return home.createComponentSnapshot (home.getLocalBounds(), true, 1.0f).getPixelAt (138, 18);
    };
    const juce::Colour red (0xff7d3135), cream (0xfffdfce8);
    EXPECT_TRUE (Pixels::near (dot(), cream)) << Pixels::describe (dot());

    // Recording starts in two stages. The click stops the chain and sets recordArmed; the next
    // block turns that into recording, and the dot is read as red after the tick that follows.
    click (home.recordButton);
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), 2);
    expectButtons (home, true, false, false);
    EXPECT_TRUE (chain().recordArmed.load());

    // A second click while the request waits changes nothing.
    click (home.recordButton);
    EXPECT_TRUE (chain().recordArmed.load());

    block();
    home.refreshFromModel();
    ASSERT_TRUE (chain().recording.load());
    EXPECT_TRUE (Pixels::near (dot(), red)) << Pixels::describe (dot());

    // Ending the recording needs no block: the flag is already off when the click returns.
    click (home.recordButton);
    EXPECT_FALSE (chain().recording.load());
    home.refreshFromModel();
    EXPECT_TRUE (Pixels::near (dot(), cream)) << Pixels::describe (dot());

    // Any other module: the button is hidden and the action does nothing.
    home.navigateToSequencer (1);
    EXPECT_FALSE (home.recordButton.isVisible());
    // Called directly, since hiding the button doesn't show that the action itself checks which
    // module is current.
    home.recordClicked();
    EXPECT_FALSE (chain().recordArmed.load());
}

TEST_F (HomePageActionsTest, ADisabledTransportIconIsDrawnAtSevenTenthsAndStaysDisabled)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    click (home.stopButton);
    ASSERT_FALSE (home.pauseButton.isEnabled());

    // Takes the highest alpha of any pixel, which lets two icons of different shapes be compared:
    // each only needs one spot drawn at its full strength.
    const auto strongestAlpha = [] (juce::Component& c) {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        auto alpha = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());

        return alpha;
    };

    const auto enabled = strongestAlpha (home.playButton);
    const auto disabled = strongestAlpha (home.pauseButton);
    // Makes sure the play icon is close to opaque, so that the ratio means something and there is
    // no division by zero. With 255 for the enabled icon, the disabled one may lie between 171 and
    // 186.
    ASSERT_GT (enabled, 200);
    EXPECT_NEAR ((double) disabled / enabled, 0.7, 0.03);
    EXPECT_FALSE (home.pauseButton.isEnabled());
    EXPECT_FALSE (home.stopButton.isEnabled());
}

TEST_F (HomePageActionsTest, TheSettingsPanelNamesTheDestinationAndShowsTheMidiRowsOnlyForMidiOutput)
{
    struct Case
    {
        bool midi;
        const char* text;
    };

    for (const auto& c : { Case { true, "Disconnect from MIDI output" }, Case { false, "Disconnect from Saltmere" } })
    {
        // Each pass builds a shell of its own, so the second destination doesn't inherit an open
        // panel from the first.
        const auto shell = c.midi ? makeMidiHome ({ ModuleTypes::stepType }) : makeSiblingHome (ModuleTypes::stepType);
        auto& home = shell->homePage;
        click (home.settingsButton);

        auto& menu = home.overflowMenu;
        EXPECT_TRUE (menu.isVisible());
        EXPECT_EQ (menu.disconnectButton.getButtonText(), c.text);
        EXPECT_EQ (menu.settingsList.clientType, home.clientType);
        EXPECT_EQ (menu.settingsList.exportLabel.isVisible(), c.midi);
        EXPECT_EQ (menu.settingsList.channelRoller.isVisible(), c.midi);
        EXPECT_TRUE ((bool) menu.onDisconnect);
    }
}

TEST_F (HomePageActionsTest, ClosingTheProgressionSheetSendsTheModuleToTheLinkedSiblingOnly)
{
    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 11);
    ASSERT_TRUE (link (sibling, 11));
    processor.connectedToClient (destinationSaltmere);
    // Waits until the messages of connecting have come in before counting, so that a late one
    // isn't taken for the message sent on closing.
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));
    const auto before = sibling.countLines ("message 0 ");

    const auto shell = makeStillShell();
    auto& home = shell->homePage;
    ASSERT_EQ (home.clientType, UiCommon::saltmere);
    home.openSequencerPage (0);
    click (home.progressionButton);
    auto& sheet = home.progressionComponent;
    ASSERT_TRUE (sheet.isVisible());
    EXPECT_TRUE (sheet.isOpen);
    EXPECT_EQ (sheet.moduleIndex, 0);
    EXPECT_EQ (sheet.clientType, UiCommon::saltmere);
    EXPECT_EQ (sheet.anchorBounds, home.progressionButton.getBounds());
    // Closes the sheet by hand: it is hidden first, and then the callback that tells the page of
    // the change is run.
    sheet.setVisible (false);
    sheet.onChange();

    ASSERT_TRUE (sibling.waitForLines ("message 0 ", before + 1));
    const auto all = sibling.messages();
    EXPECT_TRUE (all[all.size() - 1].startsWith ("message 0 address=0 type=" + juce::String ((int) chain().getModuleType (0))));

    // Set up for MIDI output, the page sends nothing on closing, link or not: the
    // messages below arrive in order, and no instruction is among them.
    home.clientType = UiCommon::midiOutput;
    // The destination is changed for this one call only and then put back, so that the transport
    // clicks below go to the sibling again.
    home.progressionSheetChanged();
    home.clientType = UiCommon::saltmere;

    // The transport reaches the sibling as statuses 0, 1 and 2.
    const auto statuses = sibling.countLines ("message 7 ");
    // Pause, play and stop should give 1, 0 and 2 in that order. The last three statuses are
    // compared, since connecting may have sent some before.
    click (home.pauseButton);
    click (home.playButton);
    click (home.stopButton);
    ASSERT_TRUE (sibling.waitForLines ("message 7 ", statuses + 3));
    const auto messages = sibling.messages();
    juce::StringArray sent;

    for (const auto& m : messages)
        if (m.startsWith ("message 7 "))
            sent.add (m);

    EXPECT_EQ (sent[sent.size() - 3], "message 7 status=1");
    EXPECT_EQ (sent[sent.size() - 2], "message 7 status=0");
    EXPECT_EQ (sent[sent.size() - 1], "message 7 status=2");
    EXPECT_EQ (sibling.countLines ("message 0 "), before + 1);
}

TEST_F (HomePageActionsTest, TheLooperSheetsOpenAboveTheLooperSettingsCaption)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    auto& home = shell->homePage;
    chain().setActiveLooperCount (7);
    click (home.reverseButton);

    auto& reverse = home.reverseComponent;
    ASSERT_TRUE (reverse.isVisible());
    EXPECT_EQ (reverse.anchorBounds, home.looperSettingsLabel.getBounds());
    EXPECT_EQ (reverse.looperCount, 7);
    EXPECT_EQ (reverse.panelBounds.getWidth(), 392.0f);
    EXPECT_EQ (reverse.panelBounds.getHeight(), 338.0f);
    // With the caption's top at 358, as in the call below, a panel 338 high that ends 16 above it
    // would start at 4, so the top is held at 32 instead. Three rows fit: their panel is 154 high
    // and runs from 188 to 342, which is 16 above the caption. Its right edge, 360 + 392 = 752,
    // keeps 32 from the page's width of 784.
    EXPECT_EQ (reverse.panelBounds.getY(), 32.0f); // seven rows start at the top
    EXPECT_LE (reverse.panelBounds.getRight(), (float) (home.getWidth() - 32));

    // The base layout's caption with three loopers.
    EXPECT_EQ (ReverseComponent::panelFor ({ 522, 358, 229, 20 }, 3, 784), juce::Rectangle<float> (360.0f, 188.0f, 392.0f, 154.0f));

    // Set in the chain before the sheet opens, as the knob has to show the chain's value on
    // opening.
    chain().setSlideTimeFromEditor (0.75);
    click (home.glideButton);
    auto& glide = home.slewComponent;
    ASSERT_TRUE (glide.isVisible());
    EXPECT_EQ (glide.panelBounds.getWidth(), 144.0f);
    EXPECT_EQ (glide.panelBounds.getHeight(), 172.0f);
    EXPECT_EQ (glide.panelBounds.getBottom(), (float) (home.looperSettingsLabel.getY() - 16));
    EXPECT_DOUBLE_EQ (glide.glideKnob.getValue(), 0.75);
}

TEST_F (HomePageActionsTest, ClosingTheModuleTypeSheetOnATransposingModuleClosesItsLanes)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    chain().getModule (1)->setModuleType (MidiModule::generate, true, true);
    home.navigateToSequencer (1);
    home.openSequencerPage (1);
    // Opens a custom lane first; without one the checks on closing would have nothing to show.
    home.stepCustomModLane();
    ASSERT_TRUE (home.customModLaneLabel.isVisible());

    click (home.moduleTypeButton);
    auto& sheet = home.moduleTypeComponent;
    ASSERT_TRUE (sheet.isVisible());
    EXPECT_EQ (sheet.moduleIndex, 1);
    EXPECT_EQ (sheet.editor.getComponent(), home.sequencers[1]);
    EXPECT_TRUE (sheet.hasBeenOpened);

    // In the generate role the lanes stay.
    sheet.onSheetChange();
    EXPECT_TRUE (home.customModLaneLabel.isVisible());

    // The role is changed on the module itself, so closing the sheet is what makes the page react.
    // The editor goes back to its steps lane and the button to its default text.
    chain().getModule (1)->setModuleType (MidiModule::modify, true, true);
    click (home.moduleTypeButton);
    sheet.onSheetChange();
    EXPECT_FALSE (home.customModLaneLabel.isVisible());
    EXPECT_EQ (editorOfClass<RhythmSequencerComponent> (home, 1).lane, RhythmSequencerComponent::Lane::steps);
    EXPECT_EQ (home.customModLaneButton.getButtonText(), home.sequencers[1]->getDefaultCustomModLaneButtonText());

    // A rebuild deletes the editor the sheet was opened for: the sheet forgets it.
    click (home.moduleTypeButton);
    // The sheet's link to the editor is one that turns null once the component is deleted, so the
    // sheet is not left with a dangling pointer.
    home.rebuildSequencer (1, true);
    EXPECT_EQ (sheet.editor.getComponent(), nullptr);
}
