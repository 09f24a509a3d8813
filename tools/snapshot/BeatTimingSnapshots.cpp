/*
 * Renders a table of scenes one after another, each with a processor and editor shell of its own,
 * so that no scene inherits another's state. A scene puts one module into a fixed state by writing
 * to the engine directly, opens that module's page or stays on the home view, and hands the shell
 * to the caller's render function. Positions and the fired note are set by hand instead of being
 * played, and explicit ticks move the editor on. The scenes share only the link folder.
 */
#include "BeatTimingSnapshots.h"
#include "SnapshotScenes.h"

#include "engine/RhythmMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

// A namespace of its own: its helpers' names are the other snapshot files' too, and
// the file may share a batch with them.
namespace beattimingsnapshots
{
namespace
{
enum class Scene
{
    beatEuclidean,
    beatMorph,
    beatNoteLengths,
    beatHome,
    timingSwing,
    timingHumanize,
    timingCustom,
    timingHome
};

// Decides which module renderScene builds: a new Beat scene left out here would get a Timing
// module and miss its setup.
bool isBeat (Scene scene)
{
    return scene == Scene::beatEuclidean || scene == Scene::beatMorph || scene == Scene::beatNoteLengths || scene == Scene::beatHome;
}

void setUpBeat (RhythmMidiModule& beat, Scene scene)
{
    if (scene == Scene::beatMorph)
    {
        beat.setRhythmMode (RhythmMidiModule::morphingRhythm);
        beat.changesPerLoop = 2;
        beat.changeFrequency = 3;
        // The argument is added to the present length: 8 + 4 = 12. It comes before the toggles
        // because stage 9 lies beyond the first eight.
        beat.changeSequenceLength (4); // 12 stages

        for (const auto stage : { 1, 4, 9 })
            beat.toggleStage (stage);

        for (const auto stage : { 0, 4, 7 })
            beat.toggleStageLock (stage);

        // Stage 4 is among both the toggled and the locked ones, so the playing mark is shown on a
        // locked stage.
        beat.controller.currentStage = 4;
        return;
    }

    // The three other Beat scenes get here; the Euclidean and home ones change nothing else and
    // keep the module's defaults.
    beat.controller.currentStage = 3;

    if (scene == Scene::beatNoteLengths)
    {
        const double lengths[] { 1.0, 0.5, 1.5, 0.25, 2.0, 0.75, 1.0, 0.1 };

        for (int stage = 0; stage < 8; ++stage)
            beat.setStageGateLength (stage, lengths[stage]);
    }
}

void setUpTiming (TimingMidiModule& timing, Scene scene)
{
    if (scene == Scene::timingSwing || scene == Scene::timingHome)
    {
        timing.setSwingKnob (70.0);
        return;
    }

    if (scene == Scene::timingHumanize)
    {
        timing.setTimingMode (TimingMidiModule::humanize);
        timing.setMaxRandomDelay (120.0);
        return;
    }

    timing.setTimingMode (TimingMidiModule::custom);
    // A relative change again: 8 + 1 = 9 steps, one for each delay below.
    timing.changeSequenceLength (1);
    const int delays[] { 0, 10, 25, 50, 80, 120, 180, 250, 40 };

    for (int step = 0; step < 9; ++step)
        timing.setStepDelay (step, delays[step]);

    timing.sequencePosition = 3;
}

void renderScene (const SnapshotScenes::Render& render, Scene scene, const juce::String& name,
                  const juce::File& linkFolder)
{
    // Declared before the shell, which is given references to its members, so that it is destroyed
    // after the shell.
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    const auto beat = isBeat (scene);

    // A Beat module leads the chain; a Timing module follows the seeded Step module.
    if (beat)
        chain.setSequencerTypeImpl ({ ModuleTypes::beatType, 0, false, {} });
    else
        chain.addSequencer (ModuleTypes::timingType, false);

    const auto index = beat ? 0 : 1;
    auto* module = chain.getModule (index);

    // A cast that does not match gives null and its setup is skipped, so both can be tried on
    // whichever module the scene has.
    if (auto* rhythm = dynamic_cast<RhythmMidiModule*> (module))
        setUpBeat (*rhythm, scene);

    if (auto* timing = dynamic_cast<TimingMidiModule*> (module))
        setUpTiming (*timing, scene);

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    // With the timer stopped, the ticks below move the editor on, however long the machine takes
    // over a scene.
    shell.stopTimer();
    auto& home = shell.homePage;
    SnapshotScenes::tick (shell);
    home.navigateToSequencer (index);

    if (scene != Scene::beatHome && scene != Scene::timingHome)
        home.openSequencerPage (index);

    if (scene == Scene::beatNoteLengths)
        home.stepCustomModLane();

    // A note delayed by 120 ms has just left the humanizer.
    if (auto* timing = dynamic_cast<TimingMidiModule*> (module); timing != nullptr && scene == Scene::timingHumanize)
    {
        // Set only after the first tick and the opening of the page, so that neither can use up
        // the flag before the tick that leads to the picture.
        timing->lastDelayMs = 120;
        timing->noteFired = true;
    }

    SnapshotScenes::tick (shell);
    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace
} // namespace beattimingsnapshots

void renderBeatTimingSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    using beattimingsnapshots::Scene;
    // Kept for the whole loop, since each scene's processor is prepared with this folder.
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<Scene, const char*> scenes[] {
        { Scene::beatEuclidean, "editor-beat-euclidean-page" },
        { Scene::beatMorph, "editor-beat-morph-locks" },
        { Scene::beatNoteLengths, "editor-beat-note-length-lane" },
        { Scene::beatHome, "editor-beat-home-view" },
        { Scene::timingSwing, "editor-timing-swing-page" },
        { Scene::timingHumanize, "editor-timing-humanize-page" },
        { Scene::timingCustom, "editor-timing-custom-9-steps" },
        { Scene::timingHome, "editor-timing-home-view" },
    };

    for (const auto& [scene, name] : scenes)
        beattimingsnapshots::renderScene (render, scene, name, linkFolder.get());
}
