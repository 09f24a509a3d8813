/*
 * Draws two module types in three views each, every picture from a processor and a shell of its
 * own. renderStageScene puts the module into slot 0, fills in its stages, builds the shell, opens
 * what the view calls for and renders after a second of seeded ticks. The set-up functions cast
 * the module without a check, so the type given to the chain has to fit the function chosen for
 * it.
 */
#include "WeightSumSnapshots.h"
#include "SnapshotScenes.h"

#include "engine/RandomizerMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

namespace
{
// Each view builds on the one before: page opens the module's page, and stageLane opens that page
// and then the lane.
enum class StageView
{
    home,
    page,
    stageLane
};

void setUpWeightModule (MidiModule& module)
{
    module.edit ({}, MidiModule::StateChange::atOnce, [] (MidiModule& m)
    {
        auto& data = static_cast<RandomizerMidiModule&> (m).data;
        const int pitches[] { 0, 7, 12, -5 };
        // The weights add up to 1.0, so each one is also its stage's share: 0.4 is 40 percent.
        const double weights[] { 0.3, 0.2, 0.1, 0.4 };
        const double gates[] { 1.0, 0.5, 2.0, 0.25 };
        const double velocities[] { 1.0, 1.5, 0.75, 3.0 };

        // The four arrays are read in step, so the last stage gets pitch -5, weight 0.4, gate 0.25
        // and velocity 3.0.
        for (size_t i = 0; i < 4; ++i)
        {
            auto& stage = data.stages[i];
            stage.pitch = pitches[i];
            stage.probability = weights[i];
            stage.enabled = true;
            stage.gateLength = gates[i];
            stage.velocity = velocities[i];
        }

        // Counted from zero: the stage with pitch 7 and weight 0.2.
        data.position[0] = 1;
    });
}

void setUpSumModule (MidiModule& module)
{
    module.edit ({}, MidiModule::StateChange::atOnce, [] (MidiModule& m)
    {
        auto& data = static_cast<SquaresMidiModule&> (m).data;
        data.stageCount = 5;
        // Stages count from zero, so index 4 below is the last of the five. Fields not set here
        // keep the values the module came with.
        data.stages[1].isOn = true;
        data.stages[3].isOn = true;
        data.stages[2].gateFactor = 0.5;
        data.stages[4].velocityFactor = 2.5;
    });
}

void renderStageScene (const SnapshotScenes::Render& render, ModuleTypes::SequencerType type, StageView view, const juce::String& name,
                       const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    chain.setSequencerTypeImpl ({ type, 0, false, {} });
    chain.setOctave (3);

    // Any type other than weightType is set up as a Sum module, so a further type in the scene
    // table needs a branch here.
    if (type == ModuleTypes::weightType)
        setUpWeightModule (*chain.getModule (0));
    else
        setUpSumModule (*chain.getModule (0));

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;
    SnapshotScenes::tick (shell);

    if (view != StageView::home)
        home.openSequencerPage (0);

    // The stage lane scene passes the test above too, so its page is already open.
    if (view == StageView::stageLane)
        home.setModLaneVisible (true);

    // Seeding after the views are open starts these ticks from the same point, whatever the
    // earlier tick drew.
    SnapshotScenes::tickSeeded (shell, 24);
    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderWeightSumSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;

    struct Scene
    {
        ModuleTypes::SequencerType type;
        StageView view;
        const char* name;
    };

    const Scene scenes[] {
        { ModuleTypes::weightType, StageView::home, "editor-weight-home-view" },
        { ModuleTypes::weightType, StageView::page, "editor-weight-module-page" },
        { ModuleTypes::weightType, StageView::stageLane, "editor-weight-stage-lane" },
        { ModuleTypes::sumType, StageView::home, "editor-sum-home-view" },
        { ModuleTypes::sumType, StageView::page, "editor-sum-module-page" },
        { ModuleTypes::sumType, StageView::stageLane, "editor-sum-stage-lane" },
    };

    for (const auto& scene : scenes)
        renderStageScene (render, scene.type, scene.view, scene.name, linkFolder.get());
}
