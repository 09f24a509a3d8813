#include "ShellSnapshots.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

void renderShellSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    // No update check from the pictures, and the start page's search for siblings
    // looks in a folder of its own, never at the user's.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    const juce::TemporaryFile linkFolder;
    linkFolder.getFile().createDirectory();

    const struct
    {
        int destination;
        const char* name;
    } views[] = { { destinationNone, "shell-start-page" }, { destinationMidiOutput, "shell-home-page" } };

    for (const auto& view : views)
    {
        LumivaneAudioProcessor processor;
        processor.communicationManager.ipcManager.setPipeFolder (linkFolder.getFile());
        processor.communicationManager.ipcManager.setApplicationDataFolder (linkFolder.getFile());
        processor.prepareToPlay (48000.0, 512);
        processor.currentDestination = view.destination;

        ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager,
                                  processor.sequencerManager);
        shell.stopTimer();
        ThreadRandom::get().setSeed (7);

        for (int tick = 0; tick < 24 * 60; ++tick)
            shell.timerCallback();

        render (shell, view.name);
    }

    linkFolder.getFile().deleteRecursively();
}
