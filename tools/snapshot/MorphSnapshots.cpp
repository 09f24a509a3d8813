/*
 * Draws the Morph editor on the home view, on its page and with a sibling's loopers, from stage
 * data computed by fixed formulas. Each scene sets its module's data directly, builds the shell
 * over it, opens what the scene needs and ticks the shell before the picture is taken. The
 * module's data stays shared with the running shell, so the number of changes per loop is held at
 * zero during the ticks and put back just before rendering.
 */
#include "MorphSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "engine/TuringMachineMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/PitchTuringMachineComponent.h"
#include "ui/shell/ResizableComponent.h"

#include <cmath>

namespace
{
enum class MorphScene
{
    homeView,
    page8,
    page16,
    stageLane,
    siblingLoopers
};

void renderMorphScene (const SnapshotScenes::Render& render, MorphScene scene, const juce::String& name, const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    auto& chain = processor.sequencerManager;
    const auto sibling = scene == MorphScene::siblingLoopers;

    if (sibling)
    {
        chain.resetForDestination (false);
        chain.setActiveLooperCount (4);
    }
    else
    {
        processor.activateMidiOutput (false);
    }

    chain.setSequencerTypeImpl ({ ModuleTypes::morphType, 0, true, {} });
    // The dereference relies on the type set in the line before: for a module of another class the
    // cast would give null.
    auto& morph = *dynamic_cast<TuringMachineMidiModule*> (chain.getModule (0));
    auto& data = morph.data;
    data.setLength (scene == MorphScene::page16 ? 16 : 8);

    // All 16 stages are filled even when the length is 8. Pitch stays between 0.05 and 0.95,
    // stages 1, 4, 7, 10 and 13 are locked, gate length climbs from 0.25 to 1.5 over six stages
    // and velocity falls from 1.5 to 0.7 over five. Stage 7, for example, is locked with gate
    // length 0.5 and velocity 1.1.
    for (int s = 0; s < 16; ++s)
    {
        auto& stage = data.stages[(size_t) s];
        stage.pitch = 0.5 + 0.45 * std::sin ((double) s * 0.9);
        stage.locked = s % 3 == 1;
        stage.gateLength = 0.25 + 0.25 * (double) (s % 6);
        stage.velocity = 1.5 - 0.2 * (double) (s % 5);
    }

    data.stages[5].enabled = false;
    data.position[0] = 2;
    data.changesPerLoop = 3;
    data.changeFrequency = 2;

    if (sibling)
    {
        data.startPosition[1] = 1;
        data.position[1] = 5;
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;

    if (sibling)
        SnapshotScenes::showSaltmereHome (shell);

    // The editor built for the new type, before anything is opened on it.
    data.changesPerLoop = 0;
    SnapshotScenes::tick (shell);

    if (scene != MorphScene::homeView)
        home.openSequencerPage (0);

    if (scene == MorphScene::stageLane)
        home.setModLaneVisible (true);

    if (sibling)
    {
        // Held while the editor is looked up and its actions run. A juce::CriticalSection is
        // re-entrant, so an action that takes this lock again on the same thread does not block.
        const juce::ScopedLock lock (home.sequencersLock);

        if (auto* editor = dynamic_cast<PitchTuringMachineComponent*> (home.sequencers[0]))
        {
            // Through the buttons' actions, at once: a click the framework posts also
            // shows the button pressed until a timer of its own lets it go, which may run
            // before the picture is taken or after it.
            editor->looperPositions.changeButton.onClick();
            editor->looperPositions.rocker.getPlusButton().onClick();
        }
    }

    // No stage changes while the scene settles: the picture shows the stages set above.
    ThreadRandom::get().setSeed (7);

    // These 48 ticks follow the seeding, so what they draw from ThreadRandom on this thread starts
    // from the same point in each scene.
    for (int tick = 0; tick < 24 * 2; ++tick)
        SnapshotScenes::tick (shell);

    data.changesPerLoop = 3;
    // The value was put back without a tick after it, so the home page is told to read the model
    // again before the picture.
    home.refreshFromModel();
    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderMorphSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<MorphScene, const char*> scenes[] {
        { MorphScene::homeView, "editor-morph-midi-home-view" },
        { MorphScene::page8, "editor-morph-midi-8-stages" },
        { MorphScene::page16, "editor-morph-midi-16-stages" },
        { MorphScene::stageLane, "editor-morph-midi-stage-lane" },
        { MorphScene::siblingLoopers, "editor-morph-sibling-looper-positions" },
    };

    for (const auto& [scene, name] : scenes)
        renderMorphScene (render, scene, name, linkFolder.get());
}
