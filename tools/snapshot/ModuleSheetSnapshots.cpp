#include "ModuleSheetSnapshots.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
enum class SheetScene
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

void renderSheetScene (const std::function<void (juce::Component&, const juce::String&)>& render, SheetScene scene,
                       const juce::String& name, const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    processor.communicationManager.ipcManager.setPipeFolder (linkFolder);
    processor.communicationManager.ipcManager.setApplicationDataFolder (linkFolder);
    processor.prepareToPlay (48000.0, 512);
    auto& chain = processor.sequencerManager;
    const auto sibling = scene == SheetScene::pickerSingle;

    if (sibling)
    {
        chain.resetForDestination (false);
        chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
    }
    else
    {
        processor.activateMidiOutput (false);

        if (scene == SheetScene::roleBeat)
            chain.setSequencerTypeImpl ({ ModuleTypes::beatType, 0, true, {} });

        if (scene == SheetScene::progressionNote)
            chain.setSequencerTypeImpl ({ ModuleTypes::weightType, 0, true, {} });

        auto& module = *chain.getModule (0);

        if (scene == SheetScene::roleModify)
            module.setModuleType (MidiModule::modify, false, true);

        if (scene == SheetScene::roleBranch)
            module.setModuleType (MidiModule::add, false, true);

        if (scene == SheetScene::progressionNote)
        {
            auto progression = module.progression;
            progression.style = ModulatorProgressionStyle::everyNote;
            progression.laneChannels[0] = 3;
            module.setProgression (progression, false);
        }
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;

    if (sibling)
    {
        shell.splashPage.setVisible (false);
        home.connectedToSaltmere();
        home.initialize();
        home.setVisible (true);
    }

    ThreadRandom::get().setSeed (7);

    for (int tick = 0; tick < 24; ++tick)
        shell.timerCallback();

    switch (scene)
    {
        case SheetScene::pickerChain:
            home.addNewSequencer();
            break;
        case SheetScene::pickerSingle:
            home.changeSequencer();
            break;
        case SheetScene::roleGenerate:
        case SheetScene::roleModify:
        case SheetScene::roleBranch:
        case SheetScene::roleBeat:
            home.openSequencerPage (0);
            home.openModuleTypeSheet();
            break;
        case SheetScene::progressionTime:
        case SheetScene::progressionNote:
            home.openSequencerPage (0);
            home.openProgressionSheet();
            break;
    }

    shell.timerCallback();
    (void) shell.createComponentSnapshot (shell.getLocalBounds());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    render (shell, name);
}
} // namespace

void renderModuleSheetSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    const juce::TemporaryFile linkFolder;
    linkFolder.getFile().createDirectory();

    const std::pair<SheetScene, const char*> scenes[] {
        { SheetScene::pickerChain, "sheet-picker-chain" },
        { SheetScene::pickerSingle, "sheet-picker-single" },
        { SheetScene::roleGenerate, "sheet-role-generate" },
        { SheetScene::roleModify, "sheet-role-modify" },
        { SheetScene::roleBranch, "sheet-role-branch" },
        { SheetScene::roleBeat, "sheet-role-beat" },
        { SheetScene::progressionTime, "sheet-progression-time" },
        { SheetScene::progressionNote, "sheet-progression-note" },
    };

    for (const auto& [scene, name] : scenes)
        renderSheetScene (render, scene, name, linkFolder.getFile());

    linkFolder.getFile().deleteRecursively();
}
