/*
 * Draws the home page for both destinations, each on the home view and on a module page, and once
 * more from a saved state if one is given. The chain is set up before the shell is built on it,
 * then a seeded run of ticks settles the scenery and the callback gets the shell. On the home view
 * the same shell goes on to give further pictures, one action at a time, so the order of those
 * actions matters.
 */
#include "HomeSnapshots.h"
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
void settleHomeScenery (ResizableComponent& shell)
{
    // Seeding on each call starts the 1440 ticks (24 * 60) from the same random sequence for each
    // shell, whatever earlier pictures drew.
    ThreadRandom::get().setSeed (7);

    for (int tick = 0; tick < 24 * 60; ++tick)
        SnapshotScenes::tick (shell);

    // The scale name is set after a paint asks for it.
    (void) shell.createComponentSnapshot (shell.getLocalBounds());
    // The image above is thrown away, as only its paint is needed; what that paint posted is
    // delivered here, before the caller renders.
    SnapshotScenes::dispatchPending();
}
} // namespace

void renderHomeSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render,
                          const std::optional<juce::MemoryBlock>& savedState)
{
    // No update check, and a link that looks in a folder of its own.
    const SnapshotScenes::LinkFolder linkFolder;

    for (const auto midi : { true, false })
    {
        for (const auto modulePage : { false, true })
        {
            LumivaneAudioProcessor processor;
            SnapshotScenes::prepareProcessor (processor, linkFolder.get());
            auto& chain = processor.sequencerManager;

            if (midi)
            {
                processor.activateMidiOutput (false);
                chain.addSequencer (ModuleTypes::beatType, true);
                chain.addSequencer (ModuleTypes::chordType, true);
            }
            else
            {
                chain.resetForDestination (false);
                chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
                // The count comes before the loop, which sets loopers 0 to 3 from the four entries
                // of directions.
                chain.setActiveLooperCount (4);
                const VireonReverseSetting directions[] = { reverseForward, reverseReverse, reverseAuto, reverseForward };

                for (int i = 0; i < 4; ++i)
                    chain.setLooperReverse (i, directions[i], true);

                // The time is in seconds: 0.25 is a glide of 250 ms.
                chain.setSlideTimeFromParameter (0.25);
            }

            ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager,
                                      processor.sequencerManager);
            shell.stopTimer();
            auto& home = shell.homePage;

            // Without a link the shell opens the start page: set the page up as a
            // connection to Saltmere does.
            if (! midi)
                SnapshotScenes::showSaltmereHome (shell);

            // Opens the module the home page already shows, so the index is asked of the page and
            // not fixed, as the MIDI chain has several modules.
            if (modulePage)
                home.openSequencerPage (home.currentSequencerIndex);

            settleHomeScenery (shell);
            // For example, midi with no module page gives "home-midi-home-view", and its playing
            // state adds "-playing" to that.
            const auto name = juce::String ("home-") + (midi ? "midi" : "sibling") + (modulePage ? "-module-page" : "-home-view");
            render (shell, name);

            if (modulePage)
                continue;

            // The home view's actions: each state drawn after one tick, then undone.
            const auto renderAfterTick = [&] (const juce::String& state) {
                SnapshotScenes::tick (shell);
                render (shell, name + "-" + state);
            };

            if (midi)
            {
                // Playing, then step recording armed into the Step module.
                home.playClicked();
                renderAfterTick ("playing");
                home.recordClicked();
                juce::AudioBuffer<float> audio (2, 512);
                juce::MidiBuffer events;
                // The block is run by hand between arming and the tick, so the audio side has met
                // the recording request before the picture is drawn.
                processor.processBlock (audio, events);
                renderAfterTick ("recording");
                home.recordClicked();
            }
            else
            {
                home.openReverseSheet();
                renderAfterTick ("looper-directions");
                // Hidden before the next sheet opens, or the glide picture could show both.
                home.reverseComponent.setVisible (false);
                home.openGlideSheet();
                renderAfterTick ("glide");
                home.slewComponent.setVisible (false);
            }

            home.openSettings();
            renderAfterTick ("settings");
            home.overflowMenu.setVisible (false);
        }
    }

    if (savedState.has_value())
    {
        LumivaneAudioProcessor processor;
        SnapshotScenes::prepareProcessor (processor, linkFolder.get());
        // The state is loaded before the shell is built, and no page is opened afterwards, so the
        // picture shows what the state itself leads to.
        processor.setStateInformation (savedState->getData(), (int) savedState->getSize());

        ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager,
                                  processor.sequencerManager);
        shell.stopTimer();
        settleHomeScenery (shell);
        render (shell, "home-state");
    }
}
