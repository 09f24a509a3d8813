#include "ui/home/HomePage.h"

#include "plugin/PluginProcessor.h"
#include "ui/toolkit/TextIfChanged.h"

#include <utility>

//==============================================================================
// Following the model.

void HomePage::refreshFromModel()
{
    // Declared first, so deleted last: the modules that left the chain, taken once
    // the editors no longer show them, and deleted with no lock held.
    PitchSequencerManager::RemovedModules removedModules;

    // Done once the chain's locks are released: the sheets read the chain's octave
    // under its main lock, which is never taken under the module-list lock (the
    // audio block holds the main lock and takes the list next), and painting the
    // talus must not keep a host's save, which waits for the list, from the block.
    auto refreshRoleSheet = false;
    auto refreshProgressionSheet = false;
    SequencerComponent* talusEditor = nullptr;

    refreshUnderChainLocks (removedModules, refreshRoleSheet, refreshProgressionSheet, talusEditor);

    if (refreshProgressionSheet && progressionComponent.isVisible())
        progressionComponent.refreshState();

    if (refreshRoleSheet && moduleTypeComponent.isVisible())
        moduleTypeComponent.refreshState();

    if (talusEditor != nullptr)
        updateTalus (*talusEditor);
}

void HomePage::refreshUnderChainLocks (PitchSequencerManager::RemovedModules& removedModules, bool& refreshRoleSheet,
                                       bool& refreshProgressionSheet, SequencerComponent*& talusEditor)
{
    sequencerManager.withModuleList ([&]
    {
        auto& chain = sequencerManager;

        if (chain.stateLoadedNotice.exchange (false))
            refreshSequenceLengthRocker();

        if (chain.sequenceLengthNotice.exchange (false))
            refreshSequenceLengthRocker();

        if (chain.typeChangeNotice.exchange (false))
        {
            rebuildSequencer (chain.typeChangeIndex.load(), false);
            updateProgressionButtonOrScrim (true);
        }

        if (chain.insertNotice.exchange (false))
        {
            rebuildAllSequencers (false);
            navigateToSequencer (chain.insertIndex.load());
        }

        if (const auto status = processor.playbackStatus.load(); status != shownPlaybackStatus)
            showPlaybackStatus (status);

        if (recordButton.isVisible())
        {
            const auto armed = chain.recording.load();

            if (std::exchange (recordButtonLookAndFeel.armed, armed) != armed)
                recordButton.repaint();
        }

        // Served only while the sheet shows; until then the flag waits.
        if (moduleTypeComponent.isVisible() && processor.octaveChangedFlag.exchange (false))
            refreshRoleSheet = true;

        if (sequenceResetButton.isVisible())
        {
            const auto free = chain.getSequenceLength().type == 1;
            setTextIfChanged (sequenceResetButton, free ? "Off" : "On");
            sequenceLengthRocker.setEnabled (! free);
        }

        const juce::ScopedLock lock (sequencersLock);

        if (chain.modulesChangedNotice.exchange (false))
            rebuildAllSequencers (false);

        if (chain.chainStructureNotice.exchange (false))
        {
            const auto remembered = currentSequencerIndex;
            currentSequencerIndex = 0;
            clearSequencers();
            rebuildAllSequencers (false);

            // The page follows the module it now shows, also when the remembered one is
            // gone and it shows the first.
            if (! sequencers.isEmpty())
                navigateToSequencer (remembered < sequencers.size() ? remembered : 0);
        }

        // Whatever the notices said, no editor stays on a module that left the chain.
        followChainModules();

        if (auto* editor = shownEditor())
        {
            editor->updateUiState();

            if (editor->stateReloaded)
            {
                refreshProgressionSheet = true;
                refreshRoleSheet = true;

                // Undo, redo or a parameter may have changed the module's role too.
                followShownModuleRole (*editor);
                editor->stateReloaded = false;
            }

            talusEditor = editor;
        }

        // After the editor's update, which raises it when the module's progression
        // changed: the button follows in the same refresh.
        if (chain.progressionTextNotice.exchange (false))
            updateProgressionButtonOrScrim (false);

        if (moduleTypeComponent.modeChanged.exchange (false))
        {
            if (auto* editor = shownEditor())
                followShownModuleRole (*editor);
        }

        removedModules = chain.takeRemovedModules();
    });
}

void HomePage::followShownModuleRole (SequencerComponent& editor)
{
    setVisualizedSequencerLabelText();
    setModuleTypeButtonText();
    setProgressionButtonText();
    updateLaneButtons (editor, currentSequencerIndex);

    if ((isModLaneVisible || customModLaneLabel.isVisible()) && roleAt (currentSequencerIndex) == MidiModule::modify)
        closeLanes (editor);
}

void HomePage::closeLanes (SequencerComponent& editor)
{
    setModLaneVisible (false);
    editor.resetCustomModLane();
    customModLaneLabel.setVisible (false);
    showProperNavigationButtons();
    setTextIfChanged (customModLaneButton, editor.getDefaultCustomModLaneButtonText());
}

void HomePage::updateProgressionButtonOrScrim (bool scrimToo)
{
    auto* editor = shownEditor();

    if (editor == nullptr)
        return;

    if (isSequencerPageOpen)
    {
        setProgressionButtonText();
        progressionButton.setVisible (progressionStyleAt (currentSequencerIndex) != ModulatorProgressionStyle::none
                                      && editor->showsProgressionButton);
    }
    else if (scrimToo)
    {
        scrim.setVisible (! editor->isSimpleSequencer());
    }
}

void HomePage::rebuildAllSequencers (bool lockManager)
{
    for (int i = 0; i < sequencerManager.getNumModules(); ++i)
        rebuildSequencer (i, lockManager);
}

void HomePage::followChainModules()
{
    sequencerManager.withModuleList ([&]
    {
        const juce::ScopedLock lock (sequencersLock);
        const auto count = sequencerManager.getNumModules();

        for (int i = 0; i < juce::jmin (count, sequencers.size()); ++i)
            if (editorModules[i] != sequencerManager.getModule (i))
                rebuildSequencer (i, false);

        // Modules the chain gained without a notice to this page get their editors too,
        // while the page is up (without a destination it holds none).
        if (isVisible())
            for (int i = sequencers.size(); i < count; ++i)
                rebuildSequencer (i, false);

        if (sequencers.size() <= count)
            return;

        while (sequencers.size() > count)
        {
            auto* surplus = sequencers.getLast();
            surplus->setVisible (false);
            removeChildComponent (surplus);
            sequencers.removeLast();
            editorModules.removeLast();
        }

        if (! sequencers.isEmpty() && currentSequencerIndex >= sequencers.size())
            navigateToSequencer (sequencers.size() - 1);
        else
            showProperNavigationButtons();
    });
}
