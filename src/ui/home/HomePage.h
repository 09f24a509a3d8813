#pragma once

#include "chain/ModuleTypes.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/settings/OverflowMenu.h"
#include "ui/sheets/ModuleTypeComponent.h"
#include "ui/sheets/ParametersComponent.h"
#include "ui/sheets/PresetsComponent.h"
#include "ui/sheets/ProgressionComponent.h"
#include "ui/sheets/RearrangeSequencersComponent.h"
#include "ui/sheets/ReverseComponent.h"
#include "ui/sheets/SequencerSelectComponent.h"
#include "ui/sheets/SlewComponent.h"
#include "ui/shell/QuantizerPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardImageButton.h"
#include "ui/toolkit/StandardRockerControl.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CommunicationManager;
class LumivaneAudioProcessor;
class PitchSequencerManager;
class ResizableComponent;
class SplashPage;

// The page shown once a destination is chosen. The home view draws the shown
// module's editor small under a clickable scrim, with the transport buttons above,
// the chain navigation on both sides and three header boxes below (the scale, the
// chain or sequencer, the sequence reset or looper settings); the module page shows
// the same editor whole. The page owns one editor per chain slot, its sheets, the
// settings panel and the scale page, and nothing of the model. The shell's refresh
// tick calls refreshFromModel. Message thread only.
//
// Locks: the chain's module-list lock is taken before sequencersLock, and nothing
// here declares a module's change while holding either.
class HomePage : public juce::Component,
                 private juce::AsyncUpdater
{
public:
    // The transparent click layer over the shown module's mini view: a press opens
    // the module's page; hovering darkens it and shows the pointing hand.
    class ScrimComponent : public juce::Component
    {
    public:
        explicit ScrimComponent (std::function<void()> onClick);
        ~ScrimComponent() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        std::function<void()> onClick;
        bool isHovered = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrimComponent)
    };

    // The step-recording button: a filled circle, cream, or red while armed.
    class RecordButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        RecordButtonLookAndFeel();
        ~RecordButtonLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        Colors palette;
        bool armed = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordButtonLookAndFeel)
    };

    HomePage (LumivaneAudioProcessor&, juce::AudioProcessorValueTreeState&, juce::UndoManager&, CommunicationManager&,
              PitchSequencerManager&, ResizableComponent&, SplashPage&);
    ~HomePage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Removes and deletes every module editor.
    void clearSequencers();

    //==============================================================================
    // Editors.

    // Builds the editor of chain entry index into its slot (or appends it);
    // lockManager false when the caller holds the chain's module-list lock already.
    // An index outside the chain or an unknown type builds nothing. Throws
    // std::runtime_error "Requested module not found or invalid type." when the
    // entry's module is missing or not of its type's class, leaving the list as it
    // was and the module-list lock free.
    void sequencerChanged (int index, bool lockManager);

    // sequencerChanged, with a mismatched entry's slot given an editor that shows
    // nothing and touches no module, so that every slot keeps one editor. What every
    // caller inside the page uses.
    void rebuildSequencer (int index, bool lockManager);

    //==============================================================================
    // Navigation.
    void navigateToSequencer (int index);
    void openSequencerPage (int index);
    void backToHome();

    // The end of a switch to the module page or back home: every editor in its
    // full or its small form, the page laid out and the processor told.
    void finishPageSwitch (bool modulePage);
    void showProperNavigationButtons();
    void setModLaneVisible (bool visible);
    void stepCustomModLane();

    //==============================================================================
    // Header texts, from the chain entry at currentSequencerIndex.
    void setVisualizedSequencerLabelText();
    void setModuleTypeButtonText();
    void setProgressionButtonText();

    // The texts themselves, for a copy of one chain entry: the type number and the
    // module's settings (none outside the chain).
    struct EntryTexts
    {
        int type = ModuleTypes::noModule;
        int role = 1;
        ModulatorProgression progression;
        // The Beat module's rearrange mode; none when the module is not a Beat module.
        std::optional<int> rearrangeMode;
    };

    static std::optional<std::pair<juce::String, juce::String>> visualizedSequencerTexts (
        int index, UiCommon::ClientType, const std::optional<EntryTexts>& entry);
    static juce::String moduleTypeButtonText (int index, const std::optional<EntryTexts>& entry);
    static std::optional<juce::String> progressionButtonText (const ModulatorProgression&);

    // The glide time drawn in the looper settings box: "250ms glide", "1.0s glide".
    static juce::String glideText (double seconds);

    //==============================================================================
    // Transport buttons' enablement and looks, and their actions.
    void setTransportButtonActiveState (bool play, bool pause, bool stop);
    // The buttons for a playback status (0 playing, 1 paused, 2 stopped; another
    // value changes none), remembered as the status shown.
    void showPlaybackStatus (int status);
    void playClicked();
    void pauseClicked();
    void stopClicked();

    // A transport button's action, with the status the buttons then show; none
    // without a destination.
    void transportClicked (const std::function<void()>& action, int status);

    // Asks for step recording into the shown Step module (stopping the chain), or
    // ends the recording under way.
    void recordClicked();

    //==============================================================================
    // Chain edits, through the module picker (appending and inserting only with
    // MIDI output).
    void addNewSequencer();
    void insertNewSequencer (int index);
    void changeSequencer();
    void openRearrangeSheet();

    // The chain reset's button: on with the bar count kept, or off.
    void toggleSequenceReset();

    //==============================================================================
    // Sheets, opened from their buttons, and the two that call back.
    void openModuleTypeSheet();
    void openProgressionSheet();
    void openReverseSheet();
    void openGlideSheet();
    void openSettings();
    void moduleTypeSheetChanged();
    void progressionSheetChanged();

    //==============================================================================
    // Destinations.
    void initialize();
    void connectedToMidi();
    void connectedToSaltmere();
    void connectedToKelpfold();

    // Leaves the destination and returns to the start page.
    void disconnectFromClient();

    // Opens the scale page above the scale name.
    void openScalePage();

    // Follows the model's notices and polls the shown editor; the shell's tick.
    void refreshFromModel();

    //==============================================================================
    LumivaneAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    CommunicationManager& communicationManager;
    PitchSequencerManager& sequencerManager;
    ResizableComponent& resizableComponent;
    SequencerSelectComponent sequencerSelectComponent;
    RearrangeSequencersComponent rearrangeSequencersComponent;
    SplashPage& splashPage;
    UiCommon uiCommon;
    UiCommon::ClientType clientType = UiCommon::notConnected;
    int shownPlaybackStatus = 2;
    bool isSequencerPageOpen = false;
    juce::Image playImage, pauseImage, stopImage;
    StandardImageButton playButton { playImage }, pauseButton { pauseImage }, stopButton { stopImage };
    StandardButton recordButton;
    RecordButtonLookAndFeel recordButtonLookAndFeel;
    juce::Image settingsImage, closeImage;
    StandardImageButton settingsButton { settingsImage };
    StandardImageButton closeButton { closeImage };
    StandardButton backButton;
    NestledButtonLookAndFeel backButtonLookAndFeel { 6.0f, false, true, false, false };
    juce::Image talusTexture;
    // The talus is drawn again from then on (on the editor clock); later after a slow
    // drawing.
    double nextTalusTimeMs = 0.0;
    static constexpr double talusDrawingBudgetMs = 40.0;
    StandardButton editStagesButton;
    StandardButton customModLaneButton;
    NestledButtonLookAndFeel modLaneButtonLookAndFeel { 6.0f, true, false, false, false };
    bool isModLaneVisible = false;
    juce::Label noteLengthLabel, velocityLabel, customModLaneLabel;
    StandardButton moduleTypeButton;
    NestledButtonLookAndFeel moduleTypeButtonLookAndFeel { 12.0f, false, false, true, true };
    ModuleTypeComponent moduleTypeComponent;
    StandardButton progressionButton;
    NestledButtonLookAndFeel progressionButtonLookAndFeel { 12.0f, true, true, false, false };
    ProgressionComponent progressionComponent;
    StandardButton previousSequencerButton, nextSequencerButton;
    StandardButton addSequencerButton, insertBeforeButton, insertAfterButton;
    OverflowMenu overflowMenu;
    PresetsComponent presetsComponent;
    ParametersComponent parametersComponent;
    juce::Label scaleTitleLabel, scaleNameLabel;
    QuantizerPage quantizerPage;
    StandardButton changeScaleButton;
    NestledButtonLookAndFeel changeScaleButtonLookAndFeel { 6.0f, false, false, true, true };
    juce::Label looperSettingsLabel;
    ReverseComponent reverseComponent;
    SlewComponent slewComponent;
    StandardButton reverseButton, glideButton;
    NestledButtonLookAndFeel reverseButtonLookAndFeel { 6.0f, false, true, true, false };
    NestledButtonLookAndFeel glideButtonLookAndFeel { 6.0f, true, false, false, true };
    juce::Label titleLabel;
    juce::Label visualizedSequencerLabel;
    juce::Label visualizedSequencerModeLabel;
    StandardButton changeSequencerButton;
    NestledButtonLookAndFeel changeSequencerButtonLookAndFeel { 6.0f, false, true, true, false };
    StandardButton rearrangeButton;
    NestledButtonLookAndFeel rearrangeButtonLookAndFeel { 6.0f, true, false, false, true };
    StandardRockerControl sequenceLengthRocker;
    StandardButton sequenceResetButton;
    NestledButtonLookAndFeel sequenceResetButtonLookAndFeel { 6.0f, false, false, true, true };
    juce::Label sequenceResetLabel;
    Colors colors;
    Dimensions dimensions;
    ScrimComponent scrim;
    juce::Label connectionLabel;
    int currentSequencerIndex = 0;
    juce::OwnedArray<SequencerComponent> sequencers;
    // The module each slot's editor was built for (compared only, never followed).
    juce::Array<const MidiModule*> editorModules;
    juce::CriticalSection sequencersLock;
    bool restoreNavigationPending = false;
    PageSwitcherButtonLookAndFeel navigationButtonLookAndFeel;

private:
    // Texts the page's layout, navigation and header share.
    inline static const juce::String editStagesText { "Edit stages" };
    inline static const juce::String hideStagesText { "Hide stages" };
    inline static const juce::String upTriangle = juce::String::fromUTF8 (" \xe2\x96\xb4");

    void handleAsyncUpdate() override;

    // The module-type button, centred on the top bar and as wide as its text needs
    // (between the transport buttons and the settings button).
    void placeModuleTypeButton();

    // The editor of the type's row for the module, or none when the module is not of
    // the row's class.
    std::unique_ptr<SequencerComponent> makeEditor (int type, MidiModule& module, int index);

    // Puts the editor, built for module, into slot index (or appends it) and brings
    // the page up to date for it.
    void placeEditor (int index, std::unique_ptr<SequencerComponent> editor, const MidiModule* module);

    // One editor per chain slot, built again; the module-list lock is held when
    // lockManager is false.
    void rebuildAllSequencers (bool lockManager);

    // Rebuilds every slot whose editor was built for another module than the one
    // now there, builds missing slots and drops the editors beyond the chain, so
    // that none is left on a module that leaves the chain. Under the module-list
    // lock.
    void followChainModules();

    // The picker's choices for the shown module.
    void changeShownSequencerType (PitchSequencerManager::SequencerType);
    void deleteShownSequencer();

    // The header texts and lane buttons for the shown module's role, after a change
    // that the page did not make itself (the role sheet, undo, redo, a parameter);
    // a transposing module's lanes are closed.
    void followShownModuleRole (SequencerComponent& editor);

    // The shown editor back on its default lanes, with the navigation in place of
    // the lane titles.
    void closeLanes (SequencerComponent& editor);

    // The progression button's text and visibility, or the scrim, after the shown
    // module's type or progression changed.
    void updateProgressionButtonOrScrim (bool scrimToo);

    // A copy of what the header texts read of chain entry index; takes the
    // module-list lock (recursive) and the module's lock.
    std::optional<EntryTexts> copyEntryTexts (int index) const;

    // The role of chain entry index (1 outside the chain).
    int roleAt (int index) const;
    int progressionStyleAt (int index) const;
    SequencerComponent* shownEditor() const;
    void updateLaneButtons (SequencerComponent& editor, int index);
    void updateRecordButton (const SequencerComponent& editor);
    // The part of the tick that runs under the module-list lock; what must wait for
    // the lock's release comes back through the flags and the editor.
    void refreshUnderChainLocks (PitchSequencerManager::RemovedModules&, bool& refreshRoleSheet,
                                 bool& refreshProgressionSheet, SequencerComponent*& talusEditor);
    void updateTalus (SequencerComponent& editor);
    void setDestinationTexts (const juce::String& connection, const juce::String& title, UiCommon::ClientType);
    void refreshSequenceLengthRocker();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HomePage)
};
