// Renders the editor's views to PNG files, one per page, sheet, popover and state,
// for reviewing the look without a host: the gallery of the toolkit's controls, the
// start page's states, the editor window with its pages and the scale page. The
// window is drawn through the editor window itself, opened at the step nearest the
// scale asked for.
//
//   lumivane_snapshot --out DIR [--scale S] [--state FILE]

#include "BeatTimingSnapshots.h"
#include "BrownianSnapshots.h"
#include "ControlGallery.h"
#include "EditorSnapshots.h"
#include "HomeSnapshots.h"
#include "MenuSnapshots.h"
#include "PresetsSnapshots.h"
#include "ModuleSheetSnapshots.h"
#include "MorphSnapshots.h"
#include "SplashSnapshots.h"
#include "ShellSnapshots.h"
#include "ScaleSnapshots.h"
#include "SettingsSnapshots.h"
#include "SheetSnapshots.h"
#include "SnapshotPng.h"
#include "SnapshotScenes.h"
#include "UtilityEditorSnapshots.h"
#include "WeightSumSnapshots.h"

#include "common/GivenDescriptors.h"
#include "common/PrivateFiles.h"
#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "plugin/FileManager.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <iostream>
#include <optional>

namespace
{
int usage (const char* problem)
{
    std::cerr << problem << "\n"
              << "usage: lumivane_snapshot --out DIR [--scale S] [--state FILE]\n"
              << "  --out DIR     folder the PNG files are written to (made when missing)\n"
              << "  --scale S     pixels per logical pixel, 0.25 to 8 (default 1)\n"
              << "  --state FILE  a saved state for the views that show the model\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything opens a file: a picture goes to a descriptor named by its
    // number only when the caller gave it.
    GivenDescriptors::record();

    juce::File outFolder;
    juce::File stateFile;
    double scale = 1.0;

    // Arguments are bytes: read as text, and a path only when it is UTF-8, since a
    // file's name is used as the bytes it was given as.
    const auto text = [argv] (int i) { return VireonCommon::textFromBytes (argv[i], std::strlen (argv[i])); };
    const auto path = [argv, &text] (int i)
    {
        return VireonCommon::isWellFormedUtf8 (argv[i], std::strlen (argv[i])) ? juce::File::getCurrentWorkingDirectory().getChildFile (text (i))
                                                                               : std::optional<juce::File>();
    };

    for (int i = 1; i < argc; ++i)
    {
        const auto argument = text (i);
        const auto hasValue = i + 1 < argc;

        if ((argument == "--out" || argument == "--state") && hasValue)
        {
            const auto file = path (++i);

            if (! file.has_value())
                return usage ((argument + " takes a path that is UTF-8, and \"" + text (i) + "\" is not (its bytes are shown as Windows-1252)").toRawUTF8());

            (argument == "--out" ? outFolder : stateFile) = *file;
        }
        else if (argument == "--scale" && hasValue)
            scale = text (++i).getDoubleValue();
        else if (argument == "--help")
            return usage ("Renders the editor's views to PNG files.") == 2 ? 0 : 1;
        else
            return usage (("unknown or incomplete option: " + argument).toRawUTF8());
    }

    if (outFolder == juce::File())
        return usage ("--out is required");

    if (! (scale >= 0.25 && scale <= 8.0))
        return usage ("--scale must be between 0.25 and 8");

    // Read whole before anything is drawn, as a host hands a state over: a plain
    // file no longer than the plug-in reads states at, never a pipe waited on.
    std::optional<juce::MemoryBlock> state;

    if (stateFile != juce::File())
    {
        juce::String whyNot;
        state = PrivateFiles::readRegularFile (stateFile, (size_t) Presets::maxPresetFileBytes, PrivateFiles::Links::follow, &whyNot);

        if (! state.has_value())
            return usage (("cannot read the state file " + stateFile.getFullPathName() + ": " + whyNot).toRawUTF8());
    }

    if (const auto made = PrivateFiles::makeFolders (outFolder); made.failed())
    {
        std::cerr << "cannot make the folder " << outFolder.getFullPathName() << ": " << made.getErrorMessage() << "\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    DefaultLookAndFeel lookAndFeel;
    const SnapshotScenes::SceneClock clock;

    // The same draws in every run: the talus's grain, the clouds, the modules' ids.
    ThreadRandom::setFixedSeed (66);

    // Processors show the plug-in's own editor, and keep their settings (the window
    // scale the editor saves) in a folder of their own, never the user's.
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                              { return new LumivaneAudioProcessorEditor (processor); });
    const juce::TemporaryFile settingsFolder;
    settingsFolder.getFile().createDirectory();
    FileManager::setApplicationDataFolder (settingsFolder.getFile());

    int failures = 0;
    const auto renderAt = [&] (juce::Component& view, const juce::String& name, double factor)
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, (float) factor);
        const auto file = outFolder.getChildFile (name + ".png");

        if (const auto written = SnapshotPng::write (image, file); written.wasOk())
            std::cout << file.getFullPathName() << "\n";
        else
        {
            std::cerr << "cannot write " << file.getFullPathName() << ": " << written.getErrorMessage() << "\n";
            ++failures;
        }
    };

    const auto render = [&] (juce::Component& view, const juce::String& name) { renderAt (view, name, scale); };

    // A window already drawn at its own scale needs only the rest.
    const auto renderWindow = [&] (juce::Component& window, const juce::String& name, double windowScale)
    { renderAt (window, name, scale / windowScale); };

    {
        ControlGallery gallery;
        gallery.setSize (ControlGallery::galleryWidth, ControlGallery::galleryHeight);
        render (gallery, "gallery");
    }

    renderSplashSnapshots (render);
    renderShellSnapshots (scale, renderWindow);
    renderScaleSnapshots (render);
    renderHomeSnapshots (render, state);
    renderEditorSnapshots (render);
    renderSheetSnapshots (render);
    renderPresetsSnapshots (render);
    renderModuleSheetSnapshots (render);
    renderBeatTimingSnapshots (render);
    renderUtilityEditorSnapshots (render);
    renderMorphSnapshots (render);
    renderWeightSumSnapshots (render);
    renderBrownianSnapshots (render);
    renderSettingsSnapshots (render);
    renderMenuSnapshots (render);

    FileManager::setApplicationDataFolder ({});
    settingsFolder.getFile().deleteRecursively();
    return failures == 0 ? 0 : 1;
}
