// Drives LumivaneAudioProcessor::processBlock as a host does (a playing
// transport, incoming MIDI) and reports the mean, median and 99th percentile of
// the time per block and the mean's share of the real-time budget, then the
// spread of the sixteen-module chain and the per-event and per-module slopes. It
// also times the MIDI file export of the sixteen-module chain, and the blocks a
// host bypasses while that export renders.
// Every chain is built as the user's edits build it and checked to be the one
// its name says.
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/UserChain.h"
#include "tools/headless/HeadlessHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <utility>

namespace
{
constexpr double sampleRate = 48000.0;

// Chain 0 is empty, 1 the default chain (one Step module), 2..14 module types
// 1..13 alone (the transforming ones behind a Step module that feeds them), 15 a
// sixteen-module chain using every type from Step to Timing.
std::vector<int> typesFor (int chainKind)
{
    if (chainKind == 0)
        return {};

    if (chainKind == 1)
        return { PitchSequencerManager::stepType };

    if (chainKind == 15)
        return { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 };

    const auto type = chainKind - 1;
    return type <= 7 ? std::vector<int> { type } : std::vector<int> { PitchSequencerManager::stepType, type };
}

juce::String chainName (int chainKind)
{
    if (chainKind == 0) return "empty";
    if (chainKind == 1) return "default";
    if (chainKind == 15) return "sixteen";
    return HeadlessHost::getModuleTypeName (chainKind - 1);
}

juce::String describe (const std::vector<int>& types)
{
    juce::StringArray names;

    for (const auto type : types)
        names.add (HeadlessHost::getModuleTypeName (type));

    return "[" + names.joinIntoString (", ") + "]";
}

struct Rig
{
    // modules > 0 asks for that many Step modules instead of the chain kind's.
    Rig (int chainKind, int blockSize, int events, int modules = 0)
        : block (blockSize), audio (2, blockSize)
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);

        const auto types = modules > 0 ? std::vector<int> ((size_t) modules, (int) PitchSequencerManager::stepType)
                                       : typesFor (chainKind);

        if (types.empty())
        {
            processor.activateMidiOutput (false);
            processor.sequencerManager.clearSequencers();
        }
        else
        {
            UserChain::build (processor, types, [this] { runOne(); });
        }

        // A figure for another chain than the one named is worse than none.
        if (const auto built = UserChain::typesOf (processor.sequencerManager); built != types)
        {
            std::cerr << "lumivane_bench: the " << chainName (chainKind) << " chain was built as " << describe (built)
                      << " instead of " << describe (types) << std::endl;
            std::exit (1);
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
        // A block with keys struck (strikeKeys) is filled already.
        if (! std::exchange (keysStruck, false))
        {
            midi.data.clearQuick();
            midi.data.addArray (input.data);
        }

        processor.processBlock (audio, midi);

        if (rampsTempo)
        {
            // A host on a tempo ramp reports the tempo where each block starts and
            // moves its position along the ramp: by the mean of the block's two ends.
            const auto from = host.bpm;
            rampStep = (rampStep + 1) % (2 * rampBlocks);
            host.bpm = rampLow + (rampHigh - rampLow) * (double) std::min (rampStep, 2 * rampBlocks - rampStep) / rampBlocks;
            host.ppq += block / sampleRate * (from + host.bpm) / 120.0;
        }
        else
        {
            host.ppq += block / sampleRate * 2.0;
        }

        // A host whose beat drifts from the chain's count: 2 to 5 of Ardour's ticks
        // a block, in a fixed cycle.
        if (driftsTicks)
            host.ppq += (2 + (driftStep++ % 4)) / 1920.0;
    }

    // The next block also strikes that many keys, held from then on: above the
    // block's own events and between them.
    void strikeKeys (int keys)
    {
        midi.data.clearQuick();
        midi.data.addArray (input.data);

        for (int key = 0; key < keys; ++key)
            midi.addEvent (juce::MidiMessage::noteOn (1, 96 + key, (juce::uint8) 90), 3);

        keysStruck = true;
    }

    // Generated notes sounding, in all the chain's modules.
    int heldNotes() const
    {
        auto held = 0;

        for (int i = 0; i < processor.sequencerManager.getNumModules(); ++i)
            if (const auto* module = processor.sequencerManager.getModule (i))
                held += module->generatedNotes.size();

        return held;
    }

    // Seconds of one block, timed alone.
    double timeOne()
    {
        const auto start = std::chrono::steady_clock::now();
        runOne();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    FakePlayHead host = []
    {
        FakePlayHead playing;
        playing.playing = true;
        return playing;
    }();
    LumivaneAudioProcessor processor;
    bool keysStruck = false;
    bool driftsTicks = false;
    int driftStep = 0;
    // A tempo ramp from rampLow up to rampHigh and back, a step every block.
    bool rampsTempo = false;
    static constexpr double rampLow = 100.0, rampHigh = 160.0;
    static constexpr int rampBlocks = 1200;
    int rampStep = 0;
    int block;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer input, midi;
};

// The spread of per-block times: blocks in which a note starts or ends cost
// several times more than the others, which the median alone hides.
struct Spread
{
    double median = 0.0, mean = 0.0, p99 = 0.0, p999 = 0.0;
};

Spread spreadOf (std::vector<double> times)
{
    Spread spread;

    if (times.empty())
        return spread;

    std::sort (times.begin(), times.end());
    const auto at = [&times] (double fraction) { return times[juce::jmin (times.size() - 1, (size_t) ((double) times.size() * fraction))]; };
    spread.median = at (0.5);
    spread.p99 = at (0.99);
    spread.p999 = at (0.999);
    spread.mean = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
    return spread;
}

void audioBlock (benchmark::State& state)
{
    const auto chainKind = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto events = (int) state.range (2);
    Rig rig (chainKind, blockSize, events);

    std::vector<double> times;
    times.reserve (1 << 20);

    for (auto _ : state)
    {
        const auto seconds = rig.timeOne();
        state.SetIterationTime (seconds);

        if (times.size() < times.capacity())
            times.push_back (seconds);
    }

    // Time is the mean per block; budget% is its share of the block's duration,
    // median and p99 (in seconds) the middle and the slowest percent of blocks.
    const auto spread = spreadOf (std::move (times));
    state.counters["budget%"] = 100.0 * spread.mean / (blockSize / sampleRate);
    state.counters["median"] = spread.median;
    state.counters["p99"] = spread.p99;
    state.SetLabel ((chainName (chainKind) + " chain").toStdString());
}

// What following each kind of host costs a block, under a chain of that many Step
// modules (their notes held from step to step, through the blocks), 8 events a
// block, with that many keys held down from the start (each module but the first
// then holds a note for each): a host whose beat is the chain's count (steady), one
// whose beat drifts 2 to 5 ticks a block from it (drifting), and one whose tempo
// ramps from 100 to 160 beats a minute and back, moving every block (ramping).
// median is the middle block's time (seconds), which a block the system held up
// moves less than the mean; held is the mean of the generated notes sounding after
// a block.
enum class HostKind
{
    steady,
    drifting,
    ramping
};

template <HostKind kind>
void hostKindBlock (benchmark::State& state)
{
    Rig rig (1, (int) state.range (1), 8, (int) state.range (0));
    rig.driftsTicks = kind == HostKind::drifting;

    rig.strikeKeys ((int) state.range (2));

    if (kind == HostKind::ramping)
    {
        rig.rampsTempo = true;
        rig.host.bpm = Rig::rampLow;
    }

    for (int i = 0; i < 200; ++i)
        rig.runOne();

    std::vector<double> times;
    times.reserve (1 << 20);
    juce::int64 held = 0, blocks = 0;

    for (auto _ : state)
    {
        const auto seconds = rig.timeOne();
        state.SetIterationTime (seconds);

        if (times.size() < times.capacity())
            times.push_back (seconds);

        held += rig.heldNotes();
        ++blocks;
    }

    state.counters["median"] = spreadOf (std::move (times)).median;
    state.counters["held"] = blocks > 0 ? (double) held / (double) blocks : 0.0;
    state.SetLabel (kind == HostKind::steady ? "steady host" : (kind == HostKind::drifting ? "drifting host" : "ramping host"));
}

// The MIDI file export of the settings menu: 32 bars of the sixteen-module chain at
// 60 beats per minute and 96 kHz (about 12.3 million samples), rendered on the
// message thread before the drag starts. Time is per export, file written.
void midiFileExport (benchmark::State& state)
{
    Rig rig (15, 512, 0);
    rig.processor.prepareToPlay (96000.0, 512);
    rig.host.bpm = 60.0;
    rig.host.playing = false;
    rig.runOne();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto file = rig.processor.exportMidiFile (32);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (! file.has_value())
        {
            state.SkipWithError ("the export wrote no file");
            break;
        }

        state.counters["bytes"] = (double) file->getSize();
        file->deleteFile();
    }
}

// Blocks the host bypasses while that export renders on another thread, each with
// a chain edit's notice pending for the parameter bindings (as after a module
// deleted just before the export), or none: the blocks only try for the chain's
// main lock, which the render holds throughout. Time is the longest bypassed block
// that began inside a render (the mean over the renders); median is the middle one
// of the first 65536 of them, blocks how many began inside a render, endedInside
// how many of those also ended before it did, render the last render's own time
// (seconds).
void bypassedBlockDuringExport (benchmark::State& state)
{
    const auto noticePending = state.range (0) != 0;
    Rig rig (15, 512, 8);
    rig.processor.prepareToPlay (96000.0, 512);
    rig.host.bpm = 60.0;
    rig.host.playing = false;
    rig.runOne();
    auto& chain = rig.processor.sequencerManager;

    std::vector<double> inside;
    inside.reserve (1 << 16);
    auto renderSeconds = 0.0;
    auto began = 0;
    auto endedInside = 0;

    for (auto _ : state)
    {
        std::atomic<bool> done { false };
        std::optional<juce::File> file;
        const auto renderStart = std::chrono::steady_clock::now();
        std::thread exporter ([&]
                              {
                                  file = rig.processor.exportMidiFile (32);
                                  renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - renderStart).count();
                                  done = true;
                              });
        auto longest = 0.0;

        while (! done)
        {
            if (! chain.isRenderingOffline())
                continue;

            if (noticePending)
            {
                chain.chainEditNotice = true;
            }

            rig.midi.data.clearQuick();
            rig.midi.data.addArray (rig.input.data);
            const auto start = std::chrono::steady_clock::now();
            rig.processor.processBlockBypassed (rig.audio, rig.midi);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            longest = std::max (longest, seconds);
            endedInside += chain.isRenderingOffline() ? 1 : 0;
            ++began;

            if (inside.size() < inside.capacity())
                inside.push_back (seconds);
        }

        exporter.join();
        state.SetIterationTime (longest);

        if (file.has_value())
            file->deleteFile();
    }

    state.counters["blocks"] = (double) began;
    state.counters["endedInside"] = (double) endedInside;
    state.counters["median"] = spreadOf (std::move (inside)).median;
    state.counters["render"] = renderSeconds;
}

void registerAll()
{
    benchmark::RegisterBenchmark ("exportMidiFile/sixteen/32bars/60bpm/96kHz", midiFileExport)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond)
        ->Iterations (3);

    benchmark::RegisterBenchmark ("processBlockBypassed/duringExport", bypassedBlockDuringExport)
        ->ArgNames ({ "noticePending" })
        ->Args ({ 0 })
        ->Args ({ 1 })
        ->UseManualTime()
        ->Unit (benchmark::kMicrosecond)
        ->Iterations (3);


    for (auto* hostKind : { benchmark::RegisterBenchmark ("processBlock/steadyHost", hostKindBlock<HostKind::steady>),
                            benchmark::RegisterBenchmark ("processBlock/driftingHost", hostKindBlock<HostKind::drifting>),
                            benchmark::RegisterBenchmark ("processBlock/rampingHost", hostKindBlock<HostKind::ramping>) })
    {
        hostKind->ArgNames ({ "modules", "block", "keys" })->ArgsProduct ({ { 16, 64 }, { 128, 256, 512 }, { 0, 8 } })->UseManualTime();

        // A count of blocks fixed by the caller makes the blocks the same in every
        // build, for an instruction count (callgrind) rather than a time.
        if (const auto* blocks = std::getenv ("LUMIVANE_BENCH_BLOCKS"); blocks != nullptr && std::atoi (blocks) > 0)
            hostKind->Iterations (std::atoi (blocks));
        else
            hostKind->MinTime (0.5);
    }

    auto* bm = benchmark::RegisterBenchmark ("processBlock", audioBlock);
    bm->ArgNames ({ "chain", "block", "events" });

    // The sixteen-module chain also takes 1024 events a block, to show how its
    // cost grows with the events.
    for (int chainKind = 0; chainKind <= 15; ++chainKind)
        for (const auto blockSize : { 64, 128, 512 })
            for (const auto events : { 0, 8, 64, 256, 1024 })
                if (events < 1024 || chainKind == 15)
                    bm->Args ({ chainKind, blockSize, events });

    bm->UseManualTime();
    bm->MinTime (0.05);
}

Spread timeBlocks (Rig& rig, int count)
{
    std::vector<double> times ((size_t) count);

    for (auto& t : times)
        t = rig.timeOne() * 1.0e9;

    return spreadOf (std::move (times));
}

void printSummary()
{
    const auto report = [] (const char* what, int blockSize, const Spread& s)
    {
        const auto budget = blockSize / sampleRate * 1.0e9;
        const auto share = [budget] (double ns) { return juce::String (100.0 * ns / budget, 3) + " %"; };
        std::cout << what << ": median " << juce::roundToInt (s.median) << " ns (" << share (s.median) << " of budget), mean "
                  << juce::roundToInt (s.mean) << " ns (" << share (s.mean) << "), 99th percentile " << juce::roundToInt (s.p99)
                  << " ns (" << share (s.p99) << "), 99.9th percentile " << juce::roundToInt (s.p999) << " ns ("
                  << share (s.p999) << ")\n";
    };

    std::cout << "\n";

    {
        Rig rig (15, 128, 8);
        report ("sixteen-module chain, 128 samples, 8 events", 128, timeBlocks (rig, 20000));
    }

    // The blocks that carry notes against the others: at 120 BPM the chain plays
    // notes through about three blocks in eight, in a pattern that repeats every 1500
    // blocks of 128 samples, so whole repeats are timed.
    {
        Rig rig (15, 128, 64);
        const auto s = timeBlocks (rig, 15000);
        report ("sixteen-module chain, 128 samples, 64 events", 128, s);
        std::cout << "  mean/median " << juce::String (s.mean / s.median, 2) << ", 99th percentile/median "
                  << juce::String (s.p99 / s.median, 2) << "\n";
    }

    {
        Rig rig (15, 512, 256);
        report ("sixteen-module chain, 512 samples, 256 events", 512, timeBlocks (rig, 5000));
    }

    // Slopes of the mean: time per added event through the sixteen-module chain,
    // and per added Step module with 8 events; linear growth gives similar slopes
    // over both halves of each range.
    std::vector<double> byEvents;
    for (const auto events : { 0, 128, 256 })
    {
        Rig rig (15, 512, events);
        byEvents.push_back (timeBlocks (rig, 3000).mean);
    }

    // Growth of the mean from 256 to 1024 events a block: 4 where the chain's work
    // is linear in the events.
    std::vector<double> byManyEvents;
    for (const auto events : { 256, 1024 })
    {
        Rig rig (15, 128, events);
        byManyEvents.push_back (timeBlocks (rig, 3000).mean);
    }

    std::vector<double> byModules;
    for (const auto modules : { 1, 8, 16 })
    {
        Rig rig (1, 128, 8, modules);
        byModules.push_back (timeBlocks (rig, 5000).mean);
    }

    std::cout << "per-event slope: " << (byEvents[1] - byEvents[0]) / 128.0 << " ns (events 0..128), "
              << (byEvents[2] - byEvents[1]) / 128.0 << " ns (events 128..256)\n"
              << "per-module slope: " << (byModules[1] - byModules[0]) / 7.0 << " ns (modules 1..8), "
              << (byModules[2] - byModules[1]) / 8.0 << " ns (modules 8..16)\n"
              << "growth of the mean from 256 to 1024 events (sixteen modules, 128 samples): "
              << juce::String (byManyEvents[1] / byManyEvents[0], 2) << "x (" << juce::roundToInt (byManyEvents[0]) << " ns to "
              << juce::roundToInt (byManyEvents[1]) << " ns)\n";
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

    // LUMIVANE_BENCH_SUMMARY=0 leaves the summary out, so that a profile of the
    // rows chosen by --benchmark_filter holds those rows only.
    if (const auto* summary = std::getenv ("LUMIVANE_BENCH_SUMMARY"); summary == nullptr || std::string (summary) != "0")
        printSummary();

    return 0;
}
