/*
 * Draws the settings panel for MIDI output and for a sibling, scrolled to the rows each scene is
 * about. A scene points its processor at the link folder, sets the destination and the playback
 * syncing on the chain, and only then builds the shell and opens the panel. Scrolling comes last,
 * since it is worked out from the positions of the rows in the opened panel.
 */
#include "SettingsSnapshots.h"
#include "SnapshotScenes.h"

#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

namespace
{
enum class SettingsScene
{
    midiTransport,
    midiMessages,
    siblingTransport,
    defaultsNotWritten
};

void renderSettingsScene (const SnapshotScenes::Render& render, SettingsScene scene, const juce::String& name,
                          const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    // Both folders are set before prepareToPlay, so that whatever it starts already finds the
    // scene's folder and not the default ones.
    processor.communicationManager.ipcManager.setPipeFolder (linkFolder);
    processor.communicationManager.ipcManager.setApplicationDataFolder (linkFolder);
    processor.prepareToPlay (48000.0, 512);
    auto& chain = processor.sequencerManager;
    const auto sibling = scene == SettingsScene::siblingTransport;

    if (sibling)
    {
        chain.resetForDestination (false);
        chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
        processor.currentDestination = destinationSaltmere;
    }
    else
    {
        processor.activateMidiOutput (false);
    }

    // Set in every scene, so the syncing rows do not depend on what a new chain starts with. The
    // note control below is applied after it and has to stay after it, or this call could override
    // it.
    chain.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, false);

    if (scene == SettingsScene::midiMessages)
    {
        PitchSequencerManager::PlaybackNoteControl control;
        control.active = true;
        control.startNote = 60;
        control.stopNote = 62;
        control.latching = false;
        control.controlCc = 64;
        control.pauseOnStop = true;
        chain.applyPlaybackNoteControlDefaults (control);
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;

    if (sibling)
        SnapshotScenes::showSaltmereHome (shell);

    SnapshotScenes::tickSeeded (shell, 24);
    home.openSettings();

    // The syncing rows from their heading down to the Hold help, which ends at the
    // panel's lower edge: from the heading's own top the edge cuts the help's last line.
    if (scene == SettingsScene::midiMessages)
    {
        auto& menu = home.overflowMenu;
        // Puts the help's lower edge on the viewport's lower edge: with the help ending at 900 and
        // a viewport 500 high, the view starts at 400 and shows 400 to 900. getBottom is relative
        // to the help's parent, so this holds only while that parent shares its origin with the
        // viewed content.
        menu.viewport.setViewPosition (0, menu.settingsList.holdHelp.getBottom() - menu.viewport.getHeight());
    }

    // The settings file could not be written (as on a full disk).
    if (scene == SettingsScene::defaultsNotWritten)
    {
        auto& list = home.overflowMenu.settingsList;
        // The failure is shown by giving the buttons the list's own failure texts; no write is
        // attempted here, so the picture does not depend on the state of the disk.
        list.saveButton.setButtonText (list.saveFailedText);
        list.clearButton.setButtonText (list.clearFailedText);
        home.overflowMenu.viewport.setViewPosition (0, list.syncingLabel.getY());
    }

    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderSettingsSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<SettingsScene, const char*> scenes[] {
        { SettingsScene::midiTransport, "settings-midi-output-transport" },
        { SettingsScene::midiMessages, "settings-midi-output-midi-messages" },
        { SettingsScene::siblingTransport, "settings-sibling-transport" },
        { SettingsScene::defaultsNotWritten, "settings-defaults-not-written" },
    };

    for (const auto& [scene, name] : scenes)
        renderSettingsScene (render, scene, name, linkFolder.get());
}
