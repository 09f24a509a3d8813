#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Built with ThreadSanitizer: the undo history is shared by the chain, the
// parameter tree and the bindings, and only the chain's main lock orders its
// users. A module inserted by the editor waits for the next audio block; that
// block must leave the history alone while a restored state replaces the
// parameter tree (which clears the history) on a host's thread.
//
// The two threads run one after the other, in a fixed order, but with nothing the
// sanitizer counts as ordering them (a relaxed flag): whatever one of them does to
// the history without the main lock is reported on every run.
TEST (UndoHistoryRaceTest, AnInsertQueuedForABlockWhileAStateIsRestoredLeavesTheHistoryToTheLock)
{
    LumivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    chain.addSequencer (PitchSequencerManager::stepType, false);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto restored = processor.parameters.copyCurrentState();

    chain.insertSequencer (1, PitchSequencerManager::brownianType, std::nullopt, std::nullopt, false);

    std::atomic<bool> replaced { false };

    std::thread host ([&]
    {
        processor.parameters.replaceStateLocked (restored);
        replaced.store (true, std::memory_order_relaxed);
    });

    std::thread audio ([&]
    {
        while (! replaced.load (std::memory_order_relaxed))
            std::this_thread::yield();

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    });

    host.join();
    audio.join();

    // The insert landed.
    ASSERT_EQ (chain.getNumModules(), 3);
    EXPECT_EQ (chain.getModuleType (1), PitchSequencerManager::brownianType);
    EXPECT_EQ (chain.modulesTree.getNumChildren(), 3);
}
