#include "ui/settings/OverflowMenu.h"

OverflowMenu::SettingsListComponent::SettingsListComponent()
{
    midiExportLabel.setText ("Export MIDI", juce::dontSendNotification);
    dragMidiOutButton.setButtonText ("Drag MIDI out");
    midiChannelLabel.setText ("MIDI channel", juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &midiExportLabel, &dragMidiOutButton, &barsRoller,
                                                             &midiChannelLabel, &midiChannelSlider, &midiChannelValueLabel })
        addAndMakeVisible (c);
}

OverflowMenu::SettingsListComponent::~SettingsListComponent() = default;

void OverflowMenu::SettingsListComponent::resized()
{
    auto area = getLocalBounds();
    auto exportRow = area.removeFromTop (48);
    midiExportLabel.setBounds (exportRow.removeFromLeft (exportRow.getWidth() / 3));
    dragMidiOutButton.setBounds (exportRow.removeFromLeft (exportRow.getWidth() / 2));
    barsRoller.setBounds (exportRow);
    auto channelRow = area.removeFromTop (48);
    midiChannelLabel.setBounds (channelRow.removeFromLeft (channelRow.getWidth() / 3));
    midiChannelSlider.setBounds (channelRow.removeFromLeft (channelRow.getWidth() / 2));
    midiChannelValueLabel.setBounds (channelRow);
}

void OverflowMenu::SettingsListComponent::updateUndoButtons() {}

void OverflowMenu::SettingsListComponent::refreshSyncingSettings() {}

OverflowMenu::OverflowMenu (LumivaneAudioProcessor& p, PitchSequencerManager& manager, CommunicationManager& link,
                            juce::AudioProcessorValueTreeState&, juce::UndoManager& undo, PresetsComponent& presets,
                            ParametersComponent& parameters)
    : processor (p),
      sequencerManager (manager),
      communicationManager (link),
      undoManager (undo),
      presetsComponent (presets),
      parametersComponent (parameters)
{
    setWantsKeyboardFocus (true);

    disconnectButton.onClick = [this] {
        const auto callback = onDisconnect;
        setVisible (false);

        if (callback)
            callback();
    };

    addAndMakeVisible (disconnectButton);
    addAndMakeVisible (settingsList);
}

OverflowMenu::~OverflowMenu() = default;

juce::Rectangle<int> OverflowMenu::getPanelBounds() const
{
    return getLocalBounds().withTrimmedLeft (getWidth() / 2);
}

void OverflowMenu::resized()
{
    auto panel = getPanelBounds().reduced (dimensions.margin);
    disconnectButton.setBounds (panel.removeFromBottom (44));
    settingsList.setBounds (panel.removeFromTop (96));
}

bool OverflowMenu::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    setVisible (false);
    return true;
}
