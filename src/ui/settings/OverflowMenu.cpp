/*
 * Builds a settings panel that covers part of the window: a title, a scrolling list of controls
 * and a disconnect button. open() hands the client type and module index to the list, has it read
 * the current settings, lays everything out and then shows the panel. The playback settings live
 * in the sequencer manager; a control writes its change there, and refreshSyncingSettings() reads
 * them back to set texts, colours and row visibility. Row visibility in turn decides the layout,
 * so visibility must be set before resized(), and the list's resized() must run before
 * relayoutList() uses its contentHeight. While the list is on screen, each paint schedules a check
 * of the undo history, outside changes to the settings and the playing state.
 */
#include "ui/settings/OverflowMenu.h"

#include "common/VireonCommon.h"
#include "plugin/DocumentOpener.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/sheets/ParametersComponent.h"
#include "ui/settings/ExternalFileDrag.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/sheets/PresetsComponent.h"
#include "ui/toolkit/TextIfChanged.h"

namespace
{
// JUCE 7.0.5 builds its X11 dragging hand from a GIF, and its GIF decoder reads
// before its buffer on the first block; the move cursor says the same there.
#if JUCE_LINUX || JUCE_BSD
constexpr auto dragOutHoverCursor = juce::MouseCursor::UpDownLeftRightResizeCursor;
#else
constexpr auto dragOutHoverCursor = juce::MouseCursor::DraggingHandCursor;
#endif

// Shared by the three roller looks below, which differ in the text they make from the value. The
// text stays on one line and is squeezed when it is too wide.
void drawPanelRollerText (juce::Graphics& g, const RollerKnobLookAndFeel& look, const juce::String& text, int x, int y,
                     int width, int height)
{
    g.setColour (look.palette.colour4);
    g.setFont (look.metrics.tinyFont);
    g.drawFittedText (text, x, y, width, height, juce::Justification::centred, 1);
}

void setPanelFont (juce::Label& label, const juce::Font& font)
{
    if (label.getFont() != font)
        label.setFont (font);
}

// A help text's font: its own height when the label shows the whole text at that
// height, on the lines its box holds; else lowered until it does (never below half
// its height), so that no help ends cut short.
juce::Font fitPanelHelpFont (juce::Font font, const juce::Label& label)
{
    // The box is measured from the label's present bounds and text, so callers set both before
    // asking for a font.
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto text = label.getText();
    const auto height = font.getHeight();
    // Line breaking can drop or move spaces, so the comparison leaves white space out on both
    // sides and looks at the printed characters alone.
    const auto printable = text.removeCharacters (" \t\r\n");

    // Laid out as the label lays it out; cut short, the glyphs end in an ellipsis.
    const auto fits = [&] (const juce::Font& f)
    {
        // The line count is the whole number of font heights that fit, at least one: an inner
        // height of 54 with a font 13 high gives 4 lines. A lower font can thus gain a line as
        // well as narrower glyphs.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (f, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / f.getHeight())),
                              label.getMinimumHorizontalScale());
        // Collects the characters really laid out. When the text was cut, the ellipsis takes the
        // place of the lost ones, so the result differs from the printable text.
        juce::String shown;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace())
                shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

        return shown == printable;
    };

    // Goes down in steps of 0.5: a font 14 high tries 14, 13.5, 13 and so on, and stops at 7 even
    // if the text does not fit there. The font is a copy, so the shared metrics keep their height.
    while (! fits (font) && font.getHeight() > 0.5f * height)
        font.setHeight (juce::jmax (0.5f * height, font.getHeight() - 0.5f));

    return font;
}


// Dark: the page colour with cream text; light: the reverse.
void setPanelButtonLook (juce::TextButton& button, const Colors& colors, bool light)
{
    button.setColour (juce::TextButton::buttonColourId, light ? colors.colour4 : colors.colour0);
    button.setColour (juce::TextButton::textColourOffId, light ? colors.colour0 : colors.colour4);
}

void setPanelButtonColours (juce::TextButton& button, const Colors& colors)
{
    // On and off get the same colours, so the toggle state makes no visible difference on buttons
    // set up here.
    button.setColour (juce::TextButton::buttonColourId, colors.colour0);
    button.setColour (juce::TextButton::buttonOnColourId, colors.colour0);
    button.setColour (juce::TextButton::textColourOffId, colors.colour4);
    button.setColour (juce::TextButton::textColourOnId, colors.colour4);
}
} // namespace

//==============================================================================
OverflowMenu::IgnoreDragSlider::IgnoreDragSlider()
{
    // With the wheel disabled, JUCE passes wheel moves on to the parent, so turning the wheel over
    // a roller scrolls the list instead of changing a setting.
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setPopupDisplayEnabled (false, false, nullptr);
    setScrollWheelEnabled (false);
}

OverflowMenu::IgnoreDragSlider::~IgnoreDragSlider() = default;

// Tells the list that a roller is being held, which turns off drag scrolling in the viewport;
// otherwise the list could move along with the roller. The list is looked up as the direct parent,
// so a roller placed inside another component would skip this step.
void OverflowMenu::IgnoreDragSlider::mouseDown (const juce::MouseEvent& e)
{
    if (auto* list = dynamic_cast<SettingsListComponent*> (getParentComponent()); list != nullptr && list->dragStarted)
        list->dragStarted();

    juce::Slider::mouseDown (e);
}

// Gives drag scrolling back to the viewport before the knob handles the release. It must mirror
// mouseDown(), or the list could no longer be scrolled by dragging after a roller was used.
void OverflowMenu::IgnoreDragSlider::mouseUp (const juce::MouseEvent& e)
{
    if (auto* list = dynamic_cast<SettingsListComponent*> (getParentComponent()); list != nullptr && list->dragEnded)
        list->dragEnded();

    StandardKnob::mouseUp (e);
}

//==============================================================================
juce::String OverflowMenu::MidiRollerKnobLookAndFeel::textFor (float value)
{
    // Values outside 0 to 127 read as "None", which is how the rollers' lowest value, -1, shows an
    // unset note. Names are taken 12 semitones lower: value 60 asks for the name of note 48. The
    // stored note number is not shifted.
    const auto note = (int) value;
    return note < 0 || note > 127 ? juce::String ("None") : VireonCommon::midiNoteToName (note - 12);
}

void OverflowMenu::MidiRollerKnobLookAndFeel::drawKnobContent (juce::Graphics& g, int x, int y, int width, int height, float value)
{
    drawPanelRollerText (g, *this, textFor (value), x, y, width, height);
}

juce::String OverflowMenu::CcRollerKnobLookAndFeel::textFor (float value)
{
    // Controller 0 is a valid choice and reads "CC 0"; the unset state is therefore -1 and not 0.
    const auto controller = (int) value;
    return controller < 0 || controller > 127 ? juce::String ("None") : "CC " + juce::String (controller);
}

void OverflowMenu::CcRollerKnobLookAndFeel::drawKnobContent (juce::Graphics& g, int x, int y, int width, int height, float value)
{
    drawPanelRollerText (g, *this, textFor (value), x, y, width, height);
}

juce::String OverflowMenu::BarsRollerKnobLookAndFeel::textFor (float value)
{
    return juce::String ((int) value) + " bars";
}

void OverflowMenu::BarsRollerKnobLookAndFeel::drawKnobContent (juce::Graphics& g, int x, int y, int width, int height, float value)
{
    drawPanelRollerText (g, *this, textFor (value), x, y, width, height);
}

//==============================================================================
void OverflowMenu::SyncingTabLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The text keeps 4 pixels free on each side, so a tab 164 wide leaves 156 for it. The font is
    // lowered to that width first, and the minimum scale of 1 keeps the letters from being
    // squeezed.
    const auto text = button.getButtonText();
    const auto width = juce::jmax (0, button.getWidth() - 8);
    // Style 2 marks the tab that is not selected and draws its text at about half opacity;
    // refreshSyncingSettings() sets the style.
    g.setColour (palette.colour4.withAlpha ((juce::uint8) (style == 2 ? 0x80 : 0xFF)));
    g.setFont (Dimensions::fitFont (metrics.largeFont, text, (float) width));
    g.drawFittedText (text, 4, 0, width, button.getHeight(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
OverflowMenu::ManualLinkButton::ManualLinkButton (const juce::String& linkText, const juce::String& addressToOpen)
    : juce::HyperlinkButton (linkText, juce::URL()),
      address (addressToOpen)
{
    // The base class gets an empty URL, so JUCE launches nothing by itself on a click. The address
    // is kept in the button and goes through DocumentOpener instead.
    setTooltip ({});
    onClick = [this] { DocumentOpener::get().openAddress (address); };
}

//==============================================================================
OverflowMenu::SettingsListComponent::SettingsListComponent (LumivaneAudioProcessor& p, PitchSequencerManager& chain,
                                                            CommunicationManager& link,
                                                            juce::AudioProcessorValueTreeState& tree,
                                                            PresetsComponent& presets, ParametersComponent& parametersSheet,
                                                            std::function<void()> relayout, std::function<void()> close,
                                                            std::function<void()> started, std::function<void()> ended)
    : processor (p),
      sequencerManager (chain),
      communicationManager (link),
      parameters (tree),
      presetsComponent (presets),
      parametersComponent (parametersSheet),
      manualLink ("Manual", DocumentOpener::makerSite + manualPath),
      videoManualLink ("Video manual", DocumentOpener::makerSite + videoManualPath),
      dragStarted (std::move (started)),
      dragEnded (std::move (ended))
{
    // Half of colour2 laid over colour4 gives an opaque tone between the two, used for the
    // secondary note and the manual links.
    const auto muted = colors.colour4.overlaidWith (colors.colour2.withAlpha ((juce::uint8) 0x80));

    const auto label = [this] (juce::Label& l, const juce::String& text, juce::Justification justification)
    {
        l.setText (text, juce::dontSendNotification);
        l.setJustificationType (justification);
        l.setColour (juce::Label::textColourId, colors.colour4);
    };

    // Help texts may not be squeezed sideways. fitPanelHelpFont() reads this scale from the label,
    // so a text that is too long leads to a lower font instead of narrower letters.
    const auto help = [&label] (juce::Label& l, const juce::String& text)
    {
        label (l, text, juce::Justification::topLeft);
        l.setMinimumHorizontalScale (1.0f);
    };

    // The range comes before the value, since a slider clamps its value to the range it has at
    // that moment. The listener is added last and the value is set silently, so setting up a
    // roller writes nothing to the sequencer manager.
    const auto roller = [this] (IgnoreDragSlider& r, juce::LookAndFeel& look, double low, double high, double value,
                                double doubleClickValue)
    {
        r.setLookAndFeel (&look);
        r.setRange (low, high, 1.0);
        r.setValue (value, juce::dontSendNotification);
        r.setDoubleClickReturnValue (true, doubleClickValue);
        r.addListener (this);
    };

    // Undo and Redo.
    for (auto* b : { &undoButton, &redoButton })
    {
        setPanelButtonColours (*b, colors);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    // The button texts carry the name of the next step, so they are read again as soon as the
    // history has moved, before the owner is told through onHistoryMoved.
    undoButton.onClick = [this]
    {
        processor.undo();
        updateUndoButtons();

        if (onHistoryMoved)
            onHistoryMoved();
    };

    redoButton.onClick = [this]
    {
        processor.redo();
        updateUndoButtons();

        if (onHistoryMoved)
            onHistoryMoved();
    };

    // The two sheets.
    presetsButton.setButtonText ("Presets");
    parametersButton.setButtonText ("Assignable Parameters");

    for (auto* b : { &presetsButton, &parametersButton })
    {
        b->setLookAndFeel (&menuButtonLookAndFeel);
        b->setColour (juce::TextButton::buttonColourId, colors.colour0);
        b->setColour (juce::TextButton::textColourOffId, colors.colour4);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    // The client type is read at the moment of the click, so the sheet gets the one from the
    // latest open(). The sheet opens first, then the menu hides itself through the close callback.
    presetsButton.onClick = [this, close]
    {
        presetsComponent.open (clientType);

        if (close)
            close();
    };

    parametersButton.onClick = [this, close]
    {
        parametersComponent.open (moduleIndex, clientType);

        if (close)
            close();
    };

    // The export row: its drag follows the export itself.
    label (exportLabel, "Export MIDI", juce::Justification::centredLeft);
    addAndMakeVisible (exportLabel);
    dragMidiOutButton.setButtonText ("Drag MIDI out");
    setPanelButtonColours (dragMidiOutButton, colors);
    dragMidiOutButton.setWantsKeyboardFocus (false);
    dragMidiOutButton.setHoverCursor (dragOutHoverCursor);
    // A click is reported on release, too late to begin a drag to another program, so the button's
    // state changes are watched and exportOnPress() picks out the press.
    dragMidiOutButton.onStateChange = [this] { exportOnPress(); };
    addAndMakeVisible (dragMidiOutButton);
    // Length of the export, from 1 to 32 bars with 4 as the start and double-click value. It is
    // read when an export runs; sliderValueChanged() ignores this roller.
    roller (barsRoller, barsRollerLookAndFeel, 1.0, 32.0, 4.0, 4.0);
    addAndMakeVisible (barsRoller);

    // The output channel follows its host parameter by itself, also while hidden.
    label (channelLabel, "MIDI Channel", juce::Justification::centredLeft);
    addAndMakeVisible (channelLabel);
    // Unlike the other rollers, this one skips the helper: its range and value come from the
    // attached parameter, and changes go to the parameter instead of sliderValueChanged().
    channelRoller.setLookAndFeel (&channelRollerLookAndFeel);

    if (parameters.getParameter (midiOutputChannel1ParameterId) != nullptr)
        channelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, midiOutputChannel1ParameterId, channelRoller);

    // The attachment sets a double-click value from the parameter's default, so this line has to
    // follow it for channel 1 to hold.
    channelRoller.setDoubleClickReturnValue (true, 1.0);
    addAndMakeVisible (channelRoller);
    help (channelHelp, "Choose which MIDI channel that generative sequencers should output on. Note: some DAWs expect this "
                       "to always be channel 1.");
    addChildComponent (channelHelp);

    // Syncing options.
    label (syncingLabel, "Syncing options", juce::Justification::centredLeft);
    syncingLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (syncingLabel);

    transportTab.setButtonText ("Transport");
    transportTab.setLookAndFeel (&transportTabLookAndFeel);
    midiMessagesTab.setButtonText ("MIDI Messages");
    midiMessagesTab.setLookAndFeel (&midiMessagesTabLookAndFeel);
    addAndMakeVisible (transportTab);
    addAndMakeVisible (midiMessagesTab);

    // Clicking the tab already selected changes nothing. Otherwise the order matters: the model
    // changes first, the refresh shows the other rows and works out a new contentHeight, and
    // relayout then gives the list that height in the viewport.
    transportTab.onClick = [this, relayout]
    {
        if (! sequencerManager.getPlaybackNoteControl().active)
            return;

        changeNoteControl ([] (auto& control) { control.active = false; });
        refreshSyncingSettings();

        if (relayout)
            relayout();
    };

    midiMessagesTab.onClick = [this, relayout]
    {
        if (sequencerManager.getPlaybackNoteControl().active)
            return;

        changeNoteControl ([] (auto& control) { control.active = true; });
        refreshSyncingSettings();

        if (relayout)
            relayout();
    };

    label (startLabel, "Start note", juce::Justification::centredLeft);
    // The range starts one below the lowest MIDI note so that -1 can mean "no note";
    // double-clicking returns there and clears the setting.
    roller (startRoller, noteRollerLookAndFeel, -1.0, 127.0, -1.0, -1.0);
    label (stopLabel, "Stop note", juce::Justification::centredLeft);
    roller (stopRoller, noteRollerLookAndFeel, -1.0, 127.0, -1.0, -1.0);
    help (noteHelp, "Playback can be started or stopped when Lumivane receives a MIDI note. This note will be omitted from "
                    "sequencer output. Some DAWs may consider this note to be a different octave.");
    label (holdLabel, "Hold", juce::Justification::centredLeft);
    holdButton.setWantsKeyboardFocus (false);
    help (holdHelp, "When Hold is enabled, playback will last as long as the start note is held.");
    label (ccLabel, "CC Control", juce::Justification::centredLeft);
    roller (ccRoller, ccRollerLookAndFeel, -1.0, 127.0, -1.0, -1.0);
    help (ccHelp, "Lumivane can start or stop playback based on the value of this CC number.");
    label (stopBehaviourLabel, "Stop behavior", juce::Justification::centredLeft);
    stopBehaviourButton.setWantsKeyboardFocus (false);

    // Added hidden: refreshSyncingSettings() decides which of these rows show, and the layout
    // follows from their visibility.
    for (auto* c : std::initializer_list<juce::Component*> { &startLabel, &startRoller, &stopLabel, &stopRoller, &noteHelp,
                                                             &holdLabel, &holdButton, &holdHelp, &ccLabel, &ccRoller, &ccHelp,
                                                             &stopBehaviourLabel, &stopBehaviourButton })
        addChildComponent (c);

    // Holding makes the stop note row disappear or come back, which changes the list's height, so
    // the viewport has to be laid out again.
    holdButton.onClick = [this, relayout]
    {
        changeNoteControl ([] (auto& control) { control.latching = ! control.latching; });
        refreshSyncingSettings();

        if (relayout)
            relayout();
    };

    // Only the button's text and colours depend on this choice. The rows stay the same, so no
    // relayout follows.
    stopBehaviourButton.onClick = [this]
    {
        changeNoteControl ([] (auto& control) { control.pauseOnStop = ! control.pauseOnStop; });
        refreshSyncingSettings();
    };

    label (transportLabel, "Transport syncing", juce::Justification::centredLeft);
    transportSyncingButton.setWantsKeyboardFocus (false);
    help (transportHelp, "How the sequencer synchronizes to your DAW's transport.");

    for (auto* c : std::initializer_list<juce::Component*> { &transportLabel, &transportSyncingButton, &transportHelp })
        addChildComponent (c);

    transportSyncingButton.onClick = [this] { cycleTransportSyncing(); };

    // Saved defaults.
    saveButton.setButtonText (saveText);
    clearButton.setButtonText (clearText);

    for (auto* b : { &saveButton, &clearButton })
    {
        setPanelButtonLook (*b, colors, false);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    // The result of saving is shown in the button itself and stays there until the next
    // refreshSyncingSettings() puts the plain text back. The clear button works the same way.
    saveButton.onClick = [this]
    {
        saveButton.setButtonText (processor.saveSyncingDefaults() ? savedText : saveFailedText);
    };

    clearButton.onClick = [this]
    {
        clearButton.setButtonText (processor.clearSyncingDefaults() ? clearedText : clearFailedText);
    };

    help (parameterNote, "Playback can also be controlled or automated by parameter.");
    parameterNote.setColour (juce::Label::textColourId, muted);
    addAndMakeVisible (parameterNote);

    for (auto* manual : { &manualLink, &videoManualLink })
    {
        manual->setColour (juce::HyperlinkButton::textColourId, muted);
        // Whole in its half of the row (164 wide), lowered when too wide.
        manual->setFont (Dimensions::fitFont (dimensions.largeFont, manual->getButtonText(), 162.0f), false,
                         juce::Justification::centred);
        addAndMakeVisible (manual);
    }
}

OverflowMenu::SettingsListComponent::~SettingsListComponent()
{
    // A pending update must not reach a list that is being destroyed. The attachment goes next,
    // while the roller it listens to still exists, and the look-and-feel pointers are cleared last
    // because JUCE components keep plain pointers to them.
    cancelPendingUpdate();
    channelAttachment.reset();

    for (auto* c : std::initializer_list<juce::Component*> { &presetsButton, &parametersButton, &channelRoller, &transportTab,
                                                             &midiMessagesTab, &startRoller, &stopRoller, &ccRoller, &barsRoller })
        c->setLookAndFeel (nullptr);
}

void OverflowMenu::SettingsListComponent::setClientType (UiCommon::ClientType type)
{
    // Changes visibility only. The rows move at the next resized(), so open() calls
    // refreshSyncingSettings() after this. The stored type also decides whether
    // cycleTransportSyncing() sends a message to the client.
    clientType = type;
    const auto midi = type == UiCommon::midiOutput;

    for (auto* c : std::initializer_list<juce::Component*> { &exportLabel, &dragMidiOutButton, &barsRoller, &channelLabel,
                                                             &channelRoller, &channelHelp })
        c->setVisible (midi);
}

OverflowMenu::SettingsListComponent::Layout OverflowMenu::SettingsListComponent::layoutFor (bool midiRows, bool noteControl,
                                                                                              bool latching)
{
    // A row that is left out keeps the initial value from Layout, and resized() places optional
    // rows only when their position is 0 or more. Worked through without MIDI rows and with
    // transport syncing: three buttons reach 144, the tabs sit at 184, the transport row at 232,
    // saving at 328, the note at 424 and the links at 504, for a height of 552.
    Layout l;
    auto y = 0;
    // Gives the row the current position and then moves on by its advance, which includes the gap
    // to the next row. The calls below therefore fix the order on screen.
    const auto next = [&y] (int& row, int advance)
    {
        row = y;
        y += advance;
    };

    next (l.presets, 48);
    next (l.parameters, 48);
    next (l.undo, 48);

    if (midiRows)
    {
        next (l.exportHeading, 40);
        next (l.exportRow, 48);
    }

    next (l.syncingHeading, 40);
    next (l.tabs, 48);

    if (noteControl)
    {
        next (l.startRow, 40);

        // With Hold on, releasing the start note ends playback, so there is no stop note to
        // choose.
        if (! latching)
            next (l.stopRow, 40);

        // Advances that cover help texts must match the boxes in resized(): 96 for the note help
        // plus a gap of 8, and for the hold and CC rows 40 for the control plus 64 for its help.
        next (l.noteHelp, 104);
        next (l.holdRow, 104);
        next (l.ccRow, 104);
        next (l.stopBehaviourRow, 48);
    }
    else
    {
        next (l.transportRow, 40);
        next (l.transportHelp, 56);
    }

    // The save and clear buttons each take a row: side by side their texts would be
    // squeezed below the other buttons' size.
    next (l.saveRow, 48);
    next (l.clearRow, 48);
    // The note's box is 64 high; the other 16 keep the divider, drawn 16 above the next row, clear
    // of its text.
    next (l.parameterNote, 80);

    if (midiRows)
        next (l.channelRow, 48);

    l.links = y;
    // The links are 32 high and 16 stay free below them.
    l.contentHeight = l.links + 32 + 16;
    return l;
}

void OverflowMenu::SettingsListComponent::resized()
{
    // The modes are read back from the visibility flags, which keeps layout and display in step.
    // isVisible() tells a component's own flag, so it works while the whole menu is still hidden.
    // A hidden stop label stands for Hold; without note control it is hidden too, but layoutFor()
    // ignores that argument then.
    const auto layout = layoutFor (exportLabel.isVisible() || channelLabel.isVisible(), startLabel.isVisible(),
                                   ! stopLabel.isVisible());
    const auto x = 32, width = 328, unit = 32;
    // The control column starts at 32 + 164 + 8 = 204 and ends at 204 + 156 = 360, the same right
    // edge as the full-width rows at 32 + 328. Redo also lands on 204, from 32 + 156 + 16.
    const auto column = 164, controlX = x + column + 8, controlWidth = 156;

    const auto twoColumns = [&] (juce::Component& left, juce::Component& right, int y)
    {
        left.setBounds (x, y, column, unit);
        right.setBounds (controlX, y, controlWidth, unit);
    };

    presetsButton.setBounds (x, layout.presets, width, unit);
    parametersButton.setBounds (x, layout.parameters, width, unit);
    undoButton.setBounds (x, layout.undo, controlWidth, unit);
    redoButton.setBounds (undoButton.getRight() + 16, layout.undo, controlWidth, unit);

    if (layout.exportHeading >= 0)
    {
        exportLabel.setBounds (x, layout.exportHeading, width, 44);
        setPanelFont (exportLabel, dimensions.largeFont);
        dragMidiOutButton.setBounds (x, layout.exportRow, controlWidth, unit);
        barsRoller.setBounds (controlX, layout.exportRow, controlWidth, unit);
    }

    syncingLabel.setBounds (x, layout.syncingHeading, width, 44);
    setPanelFont (syncingLabel, dimensions.largeFont);
    transportTab.setBounds (x, layout.tabs, column, 44);
    midiMessagesTab.setBounds (x + column, layout.tabs, column, 44);

    if (layout.transportRow >= 0)
    {
        // "Transport syncing" is wider than the label column: its button, whose texts
        // are short, leaves it the room.
        const auto transportLabelWidth = 196;
        // The button starts at 32 + 196 + 8 = 236 and is 328 - 196 - 8 = 124 wide, so it still
        // ends at 360 like the other controls.
        transportLabel.setBounds (x, layout.transportRow, transportLabelWidth, unit);
        transportSyncingButton.setBounds (x + transportLabelWidth + 8, layout.transportRow,
                                          width - transportLabelWidth - 8, unit);
        setPanelFont (transportLabel, dimensions.mediumFont);
        // Bounds first, then the font: the fit is measured against the label's box. The same order
        // holds for the other help texts below.
        transportHelp.setBounds (x, layout.transportHelp, width, 64);
        setPanelFont (transportHelp, fitPanelHelpFont (dimensions.smallFont, transportHelp));
    }

    if (layout.startRow >= 0)
    {
        twoColumns (startLabel, startRoller, layout.startRow);

        if (layout.stopRow >= 0)
            twoColumns (stopLabel, stopRoller, layout.stopRow);

        noteHelp.setBounds (x, layout.noteHelp, width, 96);
        twoColumns (holdLabel, holdButton, layout.holdRow);
        holdHelp.setBounds (x, layout.holdRow + 40, width, 64);
        twoColumns (ccLabel, ccRoller, layout.ccRow);
        ccHelp.setBounds (x, layout.ccRow + 40, width, 64);
        twoColumns (stopBehaviourLabel, stopBehaviourButton, layout.stopBehaviourRow);

        for (auto* l : { &startLabel, &stopLabel, &holdLabel, &ccLabel, &stopBehaviourLabel })
            setPanelFont (*l, dimensions.mediumFont);

        // These are fitted one by one, so a long help text can end up in a lower font than its
        // neighbours.
        for (auto* l : { &noteHelp, &holdHelp, &ccHelp })
            setPanelFont (*l, fitPanelHelpFont (dimensions.smallFont, *l));
    }

    saveButton.setBounds (x, layout.saveRow, width, unit);
    clearButton.setBounds (x, layout.clearRow, width, unit);
    parameterNote.setBounds (x, layout.parameterNote, width, 64);
    setPanelFont (parameterNote, fitPanelHelpFont (dimensions.smallFont, parameterNote));

    if (layout.channelRow >= 0)
    {
        twoColumns (channelLabel, channelRoller, layout.channelRow);
        setPanelFont (channelLabel, dimensions.mediumFont);
    }

    manualLink.setBounds (x, layout.links, column, unit);
    // Both links take half of the 328 wide row.
    videoManualLink.setBounds (x + column, layout.links, column, unit);
    contentHeight = layout.contentHeight;
}

void OverflowMenu::SettingsListComponent::paint (juce::Graphics& g)
{
    // The divider belongs above whatever follows the parameter note: the channel row for MIDI
    // output, otherwise the manual links. It sits 16 above that row.
    const auto& below = channelLabel.isVisible() ? static_cast<juce::Component&> (channelLabel) : manualLink;
    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x80));
    g.fillRect (32, below.getY() - 16, juce::jmax (0, getWidth() - 64), 1);

    // Painting serves as the clock for checking outside state. The work is put off because texts,
    // visibility and bounds should not change in the middle of a paint; several requests before it
    // runs become one.
    triggerAsyncUpdate();
}

void OverflowMenu::SettingsListComponent::handleAsyncUpdate()
{
    // Runs after every paint, so the steps here must leave the components alone when nothing has
    // changed. An unconditional repaint would trigger the next paint and keep the two going
    // without end.
    updateUndoButtons();

    // Reading and clearing the notice is a single step, and it comes before the refresh: a change
    // that arrives while the controls are being read raises it again for the next pass.
    if (sequencerManager.syncingSettingsNotice.exchange (false))
    {
        refreshSyncingSettings();

        // The refresh may have shown or hidden rows, so the menu gives the list its new height.
        // The list sits inside the viewport, hence the search up through the parents.
        if (auto* menu = findParentComponentOfClass<OverflowMenu>())
            menu->relayoutList();
    }

    updateDragOutButton();
}

void OverflowMenu::SettingsListComponent::updateDragOutButton()
{
    // The button's enabled state doubles as the memory of what was last shown, so text and state
    // change just when playing starts or stops. The status is loaded once so that both tests see
    // the same value.
    const auto playing = processor.playbackStatus.load() == LumivaneAudioProcessor::statusPlaying;

    if (! dragMidiOutButton.isEnabled() && ! playing)
    {
        dragMidiOutButton.setButtonText ("Drag MIDI out");
        dragMidiOutButton.setEnabled (true);
    }
    else if (dragMidiOutButton.isEnabled() && playing)
    {
        dragMidiOutButton.setButtonText ("Pause to drag MIDI");
        dragMidiOutButton.setEnabled (false);
    }
}

void OverflowMenu::SettingsListComponent::exportOnPress()
{
    // State changes also come from hovering, releasing and enabling. Only the pressed state of an
    // enabled button goes on to the export.
    if (dragMidiOutButton.getState() != juce::Button::buttonDown || ! dragMidiOutButton.isEnabled())
        return;

    // A press exports once: held, the mouse may leave the button and come back.
    const auto pressedAt = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();

    // Coming back to the button while still holding the mouse makes it pressed again, but the time
    // of the mouse press is the same, so the second state change stops here.
    if (pressedAt == lastExportPress)
        return;

    // Stored before the render, so an export that yields no file is not tried again until the next
    // press.
    lastExportPress = pressedAt;

    // The drag must start while the mouse is still down: the render runs here.
    if (const auto file = processor.exportMidiFile ((int) barsRoller.getValue()))
        ExternalFileDrag::get().dragFile (dragMidiOutButton, *file);
}

void OverflowMenu::SettingsListComponent::updateUndoButtons()
{
    // Called from open(), after an undo or redo click and after each paint of the list. With a
    // step named "Transpose" the button reads "Undo Transpose"; with nothing to undo it reads
    // "Undo" and is disabled.
    const auto state = processor.getUndoState();

    const auto update = [] (juce::Button& button, bool can, const juce::String& verb, const juce::String& name)
    {
        button.setEnabled (can);
        setTextIfChanged (button, can ? verb + " " + name : verb);
        button.setToggleState (false, juce::dontSendNotification);
    };

    update (undoButton, state.canUndo, "Undo", state.undoName);
    update (redoButton, state.canRedo, "Redo", state.redoName);
}

void OverflowMenu::SettingsListComponent::refreshSyncingSettings()
{
    // One snapshot serves the tabs, rows and rollers, so they agree with each other. The reference
    // below points into this local copy.
    const auto settings = sequencerManager.getPlaybackSettings();
    const auto& control = settings.noteControl;

    // The style is a plain field of the look, which the button knows nothing about, so a change
    // needs a repaint by hand.
    const auto setStyle = [] (IgnoreDragButton& tab, PageSwitcherButtonLookAndFeel& look, int style)
    {
        if (look.style != style)
        {
            look.style = style;
            tab.repaint();
        }
    };

    // Style 1 is the selected tab and 2 the dimmed one: with note control active the transport tab
    // gets 2 and the messages tab 1.
    setStyle (transportTab, transportTabLookAndFeel, control.active ? 2 : 1);
    setStyle (midiMessagesTab, midiMessagesTabLookAndFeel, control.active ? 1 : 2);

    for (auto* c : std::initializer_list<juce::Component*> { &transportLabel, &transportSyncingButton, &transportHelp })
        c->setVisible (! control.active);

    updatePlaybackButton();

    for (auto* c : std::initializer_list<juce::Component*> { &startLabel, &startRoller, &noteHelp, &holdLabel, &holdButton,
                                                             &holdHelp, &ccLabel, &ccRoller, &ccHelp, &stopBehaviourLabel,
                                                             &stopBehaviourButton })
        c->setVisible (control.active);

    // Must agree with layoutFor(), since resized() takes a hidden stop label as a sign that Hold
    // is on.
    stopLabel.setVisible (control.active && ! control.latching);
    stopRoller.setVisible (control.active && ! control.latching);

    if (control.active)
    {
        // Showing the model writes nothing back.
        startRoller.setValue (control.startNote.value_or (-1), juce::dontSendNotification);
        // An empty setting becomes -1, which the roller shows as "None"; a stored note 0 stays 0.
        stopRoller.setValue (control.stopNote.value_or (-1), juce::dontSendNotification);
        ccRoller.setValue (control.controlCc.value_or (-1), juce::dontSendNotification);

        // The light look marks Hold as on. For the stop behaviour below, it marks "Stop and reset"
        // and the dark look marks "Pause".
        setTextIfChanged (holdButton, control.latching ? "On" : "Off");
        setPanelButtonLook (holdButton, colors, control.latching);
        setTextIfChanged (stopBehaviourButton, control.pauseOnStop ? "Pause" : "Stop and reset");
        setPanelButtonLook (stopBehaviourButton, colors, ! control.pauseOnStop);
    }

    // Puts the plain texts back, so a message about an earlier save or clear does not stay once
    // the settings have been read again.
    setTextIfChanged (saveButton, saveText);
    setTextIfChanged (clearButton, clearText);
    // Called directly because the list's own size may be unchanged, in which case JUCE would not
    // call it, although the visible rows have changed.
    resized();
}

void OverflowMenu::SettingsListComponent::updatePlaybackButton()
{
    switch (sequencerManager.getPlaybackSyncing())
    {
        case PitchSequencerManager::none:
            setTextIfChanged (transportSyncingButton, "None");
            setPanelButtonLook (transportSyncingButton, colors, false);
            break;

        case PitchSequencerManager::pause:
            setTextIfChanged (transportSyncingButton, "Pause");
            setPanelButtonLook (transportSyncingButton, colors, true);
            break;

        case PitchSequencerManager::stopAndReset:
            setTextIfChanged (transportSyncingButton, "Stop and reset");
            setPanelButtonLook (transportSyncingButton, colors, true);
            break;

        // A mode without a text of its own leaves the old text in place and uses the dark look.
        default:
            setPanelButtonLook (transportSyncingButton, colors, false);
            break;
    }
}

void OverflowMenu::SettingsListComponent::cycleTransportSyncing()
{
    // Steps from none to pause to stop-and-reset and round again: (0 + 1) % 3 = 1, (1 + 1) % 3 =
    // 2, (2 + 1) % 3 = 0. This relies on the three modes being numbered 0 to 2 in that order.
    const auto mode = (int) sequencerManager.getPlaybackSyncing();

    if (mode >= PitchSequencerManager::none && mode <= PitchSequencerManager::stopAndReset)
    {
        const auto next = (PitchSequencerManager::PlaybackSyncing) ((mode + 1) % 3);
        sequencerManager.updatePlaybackSyncing (next, false);
        updatePlaybackButton();

        // MIDI output has no message sent for it. For the other clients the mode is cast by
        // number, so the message's enum must keep the same numbering as the sequencer manager's.
        if (clientType != UiCommon::midiOutput)
            communicationManager.sendPlaybackSyncingState ((VireonMessage::PlaybackSyncMessage::PlaybackSyncType) next);

        return;
    }

    // A mode outside the three is left as it is, and just the button is brought up to date.
    updatePlaybackButton();
}

void OverflowMenu::SettingsListComponent::changeNoteControl (
    const std::function<void (PlaybackNoteControl&)>& change)
{
    // Takes the current settings, lets the caller alter one part and writes the whole back, so
    // fields the caller does not touch keep their values.
    auto control = sequencerManager.getPlaybackNoteControl();
    change (control);
    sequencerManager.updatePlaybackNoteControl (control, false);
}

void OverflowMenu::SettingsListComponent::sliderValueChanged (juce::Slider* slider)
{
    // A pointer to a member picks the setting that belongs to the moved roller, so the conversion
    // and the write below are shared by all three. The bars roller reports here as well and ends
    // in the plain return.
    std::optional<int> PitchSequencerManager::PlaybackNoteControl::*field = nullptr;

    if (slider == &startRoller)
        field = &PitchSequencerManager::PlaybackNoteControl::startNote;
    else if (slider == &stopRoller)
        field = &PitchSequencerManager::PlaybackNoteControl::stopNote;
    else if (slider == &ccRoller)
        field = &PitchSequencerManager::PlaybackNoteControl::controlCc;
    else
        return;

    // Roller value 60 stores note 60, while -1 stores an empty setting. This is the reverse of the
    // value_or (-1) in refreshSyncingSettings().
    const auto value = (int) slider->getValue();
    const auto wanted = value < 0 ? std::nullopt : std::optional<int> (value);
    auto control = sequencerManager.getPlaybackNoteControl();

    // Nothing is written when the roller comes to rest on the value already stored.
    if (control.*field == wanted)
        return;

    control.*field = wanted;
    sequencerManager.updatePlaybackNoteControl (control, false);
}

//==============================================================================
OverflowMenu::OverflowMenu (LumivaneAudioProcessor& p, PitchSequencerManager& chain, CommunicationManager& link,
                            juce::AudioProcessorValueTreeState& tree, PresetsComponent& presets,
                            ParametersComponent& parametersSheet)
    : settingsList (p, chain, link, tree, presets, parametersSheet, [this] { relayoutList(); }, [this] { setVisible (false); },
                    [this] { viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never); },
                    [this] { viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all); })
{
    // Focus is needed for keyPressed() to receive Escape. The four callbacks handed to the list
    // above are merely stored while it is built, which lets them use the viewport whichever of the
    // two members is created first.
    setWantsKeyboardFocus (true);

    titleLabel.setText ("Additional Controls", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, colors.colour4);
    addAndMakeVisible (titleLabel);

    disconnectButtonLookAndFeel.inverted = true;
    disconnectButton.setLookAndFeel (&disconnectButtonLookAndFeel);
    disconnectButton.setButtonText ("Disconnect");
    disconnectButton.setWantsKeyboardFocus (false);
    disconnectButton.setColour (juce::TextButton::buttonColourId, colors.colour0);
    disconnectButton.setColour (juce::TextButton::textColourOffId, colors.colour4);
    disconnectButton.onClick = [this]
    {
        // The copy keeps the callback alive while it runs, even if it leads to another open() that
        // replaces onDisconnect. The menu is hidden before the callback is called.
        const auto callback = onDisconnect;
        setVisible (false);

        if (callback)
            callback();
    };
    addAndMakeVisible (disconnectButton);

    // The false leaves ownership here: the list is a member of the menu, and the viewport must not
    // delete it.
    viewport.setViewedComponent (&settingsList, false);
    viewport.setScrollBarsShown (true, false, true, false);
    // relayoutList() takes the same 6 pixels off the list's width, so the two numbers must change
    // together.
    viewport.setScrollBarThickness (6);
    addAndMakeVisible (viewport);
}

OverflowMenu::~OverflowMenu()
{
    // The button must let go of its look before that look is destroyed.
    disconnectButton.setLookAndFeel (nullptr);
}

juce::String OverflowMenu::disconnectTextFor (UiCommon::ClientType type)
{
    // Any type other than the two named clients reads as "MIDI output".
    const auto* name = type == UiCommon::kelpfold ? "Kelpfold" : type == UiCommon::saltmere ? "Saltmere" : "MIDI output";
    return juce::String ("Disconnect from ") + name;
}

void OverflowMenu::open (UiCommon::ClientType type, int moduleIndex, std::function<void()> disconnect)
{
    // Index and type go in before the refresh, whose layout pass depends on which rows the type
    // shows.
    settingsList.moduleIndex = moduleIndex;
    settingsList.setClientType (type);
    settingsList.updateUndoButtons();
    settingsList.refreshSyncingSettings();
    onDisconnect = std::move (disconnect);
    setTextIfChanged (disconnectButton, disconnectTextFor (type));

    // Called by hand since the menu's bounds may not have changed since the last time, while the
    // list's height may have. The menu is laid out before it becomes visible, and toFront (true)
    // also takes the keyboard focus for Escape.
    resized();
    setVisible (true);
    toFront (true);
}

void OverflowMenu::relayoutList()
{
    // The list moves inside the viewport as it scrolls: keep its place, change its
    // size, and let the viewport clamp the scroll position to the new height.
    const auto position = viewport.getViewPosition();
    // Leaves room for the scroll bar; a viewport of 6 pixels or less gives a width of 0 instead of
    // a negative one.
    const auto width = viewport.getWidth() > 6 ? viewport.getWidth() - 6 : 0;
    settingsList.setSize (width, juce::jmax (0, settingsList.contentHeight));
    viewport.setViewPosition (position);
}

void OverflowMenu::resized()
{
    // With a height of 600 the viewport runs from 80 to 536 and the button from 552 to 584. The
    // divider in paint(), 16 above the button, falls on 536, right where the viewport ends.
    const auto h = getHeight();
    const auto x = dimensions.sidePanelWidth + 32;

    titleLabel.setBounds (x, 32, 328, 32);
    setPanelFont (titleLabel, dimensions.headingFont);

    viewport.setBounds (dimensions.sidePanelWidth, 32 + 48, dimensions.sidePanelWidth, juce::jmax (0, h - 32 - 80 - 2 * 16));
    disconnectButton.setBounds (x, h - 16 - 32, 328, 32);
    relayoutList();
}

void OverflowMenu::paint (juce::Graphics& g)
{
    // The panel is painted from the fixed dimensions, whereas the divider below follows the
    // disconnect button, so resized() has to have placed that button first.
    OverlaySheet::paintSidePanel (g, dimensions.sidePanelWidth, dimensions.height, colors);

    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x80));
    g.setFont (dimensions.tinyFont);
    g.drawText ("v" + LumivaneAudioProcessor::ownVersion, dimensions.width - 80, 4, 76, 12, juce::Justification::topRight, true);

    const auto left = dimensions.sidePanelWidth + 32;
    g.fillRect (left, disconnectButton.getY() - 16, juce::jmax (0, getWidth() - 32 - left), 1);
}

void OverflowMenu::mouseDown (const juce::MouseEvent& e)
{
    // A press on the area left of the panel closes the menu. A position equal to sidePanelWidth
    // already counts as the panel, and presses that began on a child component are left out.
    if (e.eventComponent == this && juce::roundToInt (e.position.x) < dimensions.sidePanelWidth)
        setVisible (false);
}

void OverflowMenu::mouseDrag (const juce::MouseEvent&)
{
    // A drag that began on the menu's own surface must not scroll the list; mouseUp() turns drag
    // scrolling on again.
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
}

void OverflowMenu::mouseUp (const juce::MouseEvent&)
{
    // Ends in the same mode as releasing a roller, so the list can be dragged again after either.
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
}

bool OverflowMenu::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Only a bare Escape closes the menu. Returning false for other keys, including Escape with a
    // modifier, lets JUCE offer them to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isAnyModifierKeyDown())
        return false;

    setVisible (false);
    return true;
}
