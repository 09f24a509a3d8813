#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

// Hosts that give an exact sample count but their position in quarter notes only
// as finely as they count it: cut to their ticks, or jittering about where they
// play (read off a clock that runs apart from the audio), at a steady tempo or
// under a tempo ramp. A Step playing a stage a quarter note keeps its own count
// between such positions: every note falls within 2 samples of the host's
// quarter note, and lasts as long as under a host whose position is exact.
namespace hostresolution
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The host's tempo, linear in time from its first to its last over a number of
// seconds (a ramp), then steady; its position is where that tempo leads.
struct Tempo
{
    double from = 120.0, to = 120.0, seconds = 1.0;

    double bpmAt (double t) const { return t < seconds ? from + (to - from) * t / seconds : to; }

    double quarterAt (double t) const
    {
        const auto inRamp = std::min (t, seconds);
        return (from * inRamp + (to - from) * inRamp * inRamp / (2.0 * seconds) + to * std::max (0.0, t - seconds)) / 60.0;
    }

    // The time of a quarter note, by bisection.
    double timeOf (double quarter) const
    {
        auto low = 0.0, high = 1000.0;

        for (int i = 0; i < 100; ++i)
            (quarterAt ((low + high) / 2.0) < quarter ? low : high) = (low + high) / 2.0;

        return (low + high) / 2.0;
    }
};

struct CoarseHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto t = (double) samples / rate;
        PositionInfo info;
        info.setBpm (tempo.bpmAt (t));
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (samples);
        info.setPpqPosition (samples > 0 ? given (tempo.quarterAt (t), t) : 0.0);
        info.setIsPlaying (playing);
        return info;
    }

    Tempo tempo;
    std::function<double (double quarter, double t)> given = [] (double quarter, double) { return quarter; };
    juce::int64 samples = 0;
    bool playing = false;
};

struct Note
{
    double start; // samples off the host's quarter note
    int quarter;
    double quarters; // how long it lasts, in the host's quarter notes
};

// The notes of the first 34 quarter notes.
std::vector<Note> playThrough (CoarseHost& host)
{
    LumivaneAudioProcessor processor;
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, block);
    processor.activateMidiOutput (false);
    processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    processor.sequencerManager.withModule (0, [] (MidiModule& module)
    {
        auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
        const int pitches[] { 0, 2, 4, 5, 7, 9, 11, 12 };
        for (size_t stage = 0; stage < 8; ++stage)
            step.data.stages[stage].pitch = pitches[stage];
        step.data.setLength (8);
    });

    juce::AudioBuffer<float> audio { 2, block };
    std::vector<Note> notes;
    std::map<int, size_t> sounding;

    for (int i = 0; host.tempo.quarterAt ((double) host.samples / rate) < 34.5; ++i)
    {
        host.playing = i > 0;
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const auto at = (double) (host.samples + metadata.samplePosition);
            const auto quarter = host.tempo.quarterAt (at / rate);

            if (message.isNoteOn())
            {
                EXPECT_EQ (sounding.count (message.getNoteNumber()), 0u) << "note " << message.getNoteNumber() << " struck again at quarter " << quarter;
                const auto nearest = (int) std::lround (quarter);
                sounding[message.getNoteNumber()] = notes.size();
                notes.push_back ({ at - host.tempo.timeOf (nearest) * rate, nearest, -1.0 });
            }
            else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
            {
                auto& note = notes[sounding[message.getNoteNumber()]];
                note.quarters = quarter - note.quarter;
                sounding.erase (message.getNoteNumber());
            }
        }

        if (host.playing)
            host.samples += block;
    }

    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const Note& n) { return n.quarter >= 34; }), notes.end());
    return notes;
}
} // namespace hostresolution

TEST (PluginProcessorHostResolutionTest, ACoarseOrJitteringHostPositionLeavesEveryNoteWholeOnItsQuarterNote)
{
    using namespace hostresolution;

    // Jitter drawn the same way for every run, in quarter notes or in seconds.
    const auto jitter = [] (double amplitude, bool inSeconds)
    {
        // A second lasts two quarter notes at the steady tempo.
        return [amplitude, inSeconds, random = std::make_shared<juce::Random> (76)] (double quarter, double)
        { return quarter + (2.0 * random->nextDouble() - 1.0) * amplitude * (inSeconds ? 2.0 : 1.0); };
    };
    const auto cut = [] (int ticks) { return [ticks] (double quarter, double) { return std::floor (quarter * ticks) / ticks; }; };

    struct Case
    {
        const char* name;
        Tempo tempo;
        std::function<double (double, double)> given;
    };

    const Tempo steady;
    const Tempo ramp { 100.0, 160.0, 12.0 };
    const Case cases[] {
        { "cut to 960 ticks", steady, cut (960) },
        { "cut to 192 ticks", steady, cut (192) },
        { "jittering by 2/1920 quarter note", steady, jitter (2.0 / 1920.0, false) },
        { "jittering by 1 ms", steady, jitter (0.001, true) },
        { "jittering by 2/1920 quarter note in a ramp from 100 to 160", ramp, jitter (2.0 / 1920.0, false) },
        { "exact in a ramp from 100 to 160", ramp, [] (double quarter, double) { return quarter; } },
    };

    CoarseHost exact;
    const auto steadyNotes = playThrough (exact);
    ASSERT_EQ (steadyNotes.size(), 34u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CoarseHost host;
        host.tempo = c.tempo;
        host.given = c.given;
        const auto notes = playThrough (host);
        ASSERT_EQ (notes.size(), 34u);
        auto off = 0;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            EXPECT_EQ (note.quarter, (int) i);
            off += std::abs (note.start) > 2.0 ? 1 : 0;
            EXPECT_LE (std::abs (note.start), 2.0) << "the note on quarter " << note.quarter;

            // As long as under an exact host, at a steady tempo; under a ramp, at
            // least most of its step.
            const auto samplesPerQuarter = rate * 60.0 / c.tempo.bpmAt (host.tempo.timeOf (note.quarter));
            if (c.tempo.from == c.tempo.to)
                EXPECT_NEAR (note.quarters, steadyNotes[i].quarters, 2.0 / samplesPerQuarter) << "the note on quarter " << note.quarter;
            else
                EXPECT_GT (note.quarters, 0.5) << "the note on quarter " << note.quarter;
        }

        EXPECT_EQ (off, 0);
    }
}
