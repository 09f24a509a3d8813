/*
 * Draws the rearrange sheet in the middle of a drag, the looper directions sheet for three and for
 * seven loopers, and the glide sheet. The rearrange scene uses a MIDI output chain of several
 * modules, the others a sibling with one Step module and looper settings. Each scene finishes its
 * model and its ticks before it opens a sheet, and the drag is imitated by writing the list's drag
 * state directly, with no mouse events.
 */
#include "SheetSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
enum class SheetScene
{
    rearrangeDrag,
    directions3,
    directions7,
    glide
};

void renderSheetScene (const std::function<void (juce::Component&, const juce::String&)>& render, SheetScene scene,
                       const juce::String& name, const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    auto& chain = processor.sequencerManager;
    const auto midi = scene == SheetScene::rearrangeDrag;

    if (midi)
    {
        processor.activateMidiOutput (false);
        chain.addSequencer (ModuleTypes::chordType, true);
        chain.addSequencer (ModuleTypes::weightType, true);
        // Index 2 is the weight module added in the line before, behind the first module and the
        // chord module, so both additions have to come first.
        chain.getModule (2)->setModuleType (MidiModule::modify, true, true);
    }
    else
    {
        chain.resetForDestination (false);
        chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
        chain.setActiveLooperCount (scene == SheetScene::directions7 ? 7 : 3);
        const VireonReverseSetting directions[] = { reverseForward, reverseReverse, reverseAuto, reverseForward,
                                                    reverseAuto,    reverseReverse, reverseAuto };

        // All seven directions are set whatever the looper count. With three loopers the sheet has
        // use for the first three: forward, reverse and auto.
        for (int i = 0; i < 7; ++i)
            chain.setLooperReverse (i, directions[i], true);

        chain.setSlideTimeFromParameter (0.35);
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;

    if (! midi)
        SnapshotScenes::showSaltmereHome (shell);

    // Seeded before the 48 ticks, so that random draws on this thread begin alike in each scene.
    // The ticks come before the sheet is opened, so this loop cannot disturb the drag state set
    // below.
    ThreadRandom::get().setSeed (7);

    for (int tick = 0; tick < 24 * 2; ++tick)
        SnapshotScenes::tick (shell);

    switch (scene)
    {
        case SheetScene::rearrangeDrag:
        {
            home.openRearrangeSheet();

            // Row 1 held over the lower half of row 3, as a drag leaves the list.
            auto& list = home.rearrangeSequencersComponent.sequencerList;
            list.items[0]->hovered = true;
            list.dragging = true;
            list.draggedIndex = 0;
            // Ten pixels below the centre is in the lower half of any row more than 20 pixels
            // high: a row from 88 to 132 has its centre at 110, which gives 120. The list must
            // hold at least three items here, one for each module of the chain built above.
            list.lastDragPosition = list.items[2]->getBounds().getCentre().translated (0, 10);
            break;
        }
        case SheetScene::directions3:
        case SheetScene::directions7:
            home.openReverseSheet();
            break;
        case SheetScene::glide:
            home.openGlideSheet();
            break;
    }

    // What a paint asks for is done one message later.
    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderSheetSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    // Kept alive over the whole loop, because each scene's processor is given this folder.
    const SnapshotScenes::LinkFolder linkFolder;

    const std::pair<SheetScene, const char*> scenes[] {
        { SheetScene::rearrangeDrag, "sheet-rearrange-mid-drag" },
        { SheetScene::directions3, "sheet-looper-directions-3-loopers" },
        { SheetScene::directions7, "sheet-looper-directions-7-loopers" },
        { SheetScene::glide, "sheet-glide" },
    };

    for (const auto& [scene, name] : scenes)
        renderSheetScene (render, scene, name, linkFolder.get());
}
