// What the LV2 entry point adds to each block before the wrapper reads the host's
// events: the completion of an Ardour-style position (bar and beat, no quarter
// notes), given at every block, at a steady tempo and through a ramp whose first
// tempo the host gives throughout.
#include "host/Lv2PositionCompletion.h"
#include "support/Lv2Positions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace lv2positions;

constexpr double rate = 48000.0;
constexpr int blockSamples = 256, blocks = 2048;

void completeBlocks (benchmark::State& state, bool ramps)
{
    HostMap map;
    map.tempos = ramps ? std::vector<TempoMapTimes::Change> { { 0.0, 100.0, 160.0 }, { 48.0, 160.0 } }
                       : std::vector<TempoMapTimes::Change> { { 0.0, 120.0 } };
    map.rampsAtFirstTempo = true; // Ardour: the ramp's first tempo throughout
    UridMap uris;

    // The host's sequences, made beforehand: the host's own work. After the last
    // the host wraps back to the first, as a loop does.
    std::vector<Sequence> sequences;
    sequences.reserve (blocks);
    auto quarter = 0.0;

    for (int i = 0; i < blocks; ++i)
    {
        sequences.emplace_back (uris, std::vector<Event> { { 0, map.position (quarter, (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate), true) } });
        quarter = map.quarterAfter (quarter, blockSamples / rate);
    }

    Lv2PositionCompletion completion (uris.map, 4096, rate);
    size_t next = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (completion.complete (sequences[next].atom(), blockSamples));
        next = (next + 1) % sequences.size();
    }

    state.SetLabel (ramps ? "Ardour ramping" : "Ardour steady");
}
} // namespace

BENCHMARK_CAPTURE (completeBlocks, steady, false);
BENCHMARK_CAPTURE (completeBlocks, ramping, true);
