#include "engine/MidiEventBuffer.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginIds.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"
#include "support/LinkFixture.h"
#include "support/ProcessorFixture.h"
#include "support/TestSiblingProcess.h"
#include "support/UserChain.h"

#include <optional>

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

    // The host's tempo changes now and then, which moves every module's clocks.
    void runBlocks (int count, int offset)
    {
        for (int i = 0; i < count; ++i)
        {
            if ((offset + i) % 50 == 0)
                playHead.bpm = (offset + i) % 100 == 0 ? 120.0 : 100.0;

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

namespace
{
// The sixteen-module chain under a host sending many events per block, at random
// positions, notes and channels: the buffers that grow on demand are sized up front
// for the most a block can carry, so a short warm-up is enough.
struct EventLoadAllocationTest : ProcessorFixture, ::testing::WithParamInterface<int>
{
    EventLoadAllocationTest()
    {
        UserChain::build (processor, { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 }, [this] { block(); });
        playHead.playing = true;
        hostBuffer.ensureSize (65536);
    }

    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            hostBuffer.clear();

            for (int e = 0; e < GetParam(); ++e)
            {
                const auto channel = 1 + random.nextInt (16);
                const auto note = random.nextInt (128);
                const auto kind = random.nextInt (10);
                const auto message = kind < 5   ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127)))
                                     : kind < 9 ? juce::MidiMessage::noteOff (channel, note)
                                                : juce::MidiMessage::controllerEvent (channel, random.nextInt (120), random.nextInt (128));
                hostBuffer.addEvent (message, random.nextInt (blockSamples));
            }

            audio.clear();
            processor.processBlock (audio, hostBuffer);
            playHead.advance (blockSamples, rate);
        }
    }

    juce::Random random { 22 };
    juce::AudioBuffer<float> audio { 2, blockSamples };
    juce::MidiBuffer hostBuffer;
};
} // namespace

TEST_P (EventLoadAllocationTest, BlocksDoNotAllocateAfterAShortWarmUp)
{
    runBlocks (8);

    AllocationCounter counter;
    runBlocks (300);
    EXPECT_EQ (counter.count(), 0u) << GetParam() << " events per block";
}

INSTANTIATE_TEST_SUITE_P (EventsPerBlock, EventLoadAllocationTest, ::testing::Values (0, 8, 64, 256, 1024));

// The demo's Chord and Probability pair under a host that gives its position only
// when it changes, bypasses the plug-in now and then, starts and stops, while keys
// are held across all of it, the play switch is turned and the sustain pedal of
// note control starts and stops the chain: the blocks themselves do not allocate.
TEST (AudioThreadAllocation, BypassTransportAndNoteControlBlocksDoNotAllocate)
{
    HostedProcessor h;
    UserChain::build (h.processor, { PitchSequencerManager::chordType, PitchSequencerManager::probabilityType }, [&h] { h.block(); });
    h.playHead.reportsOnlyChanges = true;
    juce::AudioBuffer<float> audio (2, HostedProcessor::blockSamples);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    std::size_t allocations = 0;

    const auto run = [&] (int from, int count, bool counted)
    {
        for (int i = from; i < from + count; ++i)
        {
            // The play switch from the host's side, outside the block.
            if (i % 48 == 40)
                h.setParameter (externalPlayParameterId, (i / 48) % 2 == 0 ? 1.0f : 0.0f);

            if (i % 200 == 100)
            {
                PlaybackNoteControl control;
                control.active = (i / 200) % 2 == 0;
                control.controlCc = 64;
                h.processor.sequencerManager.updatePlaybackNoteControl (control, false);
            }

            h.playHead.playing = (i / 32) % 3 != 2;
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i + 17) % 24), 300);

            if (i % 24 == 5)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (i / 24) % 2 == 0 ? 127 : 0), 200);

            audio.clear();
            {
                const auto counter = counted ? std::optional<AllocationCounter> (std::in_place) : std::nullopt;

                if ((i / 16) % 5 == 3)
                    h.processor.processBlockBypassed (audio, midi);
                else
                    h.processor.processBlock (audio, midi);

                if (counter.has_value())
                    allocations += counter->count();
            }

            if (h.playHead.playing)
                h.playHead.advance (HostedProcessor::blockSamples, HostedProcessor::rate);
        }
    };

    run (0, 1200, false);
    run (1200, 1200, true);
    EXPECT_EQ (allocations, 0u);
}

TEST (AllocationCounter, CountsTheCurrentThreadsAllocations)
{
    AllocationCounter counter;
    auto vector = std::make_unique<std::vector<int>> (100);
    EXPECT_EQ (counter.count(), 2u);
}

// A stored period far below a sample steps a module at every sample: a host block
// of any size holds no more steps than the module's lists were sized for.
TEST (AudioThreadAllocation, AStepAtEverySampleOfALargeBlockDoesNotAllocate)
{
    EngineFixture engine;
    StepSequencerMidiModule module (engine.info, {});
    module.progression.style = ModulatorProgressionStyle::regular;
    module.progression.synced = false;
    module.progression.seconds = 1.0e-9;
    module.playState = MidiModule::playing;

    MidiEventBuffer buffer (MidiEventBuffer::blockCapacity);
    juce::uint64 position = 0;

    const auto run = [&] (int numSamples)
    {
        buffer.clear();
        module.process (buffer, numSamples, position, 0, false);
        position += (juce::uint64) numSamples;
    };

    for (int i = 0; i < 8; ++i)
        run (64);

    AllocationCounter counter;

    for (const auto numSamples : { 1024, 4096, 8192 })
        run (numSamples);

    EXPECT_EQ (counter.count(), 0u);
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

namespace
{
// A processor linked to the test sibling, as the start page links them.
struct LinkedAudioThreadAllocationTest : LinkFixture
{
    LinkedAudioThreadAllocationTest()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, blockSamples);
        configure (processor.communicationManager.ipcManager);
    }

    // The sends the audio block makes: the chain-wide settings the editor changed
    // since the last block, the transport's start and stop, and the host's notes.
    // (A module instruction carries the module's data record, which the module
    // makes anew each time.)
    void runBlocks (int count)
    {
        auto& chain = processor.sequencerManager;

        for (int i = 0; i < count; ++i)
        {
            chain.sendQuantizationPending = true;
            chain.sendReversePending = true;
            chain.sendSlidePending = true;
            playHead.playing = (i / 4) % 2 == 0;

            hostBuffer.clear();
            hostBuffer.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), 0);
            hostBuffer.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), 200);
            audio.clear();
            processor.processBlock (audio, hostBuffer);
            playHead.advance (blockSamples, 48000.0);

            // Sends are dropped while the queue to the sibling is full; pacing the
            // blocks lets them all go out.
            juce::Thread::sleep (1);
        }
    }

    static constexpr int blockSamples = 512;
    TestSiblingProcess sibling { pipeFolder, appData, 3 };
    FakePlayHead playHead;
    LumivaneAudioProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSamples };
    juce::MidiBuffer hostBuffer;
};
} // namespace

TEST_F (LinkedAudioThreadAllocationTest, SendsToALinkedSiblingDoNotAllocate)
{
    ASSERT_TRUE (linkToSibling (processor.communicationManager, sibling, 3));
    processor.connectedToClient (destinationSaltmere);

    // Module 0 follows incoming notes, so the host's notes go to the sibling too.
    processor.sequencerManager.setSequencerTypeImpl ({ PitchSequencerManager::midiType, 0, true, {} });
    hostBuffer.ensureSize (8192);
    runBlocks (40);

    AllocationCounter counter;
    runBlocks (40);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (processor.communicationManager.isConnected());
}
