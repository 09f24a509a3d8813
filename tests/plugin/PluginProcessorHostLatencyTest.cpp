#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <map>

// Ardour on JACK runs a track's plug-ins ahead of its transport by the track's
// output latency, so that what they play is heard when the transport is there:
// stopped, it gives the position the latency ahead; starting, it plays the
// latency (rounded up to whole blocks) before the transport moves; looping, it
// wraps from the loop's end to its start inside a block, and gives the position
// after the wrap only with the next block. A Step plays C D E F G A B C in
// quarter notes under such a host, as LV2 (bar and beat through the LV2 module's
// completion) at 48 kHz in blocks of 256 samples with 528 samples of latency:
// 100 quarter notes a minute, 120 from bar 5, the loop from bar 3 to bar 7.
namespace
{
using namespace lv2positions;

constexpr double latentRate = 48000.0;
constexpr int latentBlock = 256;
constexpr juce::int64 hostLatency = 528;
const int scaleDegrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };

struct PlayedNote
{
    juce::int64 start; // the samples of the host's map it was played at
    int note;
    juce::int64 length = -1; // -1 for a note still sounding
};

struct LatentLoop
{
    HostMap map;
    Lv2PositionPlayHead playHead { latentRate };
    LumivaneAudioProcessor processor;
    std::vector<PlayedNote> notes;
    std::map<int, size_t> sounding;
    juce::int64 wraps = 0;
    juce::AudioBuffer<float> audio { 2, latentBlock };
    juce::MidiBuffer midi;
    std::size_t allocations = 0;

    LatentLoop()
    {
        midi.ensureSize (8192);
        map.tempos = { { 0.0, 100.0 }, { 16.0, 120.0 } };
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (latentRate, latentBlock);
        processor.activateMidiOutput (false);
        processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        processor.sequencerManager.withModule (0, [] (MidiModule& module)
        {
            auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
            for (size_t stage = 0; stage < 8; ++stage)
                step.data.stages[stage].pitch = scaleDegrees[stage];
            step.data.setLength (8);
        });
    }

    juce::int64 sampleOf (double quarter) const { return (juce::int64) std::llround (map.secondsBetween (0.0, quarter) * latentRate); }
    double quarterOf (juce::int64 sample) const { return map.quarterAfter (0.0, (double) sample / latentRate); }

    // One block the host plays from a sample of its map, which the chain is given
    // the position of.
    void play (juce::int64 from, int length, bool rolling)
    {
        playHead.giveBlock ({ { 0, map.position (quarterOf (from), from, rolling) } }, (uint32_t) length);
        audio.setSize (2, length, false, false, true);
        midi.clear();

        {
            // Once the loop is known, its wraps take nothing from the heap.
            AllocationCounter counter;
            processor.processBlock (audio, midi);

            if (wraps >= 3)
                allocations += counter.count();
        }

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            auto at = from + metadata.samplePosition;

            // Past the loop's end the host is at the loop's start.
            if (at >= sampleOf (24.0))
                at -= sampleOf (24.0) - sampleOf (8.0);

            if (message.isNoteOn())
            {
                sounding[message.getNoteNumber()] = notes.size();
                notes.push_back ({ at, message.getNoteNumber() });
            }
            else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
            {
                auto& note = notes[sounding[message.getNoteNumber()]];
                note.length = at >= note.start ? at - note.start : at + sampleOf (24.0) - sampleOf (8.0) - note.start;
                sounding.erase (message.getNoteNumber());
            }
        }
    }

    // Stopped at the loop's start, then starting and looping for a number of
    // passes, and a quarter note into the next.
    void loop (int passes)
    {
        const auto start = sampleOf (8.0);
        const auto end = sampleOf (24.0);

        for (int i = 0; i < 4; ++i)
            play (start + hostLatency, latentBlock, false);

        // The latency rounded up to whole blocks is played before the transport moves:
        // the track starts that far before the latency ahead.
        const auto preroll = (hostLatency + latentBlock - 1) / latentBlock * latentBlock;
        auto at = start + hostLatency - preroll;
        play (at, (int) (start - at), true);
        at = start;
        auto length = latentBlock - (int) (start - (start + hostLatency - preroll));

        for (;;)
        {
            play (at, length, true);
            at += length;
            length = latentBlock;

            if (at >= end)
            {
                at = start + (at - end);
                if (++wraps > passes)
                    return;
            }

            if (wraps == passes && at >= sampleOf (8.5))
                return;
        }
    }
};
} // namespace

// The first beat after the start is on the beat: where the host plays it, ahead of
// its transport. The host's first wrap, which nothing foretells, cuts the loop's
// first beat short where the chain played on into the block the host wrapped in;
// at the second, the same, the beat comes at the next block's first sample; from
// the third on it is played on the beat (where the host wraps inside a block) and
// whole, not cut off at the next block. Every other note falls on its beat, with
// the stage of that beat, whole.
TEST (PluginProcessorHostLatencyTest, TheLoopsFirstBeatAndTheFirstBeatAfterAStartAreOnTheBeat)
{
    LatentLoop host;
    host.loop (4);

    const auto tick = (juce::int64) std::ceil (latentRate * 60.0 / 100.0 / 1920.0);
    std::vector<std::pair<int, int>> expected, got;

    for (int pass = 0; pass < 4; ++pass)
        for (int quarter = 8; quarter < 24; ++quarter)
            expected.emplace_back (quarter, 72 + scaleDegrees[quarter % 8]);

    expected.emplace_back (8, 72);

    // At the first two wraps the chain has played on past the loop's end into the
    // block the host wrapped in: what it started there is cut short at the next
    // block (where, at the second, the loop's first beat comes).
    auto clicks = 0;
    auto lateAllowed = false;
    expected.erase (expected.begin() + 16);

    for (const auto& note : host.notes)
    {
        const auto quarter = (int) std::lround (host.quarterOf (note.start));
        const auto off = note.start - host.sampleOf (quarter);

        if (note.length >= 0 && note.length <= latentBlock)
        {
            EXPECT_LE (++clicks, 2) << "a note of " << note.length << " samples at " << note.start;
            EXPECT_NEAR ((double) note.start, (double) host.sampleOf (8.0), (double) latentBlock);
            lateAllowed = clicks == 2;
            continue;
        }

        got.emplace_back (std::abs (off) <= tick || (lateAllowed && off > 0 && off <= latentBlock) ? quarter : -1, note.note);
        lateAllowed = false;
        EXPECT_TRUE (note.length < 0 || note.length > host.sampleOf (0.5)) << "the note at " << note.start << " lasts " << note.length;
    }

    EXPECT_EQ (got, expected);
    EXPECT_EQ (host.allocations, 0u);
}
