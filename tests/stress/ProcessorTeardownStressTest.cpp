#include "plugin/FileChooserService.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

// Processors freed on a host's thread, built with ThreadSanitizer: each round
// leaves the message thread's parts of a processor busy (the parameter tree's
// writes, the chain's and a module's debounces, the passes after a load, an open
// import chooser that the user answers at a random moment), lets them run for a
// random while, and frees the processor on a thread of its own while the message
// thread either serves them (they fire during the destruction) or waits for that
// thread, as a host's UI thread that joins its worker does. Every free returns, and
// the sanitizer sees no callback race the destruction.
namespace
{
// Answers each question from the message thread a while after it was asked.
struct LateChooser : FileChooserService
{
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        const auto delay = juce::Random::getSystemRandom().nextInt (300);
        juce::Timer::callAfterDelay (delay, [answer = std::move (onChosen)] { answer ({}); });
        return std::make_shared<int> (0);
    }
};

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (ProcessorTeardownStressTest, FreedOnAHostThreadWhateverTheMessageThreadDoes)
{
    FileChooserService::install (std::make_shared<LateChooser>());
    auto& random = juce::Random::getSystemRandom();

    for (int round = 0; round < 40; ++round)
    {
        auto processor = std::make_unique<LumivaneAudioProcessor>();
        processor->activateMidiOutput (false);

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->sequencerManager.setSlideTimeFromEditor (random.nextDouble());
        processor->sequencerManager.editModule (0, "generate settings", MidiModule::StateChange::debounced, [] (MidiModule&) {});
        processor->fileManager.importPresets ([] {}, nullptr);
        pump (random.nextInt (300));

        const auto serve = random.nextBool();
        auto freed = std::async (std::launch::async, [&processor] { processor.reset(); });
        auto returned = false;

        if (serve)
        {
            const auto end = juce::Time::getMillisecondCounter() + 60000;

            while (! returned && juce::Time::getMillisecondCounter() < end)
            {
                pump (1);
                returned = freed.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
            }
        }
        else
        {
            returned = freed.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
        }

        if (! returned)
        {
            std::fprintf (stderr, "Round %d: the processor's destruction did not return (%s)\n", round, serve ? "serving" : "waiting");
            std::_Exit (1);
        }

        freed.get();
    }

    // What the rounds left for the message thread runs.
    pump (400);
    FileChooserService::install (nullptr);
}
