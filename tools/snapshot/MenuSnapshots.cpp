#include "MenuSnapshots.h"
#include "SnapshotScenes.h"

#include "engine/MidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <vector>

namespace
{
// The boxes of the shell that are shown and not under a sheet.
std::vector<juce::ComboBox*> reachableComboBoxes (juce::Component& shell, juce::Component& parent)
{
    std::vector<juce::ComboBox*> found;

    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || ! shell.isParentOf (child))
            continue;

        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            const auto* hit = shell.getComponentAt (shell.getLocalArea (box, box->getLocalBounds()).getCentre());

            if (hit == box || box->isParentOf (hit))
                found.push_back (box);
        }
        else
        {
            for (auto* inner : reachableComboBoxes (shell, *child))
                found.push_back (inner);
        }
    }

    return found;
}

// Without an X server the framework knows no screen, and a menu is placed on the
// screen its box is on: a stand-in screen larger than the editor at any scale.
void giveTheFrameworkAScreen()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    if (! displays.displays.isEmpty())
        return;

    juce::Displays::Display screen;
    screen.isMain = true;
    screen.totalArea = screen.userArea = { 0, 0, 4096, 4096 };
    screen.scale = 1.0;
    screen.dpi = 96.0;
    displays.displays.add (screen);
}

struct Scene
{
    const char* name;
    ModuleTypes::SequencerType type;
    std::function<void (ResizableComponent&, LumivaneAudioProcessor&)> open;
    bool firstBoxOnly = false;
};
} // namespace

void renderMenuSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    giveTheFrameworkAScreen();
    const SnapshotScenes::LinkFolder linkFolder;

    const auto modulePage = [] (ResizableComponent& shell, LumivaneAudioProcessor&) { shell.homePage.openSequencerPage (0); };

    const Scene scenes[] = {
        { "scale", ModuleTypes::stepType, [] (ResizableComponent& shell, LumivaneAudioProcessor&) { shell.homePage.openScalePage(); } },
        { "timing", ModuleTypes::timingType, modulePage },
        { "beat", ModuleTypes::beatType, modulePage },
        { "limiter", ModuleTypes::limiterType, modulePage },
        { "channel", ModuleTypes::channelType, modulePage },
        { "role-sheet", ModuleTypes::stepType, [] (ResizableComponent& shell, LumivaneAudioProcessor&)
          {
              shell.homePage.openSequencerPage (0);
              shell.homePage.openModuleTypeSheet();
          } },
        { "role-sheet-beat-transposing", ModuleTypes::beatType, [] (ResizableComponent& shell, LumivaneAudioProcessor& processor)
          {
              processor.sequencerManager.getModule (0)->setModuleType (MidiModule::modify, false, true);
              shell.homePage.openSequencerPage (0);
              shell.homePage.openModuleTypeSheet();
          } },
        { "progression-sheet", ModuleTypes::stepType, [] (ResizableComponent& shell, LumivaneAudioProcessor&)
          {
              shell.homePage.openSequencerPage (0);
              shell.homePage.openProgressionSheet();
          } },
        { "parameters-sheet", ModuleTypes::stepType, [] (ResizableComponent& shell, LumivaneAudioProcessor&)
          { shell.homePage.parametersComponent.open (0, UiCommon::midiOutput); },
          true },
    };

    for (const auto& scene : scenes)
    {
        LumivaneAudioProcessor processor;
        SnapshotScenes::prepareProcessor (processor, linkFolder.get());
        processor.activateMidiOutput (false);
        processor.sequencerManager.setSequencerTypeImpl ({ scene.type, 0, false, {} });

        ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager,
                                  processor.sequencerManager);
        shell.stopTimer();
        // As the editor window shows it: what a click finds is what is visible.
        shell.setVisible (true);
        shell.homePage.refreshFromModel();
        scene.open (shell, processor);
        SnapshotScenes::tickSeeded (shell, 24 * 60);

        // Boxes lay their texts out after their first paint.
        (void) shell.createComponentSnapshot (shell.getLocalBounds());
        SnapshotScenes::dispatchPending();

        auto boxes = reachableComboBoxes (shell, shell);

        if (scene.firstBoxOnly && ! boxes.empty())
            boxes.resize (1);

        // Rendered as soon as the menu opens, the scene settled before: a menu stays
        // open only while the message loop finds a window of the program in front (it
        // has none here), and closes once its timer has found none for 10 ms, which a
        // busy machine's message loop may reach.
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            boxes[i]->showPopup();
            render (shell, juce::String ("menu-") + scene.name + (boxes.size() > 1 ? "-" + juce::String (i + 1) : ""));
            juce::PopupMenu::dismissAllActiveMenus();
            SnapshotScenes::dispatchPending();
        }
    }
}
