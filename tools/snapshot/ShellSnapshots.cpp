#include "ShellSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/PluginEditor.h"

#include <cstdlib>
#include <memory>

void renderShellSnapshots (double scale, const std::function<void (juce::Component&, const juce::String&, double)>& renderWindow)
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
        SnapshotScenes::prepareProcessor (processor, linkFolder.getFile());
        processor.currentDestination = view.destination;

        // The window opens at the step nearest the scale asked for; the picture is
        // then drawn at the scale asked for.
        processor.windowScale = scale;
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        auto* editor = dynamic_cast<LumivaneAudioProcessorEditor*> (window.get());
        jassert (editor != nullptr);

        editor->content.stopTimer();
        ThreadRandom::get().setSeed (7);

        for (int tick = 0; tick < 24 * 60; ++tick)
            SnapshotScenes::tick (editor->content);

        renderWindow (*editor, view.name, processor.windowScale);
    }

    linkFolder.getFile().deleteRecursively();
}
