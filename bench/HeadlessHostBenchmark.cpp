// The headless host's cost in the size of its input: the notes table it prints,
// and a whole run fed a MIDI file of many notes (read, merged, played for a bar
// and tabled). Both should grow linearly: ten times the notes, about ten times
// the time.
#include "tools/headless/HeadlessHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
juce::Array<HeadlessHost::Note> makeNotes (int count)
{
    juce::Array<HeadlessHost::Note> notes;

    for (int i = 0; i < count; ++i)
        notes.add ({ i * 0.125, 36 + i % 60, 1 + i % 127, 1 + i % 16, i % 7 == 0 ? -1.0 : 0.1 });

    return notes;
}

void notesTable (benchmark::State& state)
{
    const auto notes = makeNotes ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (HeadlessHost::formatNotes (notes));

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

BENCHMARK (notesTable)->Arg (1200)->Arg (12000)->Unit (benchmark::kMillisecond);

// A run of one bar fed a file of that many notes, in two tracks whose events
// interleave, as the table printed after it.
void runWithInputFile (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    juce::MidiMessageSequence tracks[2];

    for (int i = 0; i < count; ++i)
    {
        auto& track = tracks[i % 2];
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 36 + i % 60, (juce::uint8) 100), i * 24.0);
        track.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 36 + i % 60), i * 24.0 + 12.0);
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);

    for (const auto& track : tracks)
        file.addTrack (track);

    const juce::TemporaryFile input (".mid");
    {
        juce::FileOutputStream stream (input.getFile());
        file.writeTo (stream);
    }

    HeadlessHost::Settings settings;
    settings.bars = 1;
    settings.inputFile = input.getFile();
    settings.seed = 1;

    for (auto _ : state)
    {
        HeadlessHost host;

        if (const auto error = host.run (settings); error.isNotEmpty())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }

        benchmark::DoNotOptimize (host.formatTable());
    }

    state.counters["file bytes"] = (double) input.getFile().getSize();
    state.SetItemsProcessed (state.iterations() * count);
}

BENCHMARK (runWithInputFile)->Arg (12000)->Arg (120000)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
