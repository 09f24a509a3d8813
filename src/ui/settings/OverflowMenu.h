#pragma once

#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class CommunicationManager;
class LumivaneAudioProcessor;
class ParametersComponent;
class PitchSequencerManager;
class PresetsComponent;

// The settings panel on the right half of the page. So far it holds the
// disconnect entry and the list's MIDI-output rows; the other entries follow. It
// hides on Escape and on a click to the left of its panel.
class OverflowMenu : public OverlaySheet
{
public:
    class SettingsListComponent : public juce::Component
    {
    public:
        SettingsListComponent();
        ~SettingsListComponent() override;

        void resized() override;

        // Undo and Redo follow the undo history; the syncing rows the chain.
        void updateUndoButtons();
        void refreshSyncingSettings();

        UiCommon::ClientType clientType = UiCommon::notConnected;
        int moduleIndex = 0;

        // Only with MIDI output: the export row and the output channel row.
        juce::Label midiExportLabel;
        StandardButton dragMidiOutButton;
        juce::Slider barsRoller;
        juce::Label midiChannelLabel;
        juce::Slider midiChannelSlider;
        juce::Label midiChannelValueLabel;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsListComponent)
    };

    // The presets and parameters sheets are only kept: they are built after the
    // panel.
    OverflowMenu (LumivaneAudioProcessor&, PitchSequencerManager&, CommunicationManager&,
                  juce::AudioProcessorValueTreeState&, juce::UndoManager&, PresetsComponent&, ParametersComponent&);
    ~OverflowMenu() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    juce::Rectangle<int> getPanelBounds() const override;

    LumivaneAudioProcessor& processor;
    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    juce::UndoManager& undoManager;
    PresetsComponent& presetsComponent;
    ParametersComponent& parametersComponent;

    // Set by the home page whenever it opens the panel.
    std::function<void()> onDisconnect;
    StandardButton disconnectButton;
    SettingsListComponent settingsList;
    Dimensions dimensions;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverflowMenu)
};
