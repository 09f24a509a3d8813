/*
 * Draws seven pictures of four module types, each from a processor and a shell of its own, so no
 * scene inherits another's notes or settings. renderUtilityScene puts the module into slot 0,
 * adjusts it, builds the shell over the chain and ticks once. Only then do the notes go in through
 * processBlock, so that whatever they set off on screen plays out during the ticks that follow,
 * and the settled render comes last.
 */
#include "UtilityEditorSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
// The scene decides the module type, the settings changed, whether the module's page is opened,
// which notes are played and how many ticks run before the picture.
enum class UtilityScene
{
    probabilityPage,
    probabilityHome,
    chordDefaults,
    chordFading,
    channelDefaults,
    channelFading,
    limiter
};

// One audio block with these note-ons, a sample apart.
void playUtilityNotes (LumivaneAudioProcessor& processor, std::initializer_list<int> notes)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto note : notes)
        buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position++);

    // The length matches the 512 samples prepareProcessor announces. Twelve notes take positions 0
    // to 11, well inside the block.
    juce::AudioBuffer<float> audio (2, 512);
    processor.processBlock (audio, buffer);
}

void renderUtilityScene (const SnapshotScenes::Render& render, UtilityScene scene,
                         const juce::String& name, const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;

    const auto type = [scene]
    {
        switch (scene)
        {
            case UtilityScene::probabilityPage:
            case UtilityScene::probabilityHome: return ModuleTypes::probabilityType;
            case UtilityScene::chordDefaults:
            case UtilityScene::chordFading: return ModuleTypes::chordType;
            case UtilityScene::channelDefaults:
            case UtilityScene::channelFading: return ModuleTypes::channelType;
            // Leaves the switch for the return below it. With no default label, a compiler can
            // warn about a scene added without a case; such a scene would end up with a Limiter.
            case UtilityScene::limiter: break;
        }

        return ModuleTypes::limiterType;
    }();

    chain.setSequencerTypeImpl ({ type, 0, false, {} });
    auto* module = chain.getModule (0);

    // A cast gives null when the module is not of that class, which skips the block.
    if (auto* probability = dynamic_cast<ProbabilityMidiModule*> (module))
    {
        // A fixed seed makes the module's own draws repeat from run to run; the seed set further
        // down is for a different generator.
        probability->random.setSeed (11);
        probability->edit ({}, MidiModule::StateChange::atOnce, [] (MidiModule& m)
        {
            auto& p = static_cast<ProbabilityMidiModule&> (m);
            p.stepCount = 5;
            // Eight values for five steps: the last three lie beyond stepCount. Counted from zero,
            // currentStep 2 is the entry 0.75.
            p.probabilities = { 1.0, 0.5, 0.75, 0.25, 0.9, 1.0, 1.0, 1.0 };
            p.currentStep = 2;
        });
    }

    // The defaults scene has the same module type, so the scene is tested as well; otherwise both
    // channel pictures would get these settings.
    if (auto* channels = dynamic_cast<ChannelsMidiModule*> (module); channels != nullptr && scene == UtilityScene::channelFading)
    {
        channels->edit ({}, MidiModule::StateChange::atOnce, [] (MidiModule& m)
        {
            auto& c = static_cast<ChannelsMidiModule&> (m);
            c.distributionMode = ChannelsMidiModule::duplicate;
            c.outputChannels = { 1, 2, 0, 4, 10 };
        });
    }

    if (auto* limiter = dynamic_cast<LimiterMidiModule*> (module))
    {
        limiter->setRangeTop (96);
        limiter->setRangeBottom (40);
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;
    // Seeded once here rather than through tickSeeded, because the notes go in between the first
    // tick and the rest, and seeding again there would restart the sequence.
    ThreadRandom::get().setSeed (7);
    SnapshotScenes::tick (shell);

    if (scene == UtilityScene::probabilityPage)
        home.openSequencerPage (0);

    if (scene == UtilityScene::probabilityPage || scene == UtilityScene::probabilityHome)
        playUtilityNotes (processor, { 60, 62, 64, 65, 67, 69, 71, 72, 67, 64, 62, 55 });

    if (scene == UtilityScene::chordFading || scene == UtilityScene::channelFading)
        playUtilityNotes (processor, { 60 });

    // Half-way through a fade, or long enough for the rest to settle.
    const auto ticks = (scene == UtilityScene::chordFading || scene == UtilityScene::channelFading) ? 12 : 24;

    // With 1000 / 24 ms to a tick, 12 ticks are 500 ms after the note and 24 are a full second.
    for (int tick = 0; tick < ticks; ++tick)
        SnapshotScenes::tick (shell);

    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderUtilityEditorSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    // Declared outside the loop so that the folder outlasts each scene's processor and is removed
    // after the last one.
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<UtilityScene, const char*> scenes[] {
        { UtilityScene::probabilityPage, "editor-probability-module-page" },
        { UtilityScene::probabilityHome, "editor-probability-home-view" },
        { UtilityScene::chordDefaults, "editor-chord-defaults" },
        { UtilityScene::chordFading, "editor-chord-fading" },
        { UtilityScene::channelDefaults, "editor-channel-defaults" },
        { UtilityScene::channelFading, "editor-channel-fading" },
        { UtilityScene::limiter, "editor-limiter-range-40-96" },
    };

    for (const auto& [scene, name] : scenes)
        renderUtilityScene (render, scene, name, linkFolder.get());
}
