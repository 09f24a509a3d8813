#pragma once

#include "chain/PlaybackNoteControl.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DragGuardedButton.h"
#include "ui/toolkit/KeyConsumer.h"
#include "ui/toolkit/MenuButtonLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class CommunicationManager;
class LumivaneAudioProcessor;
class ParametersComponent;
class PitchSequencerManager;
class PresetsComponent;

// The settings panel over the right half of the home page: a title, the version,
// the scrolling list of settings and the disconnect button. Built once with the
// home page; opening and closing only show and hide it.
class OverflowMenu : public juce::Component,
                     public KeyConsumer
{
public:
    // The list's push buttons. Nothing sets their ignore flag: they click as any
    // button does, also after a drag that scrolled the list.
    using IgnoreDragButton = DragGuardedButton;

    // The list's rollers: while one is held the list does not scroll on drags, so
    // dragging it changes its value.
    class IgnoreDragSlider : public StandardKnob
    {
    public:
        IgnoreDragSlider();
        ~IgnoreDragSlider() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IgnoreDragSlider)
    };

    // Start and stop notes: the note's name an octave down ("C2" for 60), "None"
    // outside 0..127.
    class MidiRollerKnobLookAndFeel : public RollerKnobLookAndFeel
    {
    public:
        void drawKnobContent (juce::Graphics&, int x, int y, int width, int height, float value) override;
        static juce::String textFor (float value);
    };

    // The controller: "CC 64", "None" outside 0..127.
    class CcRollerKnobLookAndFeel : public RollerKnobLookAndFeel
    {
    public:
        void drawKnobContent (juce::Graphics&, int x, int y, int width, int height, float value) override;
        static juce::String textFor (float value);
    };

    // The export's length: "4 bars", also "1 bars".
    class BarsRollerKnobLookAndFeel : public RollerKnobLookAndFeel
    {
    public:
        void drawKnobContent (juce::Graphics&, int x, int y, int width, int height, float value) override;
        static juce::String textFor (float value);
    };

    // The syncing tabs: the tab look, with a name too wide for its tab drawn whole
    // at a lower height instead of cut short.
    class SyncingTabLookAndFeel : public PageSwitcherButtonLookAndFeel
    {
    public:
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    // A link to a page of the maker's site, opened through the document opener: the
    // framework's own opening is left without an address.
    class ManualLinkButton : public juce::HyperlinkButton
    {
    public:
        ManualLinkButton (const juce::String& linkText, const juce::String& addressToOpen);

        const juce::String address;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualLinkButton)
    };

    // The panel's scrolling content: presets and parameters, undo and redo, the
    // export row and the output channel (MIDI output only), the syncing options with
    // their saved defaults, and the manuals.
    class SettingsListComponent : public juce::Component,
                                  public juce::Slider::Listener,
                                  private juce::AsyncUpdater
    {
    public:
        SettingsListComponent (LumivaneAudioProcessor&, PitchSequencerManager&, CommunicationManager&,
                               juce::AudioProcessorValueTreeState&, PresetsComponent&,
                               ParametersComponent&, std::function<void()> relayout, std::function<void()> close,
                               std::function<void()> dragStarted, std::function<void()> dragEnded);
        ~SettingsListComponent() override;

        // Draws the separator line and asks for the follow-up below, which runs one
        // message later: painting changes nothing.
        void paint (juce::Graphics&) override;
        void resized() override;
        void sliderValueChanged (juce::Slider*) override;

        // Undo and Redo as the shared history stands.
        void updateUndoButtons();

        // The syncing rows as the chain's settings stand, then a new layout.
        void refreshSyncingSettings();

        // The transport syncing button's text and look for the chain's mode.
        void updatePlaybackButton();

        // Shows the export and output-channel rows only for MIDI output.
        void setClientType (UiCommon::ClientType);

        // Where each row of a layout starts, and the height of the whole list.
        struct Layout
        {
            int presets = 0, parameters = 0, undo = 0;
            int exportHeading = -1, exportRow = -1;
            int syncingHeading = 0, tabs = 0;
            int transportRow = -1, transportHelp = -1;
            int startRow = -1, stopRow = -1, noteHelp = -1, holdRow = -1, ccRow = -1, stopBehaviourRow = -1;
            int saveRow = 0, clearRow = 0, parameterNote = 0, channelRow = -1, links = 0;
            int contentHeight = 0;
        };

        // midiRows: the export and channel rows are shown. noteControl: the
        // MIDI-message rows instead of the transport rows; latching hides the stop row.
        static Layout layoutFor (bool midiRows, bool noteControl, bool latching);

        LumivaneAudioProcessor& processor;
        PitchSequencerManager& sequencerManager;
        CommunicationManager& communicationManager;
        juce::AudioProcessorValueTreeState& parameters;
        PresetsComponent& presetsComponent;
        ParametersComponent& parametersComponent;

        IgnoreDragButton presetsButton, parametersButton;
        juce::Label exportLabel;
        IgnoreDragButton dragMidiOutButton;
        IgnoreDragSlider barsRoller;
        IgnoreDragButton undoButton, redoButton;
        juce::Label syncingLabel;
        IgnoreDragButton transportTab;
        SyncingTabLookAndFeel transportTabLookAndFeel;
        IgnoreDragButton midiMessagesTab;
        SyncingTabLookAndFeel midiMessagesTabLookAndFeel;
        juce::Label transportLabel;
        IgnoreDragButton transportSyncingButton;
        juce::Label transportHelp;
        juce::Label startLabel;
        IgnoreDragSlider startRoller;
        juce::Label stopLabel;
        IgnoreDragSlider stopRoller;
        juce::Label noteHelp;
        juce::Label holdLabel;
        IgnoreDragButton holdButton;
        juce::Label holdHelp;
        juce::Label ccLabel;
        IgnoreDragSlider ccRoller;
        juce::Label ccHelp;
        juce::Label stopBehaviourLabel;
        IgnoreDragButton stopBehaviourButton;
        IgnoreDragButton saveButton, clearButton;
        juce::Label parameterNote;
        juce::Label channelLabel;
        IgnoreDragSlider channelRoller;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> channelAttachment;
        juce::Label channelHelp;
        ManualLinkButton manualLink, videoManualLink;

        std::function<void()> dragStarted, dragEnded;

        // Run after each Undo or Redo click: the pages show what the history put back
        // at once, also where no refresh tick runs (before the host prepares the
        // processor, or a host that runs the timer seldom).
        std::function<void()> onHistoryMoved;

        UiCommon::ClientType clientType = UiCommon::notConnected;
        int moduleIndex = 0;
        Colors colors;
        Dimensions dimensions;
        int contentHeight = 0;

        RollerKnobLookAndFeel channelRollerLookAndFeel;
        BarsRollerKnobLookAndFeel barsRollerLookAndFeel;
        MidiRollerKnobLookAndFeel noteRollerLookAndFeel;
        CcRollerKnobLookAndFeel ccRollerLookAndFeel;
        MenuButtonLookAndFeel menuButtonLookAndFeel;

        inline static const juce::String saveText { "Save syncing options as default" };
        inline static const juce::String savedText { "Saved as default!" };
        inline static const juce::String clearText { "Clear defaults" };
        inline static const juce::String clearedText { "Cleared!" };
        // When the settings file could not be written: the defaults are as they were.
        inline static const juce::String saveFailedText { "Saving failed!" };
        inline static const juce::String clearFailedText { "Not cleared!" };
        inline static const juce::String manualPath { "/lumivane_manual.pdf" };
        inline static const juce::String videoManualPath { "/lumivane_video_manual.html" };

    private:
        void handleAsyncUpdate() override;

        // Enabled "Drag MIDI out" unless the host plays, then disabled "Pause to drag MIDI".
        void updateDragOutButton();

        // The drag-out button's press: exports the roller's bars and drags the file.
        void exportOnPress();
        juce::Time lastExportPress;

        // Hands the chain a changed copy of its note control.
        void changeNoteControl (const std::function<void (PlaybackNoteControl&)>& change);
        void cycleTransportSyncing();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsListComponent)
    };

    // The presets and parameters sheets are only kept: they are built after the
    // panel.
    OverflowMenu (LumivaneAudioProcessor&, PitchSequencerManager&, CommunicationManager&,
                  juce::AudioProcessorValueTreeState&, PresetsComponent&, ParametersComponent&);
    ~OverflowMenu() override;

    // Fills the list for the client and the shown module, names the destination on
    // the disconnect button and shows the panel in front with keyboard focus.
    void open (UiCommon::ClientType, int moduleIndex, std::function<void()> disconnect);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Sizes the list to its content inside the viewport, keeping the scroll
    // position where the shorter or longer list allows.
    void relayoutList();

    // "Disconnect from " and the destination's name.
    static juce::String disconnectTextFor (UiCommon::ClientType);

    juce::Label titleLabel;
    StandardButton disconnectButton;
    // Set by every opening.
    std::function<void()> onDisconnect;
    Colors colors;
    Dimensions dimensions;
    MenuButtonLookAndFeel disconnectButtonLookAndFeel;
    SettingsListComponent settingsList;
    juce::Viewport viewport;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverflowMenu)
};
