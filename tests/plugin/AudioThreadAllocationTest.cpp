#include "support/AllocationCounter.h"
#include "support/ProcessorFixture.h"

namespace
{
// Steady state under a playing host, with incoming notes: after a warm-up the
// audio block must not touch the heap.
struct AudioThreadAllocationTest : ProcessorFixture, ::testing::WithParamInterface<std::vector<int>>
{
    AudioThreadAllocationTest()
    {
        processor.activateMidiOutput (false);
        auto& chain = processor.sequencerManager;
        const auto types = GetParam();

        if (! types.empty())
        {
            chain.clearSequencers();

            for (const auto type : types)
            {
                const auto before = chain.chain.size();
                chain.addSequencer ((PitchSequencerManager::SequencerType) type, true);

                // Shift and MIDI modules only stand alone: a chain of several
                // starts from a Step module instead.
                if (chain.chain.size() == before)
                    chain.addSequencer (PitchSequencerManager::stepType, true);
            }
        }

        playHead.playing = true;
    }

    juce::MidiBuffer incoming (int blockIndex)
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < 4; ++i)
        {
            const auto note = 48 + (blockIndex * 4 + i) % 24;
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 2, note, (juce::uint8) 100), i * 100);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 2, note), i * 100 + 50);
        }

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, blockIndex % 128), 300);
        return midi;
    }

    void runBlocks (int count, int offset)
    {
        juce::AudioBuffer<float> audio (2, blockSamples);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);

        for (int i = 0; i < count; ++i)
        {
            midi = incoming (offset + i);
            audio.clear();
            processor.processBlock (audio, midi);
            playHead.advance (blockSamples, rate);
        }
    }
};
} // namespace

TEST_P (AudioThreadAllocationTest, SteadyStateBlocksDoNotAllocate)
{
    runBlocks (400, 0);

    // The buffer the host hands in is the host's own, prepared before the call.
    std::vector<juce::MidiBuffer> buffers;
    for (int i = 0; i < 200; ++i)
    {
        buffers.push_back (incoming (400 + i));
        buffers.back().ensureSize (8192);
    }

    juce::AudioBuffer<float> audio (2, blockSamples);
    AllocationCounter counter;

    for (auto& midi : buffers)
    {
        processor.processBlock (audio, midi);
        playHead.advance (blockSamples, rate);
    }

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
