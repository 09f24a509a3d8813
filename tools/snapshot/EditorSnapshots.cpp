/*
 * Draws the module editors scene by scene, each on a fresh processor and shell. A table pairs
 * scenes with picture names, and the module chain and its lane data are set before the shell is
 * built on them. The home page is then moved to the wanted view, the random generator is seeded,
 * and a loop here ticks the shell in place of its own timer. The scenes share one link folder.
 */
#include "EditorSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/PitchStepSequencerComponent.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
enum class Scene
{
    stepMidiHome,
    stepMidiPage,
    stepSiblingLoopers,
    shift3,
    shift7,
    midi3,
    midi7
};

void renderScene (const std::function<void (juce::Component&, const juce::String&)>& render, Scene scene, const juce::String& name,
                  const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    auto& chain = processor.sequencerManager;
    const auto midi = scene == Scene::stepMidiHome || scene == Scene::stepMidiPage;

    if (midi)
    {
        // Slot 0 must hold a StepSequencerMidiModule after this call, since the cast below is
        // dereferenced at once.
        processor.activateMidiOutput (false);
        auto& step = *dynamic_cast<StepSequencerMidiModule*> (chain.getModule (0));
        const int pitches[] { 0, 3, 7, 12, 5, -2, 10, 7 };

        // The bound equals the number of entries in pitches, so the two change together.
        for (size_t s = 0; s < 8; ++s)
            step.data.stages[s].pitch = pitches[s];

        step.data.stages[5].enabled = false;
        step.data.position[0] = 2;
    }
    else
    {
        // Of the scenes that reach this branch, those not named in the choice below take midiType,
        // so a new scene with another module needs its own case.
        chain.resetForDestination (false);
        const auto type = scene == Scene::stepSiblingLoopers ? ModuleTypes::stepType
                        : (scene == Scene::shift3 || scene == Scene::shift7) ? ModuleTypes::shiftType
                                                                               : ModuleTypes::midiType;
        chain.setSequencerTypeImpl ({ type, 0, true, {} });
        // shift7 and midi7 give 7, stepSiblingLoopers gives 4, and shift3 and midi3 fall through
        // to 3.
        chain.setActiveLooperCount ((scene == Scene::shift7 || scene == Scene::midi7) ? 7 : (scene == Scene::stepSiblingLoopers ? 4 : 3));
        auto* module = chain.getModule (0);

        // The list has seven values, enough for the largest looper count; the scene with three
        // loopers uses the same list.
        if (auto* shift = dynamic_cast<PitchShifterMidiModule*> (module))
            shift->lanePitch = { 0, 7, -5, 12, 3, -12, 5 };

        if (auto* controller = dynamic_cast<MidiControllerMidiModule*> (module))
            controller->lanePitch = { 0, 4, 7, -3, 12, 2, -5 };

        if (auto* step = dynamic_cast<StepSequencerMidiModule*> (module))
        {
            step->data.startPosition[1] = 2;
            step->data.position[1] = 5;
        }
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    // Otherwise the shell's timer could add ticks of its own, and the number run before the
    // picture would vary.
    shell.stopTimer();
    auto& home = shell.homePage;

    if (! midi)
        SnapshotScenes::showSaltmereHome (shell);

    if (scene == Scene::stepMidiPage || scene == Scene::stepSiblingLoopers)
        home.openSequencerPage (0);

    if (scene == Scene::stepSiblingLoopers)
    {
        // The chain's notices of the new type rebuild the slot's editor at the first
        // tick: the mode is entered on the editor that stays.
        SnapshotScenes::tick (shell);
        // Taken after the tick, which replaces the editor, and held to the end of the block so
        // that it covers each use of the pointer read from the list.
        const juce::ScopedLock lock (home.sequencersLock);

        if (auto* editor = dynamic_cast<PitchStepSequencerComponent*> (home.sequencers[0]))
        {
            // Through the buttons' actions, at once: a click the framework posts also
            // shows the button pressed until a timer of its own lets it go, which may run
            // before the picture is taken or after it.
            editor->looperPositions.changeButton.onClick();
            editor->looperPositions.rocker.getPlusButton().onClick();
        }
    }

    if (scene == Scene::midi3 || scene == Scene::midi7)
    {
        // The raw data is three bytes, 0x90, 43 and 100: note-on for channel 1, note 43, velocity
        // 100.
        const auto note = juce::MidiMessage::noteOn (1, 43, (juce::uint8) 100);
        chain.noteLastNoteOn (note.getRawData(), note.getRawDataSize(), 0);
    }

    // Seeded only now, so random numbers drawn while the shell was built and its page opened do
    // not shift the sequence the loop starts from.
    ThreadRandom::get().setSeed (7);

    // Five scenes run all 48 ticks; midi3 and midi7 leave after the first.
    for (int tick = 0; tick < 24 * 2; ++tick)
    {
        SnapshotScenes::tick (shell);

        // The MIDI editor's dots show for a second: render while they do.
        if (tick == 0 && (scene == Scene::midi3 || scene == Scene::midi7))
            break;
    }

    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderEditorSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;

    // A scene is drawn only if it has a row here, and the text is the name its picture gets.
    const std::pair<Scene, const char*> scenes[] {
        { Scene::stepMidiHome, "editor-step-midi-home-view" },
        { Scene::stepMidiPage, "editor-step-midi-module-page" },
        { Scene::stepSiblingLoopers, "editor-step-sibling-looper-positions" },
        { Scene::shift3, "editor-shift-3-loopers" },
        { Scene::shift7, "editor-shift-7-loopers" },
        { Scene::midi3, "editor-midi-3-loopers" },
        { Scene::midi7, "editor-midi-7-loopers" },
    };

    for (const auto& [scene, name] : scenes)
        renderScene (render, scene, name, linkFolder.get());
}
