#include "engine/MidiEventBuffer.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"
#include "support/UserChain.h"

namespace
{
// Steady state under a playing host, with incoming notes: after a warm-up the
// audio block must not touch the heap.
struct AudioThreadAllocationTest : ProcessorFixture, ::testing::WithParamInterface<std::vector<int>>
{
    AudioThreadAllocationTest()
    {
        UserChain::build (processor, GetParam(), [this] { block(); });
        playHead.playing = true;
    }

    // Fills the host's buffer in place, as hosts do with the buffer they keep.
    static void fillIncoming (juce::MidiBuffer& midi, int blockIndex)
    {
        midi.clear();

        for (int i = 0; i < 4; ++i)
        {
            const auto note = 48 + (blockIndex * 4 + i) % 24;
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 2, note, (juce::uint8) 100), i * 100);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 2, note), i * 100 + 50);
        }

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, blockIndex % 128), 300);
    }

    void runBlocks (int count, int offset)
    {
        for (int i = 0; i < count; ++i)
        {
            fillIncoming (hostBuffer, offset + i);
            audio.clear();
            processor.processBlock (audio, hostBuffer);
            playHead.advance (blockSamples, rate);
        }
    }

    juce::AudioBuffer<float> audio { 2, blockSamples };
    juce::MidiBuffer hostBuffer;
};
} // namespace

TEST_P (AudioThreadAllocationTest, SteadyStateBlocksDoNotAllocate)
{
    // The chain measured is the one named, built as the user's edits build it.
    const auto expected = GetParam().empty() ? std::vector<int> { PitchSequencerManager::stepType } : GetParam();
    ASSERT_EQ (UserChain::typesOf (processor.sequencerManager), expected);

    hostBuffer.ensureSize (8192);
    runBlocks (400, 0);

    AllocationCounter counter;
    runBlocks (200, 400);
    EXPECT_EQ (counter.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P (EveryModuleType, AudioThreadAllocationTest,
                          ::testing::Values (std::vector<int> {}, std::vector<int> { 1 }, std::vector<int> { 2 },
                                             std::vector<int> { 3 }, std::vector<int> { 4 }, std::vector<int> { 5 },
                                             std::vector<int> { 6 }, std::vector<int> { 7 }, std::vector<int> { 3, 8 },
                                             std::vector<int> { 3, 9 }, std::vector<int> { 3, 10 }, std::vector<int> { 3, 11 },
                                             std::vector<int> { 3, 12 }, std::vector<int> { 3, 13 },
                                             std::vector<int> { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 }));

TEST (AllocationCounter, CountsTheCurrentThreadsAllocations)
{
    AllocationCounter counter;
    auto vector = std::make_unique<std::vector<int>> (100);
    EXPECT_EQ (counter.count(), 2u);
}

TEST (AudioThreadAllocation, BranchingMorphAndStepModulesDoNotAllocate)
{
    EngineFixture engine;

    for (const auto type : { PitchSequencerManager::morphType, PitchSequencerManager::stepType })
    {
        PitchSequencerManager factory;
        auto module = factory.createModuleForType (type, 1);
        module->setModuleType (MidiModule::add, false, true);
        module->playState = MidiModule::playing;

        std::vector<TimedEvent> triggers;
        for (int i = 0; i < 64; ++i)
        {
            triggers.push_back ({ i * 3000, juce::MidiMessage::noteOn (1, 48 + i % 12, (juce::uint8) 90) });
            triggers.push_back ({ i * 3000 + 2000, juce::MidiMessage::noteOff (1, 48 + i % 12) });
        }

        // Warm up, then the same again counted (the event list itself is built first).
        MidiEventBuffer buffer (2048);
        const auto runBlocks = [&] (juce::uint64 origin)
        {
            for (int start = 0; start < 64 * 3000; start += 512)
            {
                buffer.clear();
                for (const auto& e : triggers)
                    if (e.time >= start && e.time < start + 512)
                        buffer.addEvent (e.message, (int) (e.time - start));

                module->process (buffer, 512, origin + (juce::uint64) start, 0, false);
            }
        };

        runBlocks (0);
        AllocationCounter counter;
        runBlocks (64 * 3000);
        EXPECT_EQ (counter.count(), 0u) << "module type " << (int) type;
    }
}
