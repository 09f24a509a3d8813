/*
 * Draws the module type picker and the role and progression sheets, one picture for each row of a
 * table of scenes. Every scene gets a processor of its own, whose chain is first brought into the
 * state the sheet is to show; the shell is then built on that chain, ticked by hand and asked
 * through its home page to open the sheet. The settled shell goes to the render callback under the
 * row's name. The scenes share the link folder but no processor or shell.
 */
#include "ModuleSheetSnapshots.h"
#include "SnapshotScenes.h"

#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
enum class ModuleSheetScene
{
    pickerChain,
    pickerSingle,
    roleGenerate,
    roleModify,
    roleBranch,
    roleBeat,
    progressionTime,
    progressionNote
};

void renderModuleSheetScene (const std::function<void (juce::Component&, const juce::String&)>& render, ModuleSheetScene scene,
                       const juce::String& name, const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    auto& chain = processor.sequencerManager;
    const auto sibling = scene == ModuleSheetScene::pickerSingle;

    if (sibling)
    {
        chain.resetForDestination (false);
        chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
    }
    else
    {
        processor.activateMidiOutput (false);

        if (scene == ModuleSheetScene::roleBeat)
            chain.setSequencerTypeImpl ({ ModuleTypes::beatType, 0, true, {} });

        if (scene == ModuleSheetScene::progressionNote)
            chain.setSequencerTypeImpl ({ ModuleTypes::weightType, 0, true, {} });

        // Taken after the type is set, so that the reference is to the module the scene ends up
        // with and not to one the type change may have replaced.
        auto& module = *chain.getModule (0);

        if (scene == ModuleSheetScene::roleModify)
            module.setModuleType (MidiModule::modify, false, true);

        if (scene == ModuleSheetScene::roleBranch)
            module.setModuleType (MidiModule::add, false, true);

        if (scene == ModuleSheetScene::progressionTime)
        {
            // A note value whose name takes two lines on the dial.
            auto progression = module.progression;
            progression.noteValue = 8;
            module.setProgression (progression, false);
        }

        if (scene == ModuleSheetScene::progressionNote)
        {
            // Edited as a copy and handed back through setProgression, so the module gets the new
            // style and the new channel together in one call.
            auto progression = module.progression;
            progression.style = ModulatorProgressionStyle::everyNote;
            progression.laneChannels[0] = 3;
            module.setProgression (progression, false);
        }
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    // With its timer stopped the shell does not tick by itself: the ticks given below decide how
    // far it has advanced, however fast the machine is.
    shell.stopTimer();
    auto& home = shell.homePage;

    if (sibling)
        SnapshotScenes::showSaltmereHome (shell);

    SnapshotScenes::tickSeeded (shell, 24);

    // There is no default on purpose of coverage: a scene added to the enum without a case here
    // would be rendered with no sheet open, and a compiler can warn about the missing enumerator.
    switch (scene)
    {
        case ModuleSheetScene::pickerChain:
            home.addNewSequencer();
            break;
        case ModuleSheetScene::pickerSingle:
            home.changeSequencer();
            break;
        case ModuleSheetScene::roleGenerate:
        case ModuleSheetScene::roleModify:
        case ModuleSheetScene::roleBranch:
        case ModuleSheetScene::roleBeat:
            home.openSequencerPage (0);
            home.openModuleTypeSheet();
            break;
        case ModuleSheetScene::progressionTime:
        case ModuleSheetScene::progressionNote:
            home.openSequencerPage (0);
            home.openProgressionSheet();
            break;
    }

    SnapshotScenes::tick (shell);
    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderModuleSheetSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    // Declared outside the loop, so that it outlives each processor that is given its folder.
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<ModuleSheetScene, const char*> scenes[] {
        { ModuleSheetScene::pickerChain, "sheet-picker-chain" },
        { ModuleSheetScene::pickerSingle, "sheet-picker-single" },
        { ModuleSheetScene::roleGenerate, "sheet-role-generate" },
        { ModuleSheetScene::roleModify, "sheet-role-modify" },
        { ModuleSheetScene::roleBranch, "sheet-role-branch" },
        { ModuleSheetScene::roleBeat, "sheet-role-beat" },
        { ModuleSheetScene::progressionTime, "sheet-progression-time" },
        { ModuleSheetScene::progressionNote, "sheet-progression-note" },
    };

    for (const auto& [scene, name] : scenes)
        renderModuleSheetScene (render, scene, name, linkFolder.get());
}
