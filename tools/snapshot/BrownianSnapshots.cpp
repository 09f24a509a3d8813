/*
 * Renders one Brownian module twice, as its page and as the home view, each time from a new
 * processor and shell. The walk is computed in a single edit from a fixed seed instead of being
 * played, and the editor is then ticked until it is drawn.
 */
#include "BrownianSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "engine/BrownianMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

namespace
{
void renderBrownianScene (const SnapshotScenes::Render& render, bool page, const juce::String& name,
                          const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    chain.setSequencerTypeImpl ({ ModuleTypes::brownianType, 0, false, {} });
    chain.setRootNote (0);
    chain.setOctave (1);

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;
    // The first tick comes before the walk, so the editor has started from the unwalked module
    // when the new state arrives.
    SnapshotScenes::tickSeeded (shell, 1);

    if (page)
        home.openSequencerPage (0);

    // A seeded walk, as the audio thread would step it.
    if (auto* brownian = dynamic_cast<BrownianMidiModule*> (chain.getModule (0)))
    {
        // Seeded right before the edit: random draws made earlier, such as while the shell was
        // built, cannot shift the walk.
        ThreadRandom::get().setSeed (5);
        brownian->edit ({}, MidiModule::StateChange::atOnce, [] (MidiModule& m)
        {
            auto& walk = static_cast<BrownianMidiModule&> (m).data;
            // Probability and boundary mode are set before the loop, because the steps depend on
            // them.
            walk.fallProbability = 0.55;
            walk.boundaryMode = ModuleData::Brownian::cascade;

            for (int step = 0; step < 14; ++step)
                walk.increment (0);
        });
        brownian->refreshRequested = true;
    }

    // The refresh request has to precede these ticks, which give the editor 24 turns to take up
    // the walk.
    for (int tick = 0; tick < 24; ++tick)
        SnapshotScenes::tick (shell);

    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderBrownianSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;
    renderBrownianScene (render, true, "editor-brownian-module-page", linkFolder.get());
    renderBrownianScene (render, false, "editor-brownian-home-view", linkFolder.get());
}
