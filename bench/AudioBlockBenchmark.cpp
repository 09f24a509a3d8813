// Drives LumivaneAudioProcessor::processBlock as a host does (a playing
// transport, incoming MIDI) and reports the time per block and its share of the
// real-time budget, then the per-event and per-module slopes and the tail of the
// per-block times.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;

struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }

    double ppq = 0.0;
};

// Chain 0 is empty, 1 the default chain, 2..14 module types 1..13 alone (the
// transforming ones behind a Step module that feeds them), 15 a sixteen-module
// chain using every type.
std::vector<int> typesFor (int chainKind)
{
    if (chainKind <= 1)
        return {};

    if (chainKind == 15)
        return { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 };

    const auto type = chainKind - 1;
    return type <= 7 ? std::vector<int> { type } : std::vector<int> { 3, type };
}

juce::String chainName (int chainKind)
{
    if (chainKind == 0) return "empty";
    if (chainKind == 1) return "default";
    if (chainKind == 15) return "sixteen";
    return ModuleTypes::find (chainKind - 1)->displayName;
}

struct Rig
{
    Rig (int chainKind, int blockSize, int events, int modules = -1)
        : block (blockSize), audio (2, blockSize)
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);
        auto& chain = processor.sequencerManager;

        if (chainKind == 0)
        {
            processor.activateMidiOutput (false);
            chain.clearSequencers();
        }
        else
        {
            processor.activateMidiOutput (false);
            auto types = typesFor (chainKind);

            if (modules > 0)
            {
                types.clear();
                for (int i = 0; i < modules; ++i)
                    types.push_back (3);
            }

            if (! types.empty())
            {
                chain.clearSequencers();

                for (const auto type : types)
                {
                    const auto before = chain.getNumModules();
                    chain.addSequencer ((PitchSequencerManager::SequencerType) type, true);

                    if (chain.getNumModules() == before)
                        chain.addSequencer (PitchSequencerManager::stepType, true);
                }
            }
        }

        for (int i = 0; i < events / 2; ++i)
        {
            const auto position = (int) ((juce::int64) i * 2 * blockSize / juce::jmax (1, events));
            const auto note = 36 + i % 48;
            input.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
            input.addEvent (juce::MidiMessage::noteOff (1, note), juce::jmin (blockSize - 1, position + 1));
        }

        if (events % 2 == 1)
            input.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);

        midi.ensureSize (65536);

        for (int i = 0; i < 200; ++i)
            runOne();
    }

    void runOne()
    {
        // A host fills its own buffer in place; a copy assignment would allocate.
        midi.data.clearQuick();
        midi.data.addArray (input.data);
        processor.processBlock (audio, midi);
        host.ppq += block / sampleRate * 2.0;
    }

    PlayingHost host;
    LumivaneAudioProcessor processor;
    int block;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer input, midi;
};

void audioBlock (benchmark::State& state)
{
    const auto chainKind = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto events = (int) state.range (2);
    Rig rig (chainKind, blockSize, events);

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        rig.runOne();

    // The share of the real-time budget, in percent: time per block over the block's duration.
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto blockSeconds = blockSize / sampleRate;
    state.counters["budget%"] = 100.0 * elapsed / (double) state.iterations() / blockSeconds;
    state.SetLabel ((chainName (chainKind) + " chain").toStdString());
}

void registerAll()
{
    auto* bm = benchmark::RegisterBenchmark ("processBlock", audioBlock);
    bm->ArgNames ({ "chain", "block", "events" });

    for (int chainKind = 0; chainKind <= 15; ++chainKind)
        for (const auto blockSize : { 64, 128, 512 })
            for (const auto events : { 0, 8, 64, 256 })
                bm->Args ({ chainKind, blockSize, events });

    bm->MinTime (0.05);
}

// Nanoseconds per block of many timed blocks: median and 99.9th percentile.
std::pair<double, double> timeBlocks (Rig& rig, int count)
{
    std::vector<double> times ((size_t) count);

    for (auto& t : times)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.runOne();
        t = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    }

    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times[(size_t) ((double) times.size() * 0.999)] };
}

void printSummary()
{
    const auto budgetNs = [] (int blockSize) { return blockSize / sampleRate * 1.0e9; };

    {
        Rig rig (15, 128, 8);
        const auto [median, tail] = timeBlocks (rig, 20000);
        std::cout << "\nsixteen-module chain, 128 samples, 8 events: median " << median << " ns ("
                  << 100.0 * median / budgetNs (128) << " % of budget), 99.9th percentile " << tail << " ns ("
                  << 100.0 * tail / budgetNs (128) << " %)\n";
    }

    {
        Rig rig (15, 512, 256);
        const auto [median, tail] = timeBlocks (rig, 5000);
        std::cout << "sixteen-module chain, 512 samples, 256 events: median " << median << " ns ("
                  << 100.0 * median / budgetNs (512) << " % of budget)\n";
    }

    // Slopes: time per added event through the sixteen-module chain, and per
    // added Step module with 8 events; linear growth gives similar slopes over
    // both halves of each range.
    std::vector<double> byEvents;
    for (const auto events : { 0, 128, 256 })
    {
        Rig rig (15, 512, events);
        byEvents.push_back (timeBlocks (rig, 3000).first);
    }

    std::vector<double> byModules;
    for (const auto modules : { 1, 8, 16 })
    {
        Rig rig (1, 128, 8, modules);
        byModules.push_back (timeBlocks (rig, 5000).first);
    }

    std::cout << "per-event slope: " << (byEvents[1] - byEvents[0]) / 128.0 << " ns (events 0..128), "
              << (byEvents[2] - byEvents[1]) / 128.0 << " ns (events 128..256)\n"
              << "per-module slope: " << (byModules[1] - byModules[0]) / 7.0 << " ns (modules 1..8), "
              << (byModules[2] - byModules[1]) / 8.0 << " ns (modules 8..16)\n";
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);

    registerAll();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
