/*
 * Carries out what the page's buttons ask for: transport, step recording, edits of the module
 * chain and the opening of sheets. A transport action goes to the processor first, and the buttons
 * then take the matching look. Chain edits begin in the module picker, whose callback runs later
 * with the chosen type. With MIDI output an insertion or a type change waits for the chain's next
 * block and the refresh, while appending, deleting and a sibling's type change rebuild editors at
 * once. A sheet gets its module, anchor and callback before it is shown.
 */
#include "ui/home/HomePage.h"

#include "plugin/PluginProcessor.h"
#include "ui/toolkit/TextIfChanged.h"

namespace
{
// Brings a sheet up to date and shows it on top of the page.
template <typename Sheet>
void showSheet (Sheet& sheet)
{
    // Refreshed while still hidden, so that the sheet does not appear with what it held at its
    // last opening.
    sheet.refreshState();
    sheet.setVisible (true);
    sheet.toFront (true);
}
} // namespace

//==============================================================================
// Transport actions.

void HomePage::showPlaybackStatus (int status)
{
    // The flags stand for play, pause and stop in that order: stopped enables play alone, paused
    // play and stop, playing pause and stop.
    if (status == LumivaneAudioProcessor::statusStopped)
        setTransportButtonActiveState (true, false, false);
    else if (status == LumivaneAudioProcessor::statusPaused)
        setTransportButtonActiveState (true, false, true);
    else if (status == LumivaneAudioProcessor::statusPlaying)
        setTransportButtonActiveState (false, true, true);

    // What the buttons show, so that the tick notices any later change of the status.
    shownPlaybackStatus = status;
}

void HomePage::playClicked()
{
    transportClicked ([this] { processor.playSequence(); }, LumivaneAudioProcessor::statusPlaying);
}

void HomePage::pauseClicked()
{
    transportClicked ([this] { processor.pauseSequence(); }, LumivaneAudioProcessor::statusPaused);
}

void HomePage::stopClicked()
{
    transportClicked ([this] { processor.stopSequence(); }, LumivaneAudioProcessor::statusStopped);
}

void HomePage::transportClicked (const std::function<void()>& action, int status)
{
    if (clientType == UiCommon::notConnected)
        return;

    // The buttons take the status the caller names; it is not read back from the processor after
    // the action.
    action();
    showPlaybackStatus (status);
}

void HomePage::recordClicked()
{
    auto& chain = sequencerManager;

    // Tested before the module type, so a recording under way can be ended whichever module is
    // shown.
    if (chain.recording.load())
    {
        chain.endRecording();
        return;
    }

    const auto index = currentSequencerIndex;

    // While an earlier request is still armed, another press neither arms again nor cancels it.
    if (chain.getModuleType (index) != ModuleTypes::stepType || chain.recordArmed.load())
        return;

    // Recording starts from a stopped chain, and the buttons say so.
    processor.stopSequence();
    showPlaybackStatus (LumivaneAudioProcessor::statusStopped);
    chain.armRecording (index);
}

//==============================================================================
// Chain edits.

void HomePage::addNewSequencer()
{
    if (clientType != UiCommon::midiOutput)
        return;

    sequencerSelectComponent.open (
        true,
        [this] (PitchSequencerManager::SequencerType type) {
            sequencerManager.addSequencer (type, false);
            // The new module is the last one: with three modules after the addition its index is
            // 2. The editor has to be built before navigating, because navigateToSequencer ignores
            // an index that has no editor.
            const auto index = sequencerManager.getNumModules() - 1;
            rebuildSequencer (index, true);
            navigateToSequencer (index);
        },
        [] {}, true);
}

void HomePage::insertNewSequencer (int index)
{
    if (clientType != UiCommon::midiOutput)
        return;

    // The chain puts the module in place at the end of its next block; the refresh
    // then shows it.
    sequencerSelectComponent.open (
        true, [this, index] (PitchSequencerManager::SequencerType type) {
            // The index is fixed when the picker opens, so navigating meanwhile does not move the
            // insertion point.
            sequencerManager.insertSequencer (index, type, std::nullopt, std::nullopt, false);
        },
        [] {}, true);
}

void HomePage::changeSequencer()
{
    // Deleting is a real choice here, whereas appending and inserting pass an empty callback for
    // it. Both callbacks read the shown index when the choice is made, not when the picker opens.
    sequencerSelectComponent.open (
        clientType == UiCommon::midiOutput, [this] (PitchSequencerManager::SequencerType type) { changeShownSequencerType (type); },
        [this] { deleteShownSequencer(); }, false);
}

void HomePage::changeShownSequencerType (PitchSequencerManager::SequencerType type)
{
    auto& chain = sequencerManager;

    // With nothing to replace, the choice becomes the first module; its editor is left to
    // followChainModules, which builds missing slots.
    if (chain.getNumModules() == 0)
    {
        chain.addSequencer (type, false);
        return;
    }

    const auto index = currentSequencerIndex;

    // With MIDI output the chain changes the type at the end of its next block.
    if (clientType == UiCommon::midiOutput)
    {
        chain.setSequencerType (index, type, false, true);
        return;
    }

    // A sibling's chain runs no block: the module is replaced at once, and its
    // editor with it, before any tick can paint the old one.
    if (chain.getModuleType (index) == type)
        return;

    chain.setSequencerTypeImpl ({ type, index, false, {} });
    rebuildSequencer (index, true);
    setModuleTypeButtonText();
    // placeEditor sets the type button's text itself but does not ask for the progression's, which
    // may differ for the new module.
    setProgressionButtonText();
}

void HomePage::deleteShownSequencer()
{
    const auto index = currentSequencerIndex;
    const auto before = sequencerManager.getNumModules();

    // The last remaining module cannot be deleted from here, so this path does not empty the
    // chain.
    if (before < 2)
        return;

    sequencerManager.deleteSequencer (index);

    // An unchanged count means that no module has left the chain, so the editors stay as they are.
    if (sequencerManager.getNumModules() == before)
        return;

    // Deleting moves every later module down one slot, and a step editor is built with its index,
    // so the whole list is built again.
    clearSequencers();
    rebuildAllSequencers (true);
    // Deleting slot 2 shows slot 1; deleting slot 0 shows the module that took its place.
    navigateToSequencer (juce::jmax (index - 1, 0));
}

void HomePage::openRearrangeSheet()
{
    rearrangeSequencersComponent.sequencerList.updateSequencerList();
    rearrangeSequencersComponent.resized();
    rearrangeSequencersComponent.setVisible (true);
    rearrangeSequencersComponent.toFront (false);
}

void HomePage::toggleSequenceReset()
{
    // Type 1 is a chain that runs free. The value is read before the change, so true here means
    // that the press switches the reset on.
    const auto free = sequencerManager.getSequenceLength().type == 1;

    // Switched on, the chain keeps its bar count.
    if (free)
        sequencerManager.setSequenceLengthBars (-1);
    else
        sequencerManager.setSequenceLengthFree();

    setTextIfChanged (sequenceResetButton, free ? "On" : "Off");
    refreshSequenceLengthRocker();
}

//==============================================================================
// Sheets.

void HomePage::openModuleTypeSheet()
{
    // A Probability module has no role to choose.
    if (sequencerManager.getModuleType (currentSequencerIndex) == ModuleTypes::probabilityType)
        return;

    // Set before showSheet, whose refreshState call comes first and must find the module shown
    // now.
    moduleTypeComponent.editor = shownEditor();
    moduleTypeComponent.anchorBounds = moduleTypeButton.getBounds();
    moduleTypeComponent.moduleIndex = currentSequencerIndex;
    moduleTypeComponent.onSheetChange = [this] { moduleTypeSheetChanged(); };
    moduleTypeComponent.hasBeenOpened = true;
    showSheet (moduleTypeComponent);
}

void HomePage::moduleTypeSheetChanged()
{
    auto* editor = shownEditor();

    if (editor != nullptr)
        editor->refreshState();

    setModuleTypeButtonText();
    setProgressionButtonText();

    // Only a module whose role is modify goes on: updateLaneButtons offers such a module no lanes,
    // so open ones are closed.
    if (editor == nullptr || sequencerManager.getModule (currentSequencerIndex) == nullptr || roleAt (currentSequencerIndex) != MidiModule::modify)
        return;

    closeLanes (*editor);
}

void HomePage::openProgressionSheet()
{
    if (sequencerManager.getModule (currentSequencerIndex) == nullptr)
        return;

    progressionComponent.moduleIndex = currentSequencerIndex;
    progressionComponent.clientType = clientType;
    progressionComponent.anchorBounds = progressionButton.getBounds();
    progressionComponent.onChange = [this] { progressionSheetChanged(); };
    progressionComponent.isOpen = true;
    showSheet (progressionComponent);
}

void HomePage::progressionSheetChanged()
{
    setProgressionButtonText();

    // With MIDI output, or while no link is up, there is nobody to send to and the text is all
    // that changes.
    if (clientType == UiCommon::midiOutput || ! communicationManager.isConnected())
        return;

    // The sibling runs the chain's first module: it gets the module again.
    auto type = 0;
    ModulatorProgression progression;
    juce::MemoryBlock record;

    // The callback only copies what is needed; the sending waits until withModule has returned.
    sequencerManager.withModule (0, [&] (MidiModule& first, PitchSequencerManager::SequencerType firstType) {
        type = (int) firstType;
        progression = first.progression;
        record = first.serializeData();
    });

    communicationManager.sendInstruction (modulatorAddress0, 0, type, progression, record);
}

void HomePage::openReverseSheet()
{
    // Anchored to the looper settings box, which is shown only for a destination other than MIDI
    // output.
    reverseComponent.open (looperSettingsLabel.getBounds());
}

void HomePage::openGlideSheet()
{
    slewComponent.open (looperSettingsLabel.getBounds());
}

void HomePage::openSettings()
{
    overflowMenu.open (clientType, currentSequencerIndex, [this] { disconnectFromClient(); });
}
