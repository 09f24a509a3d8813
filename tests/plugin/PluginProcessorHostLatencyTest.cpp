#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

// Ardour on JACK runs a track's plug-ins ahead of its transport by the track's
// output latency, so that what they play is heard when the transport is there:
// stopped, it gives the position the latency ahead; starting, it plays the
// latency (rounded up to whole blocks) before the transport moves; looping, it
// wraps from the loop's end to its start inside a block, and gives the position
// after the wrap only with the next block. A Step plays C D E F G A B C in
// quarter notes under such a host at 48 kHz in blocks of 256 samples with 528
// samples of latency: 100 quarter notes a minute, 120 and 3/4 from bar 5, the
// loop from bar 3 to bar 7 (14 quarter notes, so that the stage past its end is
// not its first). As LV2, the host gives bar and beat (through the LV2 module's
// completion) and no loop; as VST3, quarter notes and the loop's points.
namespace
{
using namespace lv2positions;

constexpr double latentRate = 48000.0;
constexpr int latentBlock = 256;
constexpr juce::int64 hostLatency = 528;
constexpr double loopStart = 8.0, loopEnd = 22.0;
const int scaleDegrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };

// A host's tick (a 1920th of a quarter note) at the slower tempo, in samples.
const auto tick = (juce::int64) std::ceil (latentRate * 60.0 / 100.0 / 1920.0);

// A host that gives quarter notes and its loop's points in every block.
struct LoopPointsPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};

struct PlayedNote
{
    juce::int64 start; // the samples of the host's map it was played at
    int note;
    juce::int64 length = -1; // -1 for a note still sounding
};

struct LatentLoop
{
    HostMap map;
    bool givesLoopPoints;
    Lv2PositionPlayHead lv2PlayHead { latentRate };
    LoopPointsPlayHead loopPointsPlayHead;
    LumivaneAudioProcessor processor;
    std::vector<PlayedNote> notes;
    std::map<int, size_t> sounding;
    juce::int64 wraps = 0;
    int struckWhileSounding = 0;
    bool wrapsAtEnd = true;
    bool leftPast = false; // played on past the end of the loop it left
    std::optional<double> passedEnd; // an end dragged later, the host yet to pass
    double start = loopStart, end = loopEnd; // the loop the host plays now
    juce::int64 latency = hostLatency;

    // The host's transport runs this many of its samples for each it plays
    // (varispeed): its sample count and position advance so, at the tempo given.
    double speed = 1.0;

    // From the wrap of that number on, the host loops another range (its user
    // dragged the loop's ends while it played): it wraps where the range given
    // ends, to where it starts.
    struct RangeChange
    {
        juce::int64 afterWraps;
        double start, end;
    };
    std::vector<RangeChange> rangeChanges;
    std::set<int> wrappedTo; // the quarter notes the host's wraps went back to

    // The notes played about a wrap the chain could not know of before the host
    // told it (a loop not yet learned from two wraps, or one whose end the host
    // changed since): from the block the host wrapped in to the one after.
    std::set<size_t> aboutUnforetoldWraps;
    std::optional<size_t> unforetoldFrom;
    double endWrappedBefore = -1.0;
    bool givesOnlyChanges = false; // as LV2 hosts that give a position only where it moves or changes
    bool givesPositionsAtChanges = false; // and, as Ardour, one where the tempo changes inside a block
    juce::int64 ledTo = -1;
    std::optional<std::pair<double, bool>> lastGiven; // the tempo and whether rolling
    juce::AudioBuffer<float> audio { 2, latentBlock };
    juce::MidiBuffer midi;
    std::size_t allocations = 0;

    explicit LatentLoop (bool loopPoints) : givesLoopPoints (loopPoints)
    {
        midi.ensureSize (8192);
        map.tempos = { { 0.0, 100.0 }, { 16.0, 120.0 } };
        map.meters = { { 0, 4, 4 }, { 4, 3, 4 } };
        processor.setPlayHead (givesLoopPoints ? static_cast<juce::AudioPlayHead*> (&loopPointsPlayHead) : &lv2PlayHead);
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
    double quarterOf (double sample) const { return map.quarterAfter (0.0, sample / latentRate); }

    // One block the host plays from a sample of its map, which the chain is given
    // the position of.
    void play (double from, int length, bool rolling)
    {
        if (givesLoopPoints)
        {
            auto& info = loopPointsPlayHead.info;
            const auto [meter, unused] = map.meterOfBar (map.barAt (quarterOf (from)));
            (void) unused;
            info.setBpm (map.bpmAt (quarterOf (from)));
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { meter.beatsPerBar, meter.beatUnit });
            info.setPpqPosition (quarterOf (from));
            info.setTimeInSamples ((juce::int64) std::llround (from));
            info.setIsPlaying (rolling);
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { start, end });
        }
        else
        {
            const std::pair<double, bool> now { map.bpmAt (quarterOf (from)), rolling };
            const auto frame = (juce::int64) std::llround (from);
            const auto given = ! givesOnlyChanges || frame != ledTo || lastGiven != now
                               || map.meterOfBar (map.barAt (quarterOf (from))).second == quarterOf (from);
            std::vector<Event> events;

            if (given)
                events.push_back ({ 0, map.position (quarterOf (from), frame, rolling) });

            lastGiven = now;

            // Where the tempo changes inside the block, as Ardour does, a position
            // there.
            if (givesPositionsAtChanges && rolling)
                for (const auto& change : map.tempos)
                    if (const auto at = sampleOf (change.quarter); at > frame && at < frame + length)
                    {
                        events.push_back ({ at - frame, map.position (change.quarter, at, rolling) });
                        lastGiven = std::pair { map.bpmAt (change.quarter), rolling };
                    }

            lv2PlayHead.giveBlock (events, (uint32_t) length);
            ledTo = rolling ? frame + length : frame;
        }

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
            auto at = (juce::int64) std::llround (from + metadata.samplePosition * speed);

            // Past the loop's end the host is at the loop's start (and within a tick
            // before it, to which the host cuts its positions).
            if (wrapsAtEnd && at >= sampleOf (end) - tick)
                at -= sampleOf (end) - sampleOf (start);

            if (message.isNoteOn())
            {
                if (sounding.count (message.getNoteNumber()) > 0)
                    ++struckWhileSounding;

                sounding[message.getNoteNumber()] = notes.size();
                notes.push_back ({ at, message.getNoteNumber() });
            }
            else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
            {
                auto& note = notes[sounding[message.getNoteNumber()]];
                note.length = at >= note.start ? at - note.start : at + sampleOf (end) - sampleOf (start) - note.start;
                sounding.erase (message.getNoteNumber());
            }
        }
    }

    // Each note played, as the quarter note it falls on (-1 for none) and its key;
    // a note of a block or less, at the loop's start, is what the chain started
    // past the loop's end before the host said it wrapped (or, at the end of the
    // loop first played, what it started at the loop's start where the host did
    // not wrap): it is counted apart, and the note after it may come up to a block
    // late, as the loop's first beat may where the chain heard of the wrap only
    // from the host's next block.
    std::vector<std::pair<int, int>> beats (int& clicks) const
    {
        std::vector<std::pair<int, int>> got;
        auto lateAllowed = false;

        for (const auto& note : notes)
        {
            const auto quarter = (int) std::lround (quarterOf (note.start));
            const auto off = note.start - sampleOf (quarter);

            if (note.length >= 0 && note.length <= latentBlock)
            {
                ++clicks;
                const auto near = [&note] (juce::int64 sample) { return std::abs (note.start - sample) <= latentBlock; };
                EXPECT_TRUE (near (sampleOf (start)) || near (sampleOf (loopEnd))) << "a click at " << note.start;
                lateAllowed = true;
                continue;
            }

            const auto late = off > 0 && off <= latentBlock && (lateAllowed || wrappedTo.count (quarter) > 0);
            got.emplace_back (std::abs (off) <= tick || late ? quarter : -1, note.note);
            lateAllowed = false;
            EXPECT_TRUE (note.length < 0 || note.length >= sampleOf (0.5) - tick) << "the note at " << note.start << " lasts " << note.length;
        }

        return got;
    }

    // Every note but those about a wrap the chain could not know of is whole (longer
    // than a block, where a step lasts a quarter note) and within 2 samples of the
    // quarter note it falls on.
    void expectEveryForetoldNoteWholeOnItsBeat() const
    {
        for (size_t index = 0; index < notes.size(); ++index)
        {
            if (aboutUnforetoldWraps.count (index) > 0)
                continue;

            const auto& note = notes[index];
            const auto off = note.start - sampleOf (std::round (quarterOf ((double) note.start)));
            EXPECT_LE (std::abs (off), 2) << "the note " << note.note << " at " << note.start;
            EXPECT_TRUE (note.length < 0 || note.length > latentBlock) << "the note " << note.note << " at " << note.start << " lasts " << note.length;
        }
    }

    // Stopped at the loop's start, then starting and looping for a number of
    // passes, and a quarter note into the next; or, from then on no longer
    // looping, playing on to a quarter note past the loop's end.
    void loop (int passes, double playOnTo = -1.0)
    {
        const auto first = sampleOf (start);

        for (int i = 0; i < 4; ++i)
            play (first + latency, latentBlock, false);

        // The latency rounded up to whole blocks is played before the transport moves:
        // the track starts that far before the latency ahead.
        const auto preroll = (latency + latentBlock - 1) / latentBlock * latentBlock;
        const auto prerollFrom = first + latency - preroll;

        if (prerollFrom < first)
            play ((double) prerollFrom, (int) (first - prerollFrom), true);

        auto at = (double) first;
        auto length = latentBlock - (int) (first - prerollFrom);

        for (;;)
        {
            wrapsAtEnd = playOnTo < 0.0 || wraps < passes;
            const auto blockFirstNote = notes.size();
            play (at, length, true);
            at += length * speed;

            if (const auto from = std::exchange (unforetoldFrom, std::nullopt); from.has_value())
                for (auto index = *from; index < notes.size(); ++index)
                    aboutUnforetoldWraps.insert (index);
            length = latentBlock;

            // Played on past the end the chain knew, dragged later: it hears so only
            // from the host's next block.
            if (passedEnd.has_value() && at >= sampleOf (*passedEnd) && ! givesLoopPoints)
            {
                passedEnd.reset();
                unforetoldFrom = blockFirstNote;
            }

            if (! wrapsAtEnd)
            {
                // Played on past the end of the loop the chain wrapped with: it hears
                // so only from the host's next block.
                if (at >= sampleOf (end) && ! leftPast)
                {
                    leftPast = true;
                    unforetoldFrom = blockFirstNote;
                }

                if (at >= sampleOf (playOnTo))
                    return;

                continue;
            }

            if (at >= sampleOf (end))
            {
                at = (double) sampleOf (start) + (at - (double) sampleOf (end));
                wrappedTo.insert ((int) std::lround (start));

                if (! givesLoopPoints && (wraps < 2 || end != endWrappedBefore))
                    unforetoldFrom = blockFirstNote;

                endWrappedBefore = end;

                if (++wraps > passes)
                    return;

                for (const auto& change : rangeChanges)
                    if (wraps == change.afterWraps)
                    {
                        if (change.end > end)
                            passedEnd = end;

                        std::tie (start, end) = std::pair (change.start, change.end);
                    }
            }

            if (wraps == passes && playOnTo < 0.0 && at >= sampleOf (start + 0.5))
                return;
        }
    }
};
} // namespace

// The first beat after the start is on the beat: where the host plays it, ahead of
// its transport. A host that gives its loop's points has the chain wrap where it
// does from the first wrap on: the loop's first beat on the beat and whole, no
// note past the loop's end. A host that gives none wraps the first two times
// unforetold: the chain has played on past the loop's end into the block the
// host wrapped in, and what it started there is cut short at the next block,
// where the loop's first beat comes, never lost; from the third wrap on, the loop
// known, it is played on the beat and whole. Every other note falls on its beat,
// with the stage of that beat, whole.
TEST (PluginProcessorHostLatencyTest, TheLoopsFirstBeatAndTheFirstBeatAfterAStartAreOnTheBeat)
{
    for (const auto loopPoints : { false, true })
    {
        SCOPED_TRACE (loopPoints ? "a host giving its loop's points" : "a host giving bar and beat");
        LatentLoop host (loopPoints);
        host.loop (4);

        std::vector<std::pair<int, int>> expected;

        for (int pass = 0; pass < 4; ++pass)
            for (auto quarter = (int) loopStart; quarter < (int) loopEnd; ++quarter)
                expected.emplace_back (quarter, 72 + scaleDegrees[quarter % 8]);

        expected.emplace_back ((int) loopStart, 72);

        auto clicks = 0;
        EXPECT_EQ (host.beats (clicks), expected);
        EXPECT_EQ (clicks, loopPoints ? 0 : 2);
        EXPECT_EQ (host.allocations, 0u);
    }
}

// A host that jumps back once as a loop wraps, by whole bars to just past a bar
// (ahead of its transport), and then plays on is not looping: the beat it jumped
// to is played at once, and where it jumped from the chain plays on with it, on
// the beat, as it did not wrap there.
TEST (PluginProcessorHostLatencyTest, AJumpBackThatLooksLikeALoopsWrapOnceIsNoLoop)
{
    LatentLoop host (false);
    host.loop (1, loopEnd + 3.5);

    std::vector<std::pair<int, int>> expected;

    for (int pass = 0; pass < 2; ++pass)
        for (auto quarter = (int) loopStart; quarter < (int) loopEnd + (pass == 0 ? 0 : 4); ++quarter)
            expected.emplace_back (quarter, 72 + scaleDegrees[quarter % 8]);

    auto clicks = 0;
    EXPECT_EQ (host.beats (clicks), expected);
    EXPECT_EQ (clicks, 1);
}

// A host that gives its position only where it moves or its tempo or meter
// changes, and leaves its loop after the chain has learned it: the chain, which
// wraps where the loop ends, hears no wrap from the host in the next block and
// plays on with it, each beat with the stage of that beat.
TEST (PluginProcessorHostLatencyTest, AHostThatLeavesItsLoopIsFollowedOnPastItsEnd)
{
    LatentLoop host (false);
    host.givesOnlyChanges = true;
    host.loop (3, loopEnd + 6.5);

    std::vector<std::pair<int, int>> expected, got;

    for (auto quarter = (int) loopEnd + 1; quarter <= (int) loopEnd + 6; ++quarter)
        expected.emplace_back (quarter, 72 + scaleDegrees[quarter % 8]);

    for (const auto& note : host.notes)
    {
        if (note.start <= host.sampleOf (loopEnd) + latentBlock)
            continue;

        const auto quarter = (int) std::lround (host.quarterOf (note.start));
        got.emplace_back (std::abs (note.start - host.sampleOf (quarter)) <= tick ? quarter : -1, note.note);
    }

    EXPECT_EQ (got, expected);
}

namespace
{
// Beats as text, so that a difference shows whole however long the lists.
std::string listed (const std::vector<std::pair<int, int>>& beats)
{
    std::string text;

    for (const auto& [quarter, note] : beats)
        text += "(" + std::to_string (quarter) + ", " + std::to_string (note) + ") ";

    return text;
}

// The beats from one quarter note up to another, each with the stage it plays.
void appendBeats (std::vector<std::pair<int, int>>& beats, int from, int to)
{
    for (auto quarter = from; quarter < to; ++quarter)
        beats.emplace_back (quarter, 72 + scaleDegrees[quarter % 8]);
}

// The length of the last note the host heard start at a quarter note (within a
// block), or -1 where none did.
juce::int64 lastLengthAt (const LatentLoop& host, int quarter)
{
    const auto found = std::find_if (host.notes.rbegin(), host.notes.rend(), [&] (const auto& n)
                                     { return std::abs (n.start - host.sampleOf (quarter)) <= latentBlock; });
    return found != host.notes.rend() ? found->length : (juce::int64) -1;
}
} // namespace

// A host that leaves the loop the chain knows (its loop turned off after a few
// passes, or two jumps back by whole bars from the same bar line and then playing
// on), or plays on past the end it had (the loop's end dragged later while it
// plays), after the chain wrapped there with it: an LV2 host giving its position
// every block or only where it moves (the loop learned from its wraps), and a host
// giving its loop's points, at its own speed and at 0.97 of it (one that does not
// say so); at 100 quarter notes a minute throughout. The chain struck the loop's
// first stage on the host's beat there, a guess: from the host's next block, which
// shows it played on, that note ends and the stage due there sounds, a block late
// at most, and the chain moves on with the host. No wrong pitch sounds longer than
// a block. Every note but those about a wrap the chain could not know of is whole
// and within 2 samples of its quarter note.
TEST (PluginProcessorHostLatencyTest, AHostPlayingOnPastTheEndOfTheLoopTheChainLearnedHasTheStageDueThere)
{
    // The loop's passes, the last of them played on past the loop's end to a
    // quarter note.
    const auto passesThenOn = [] (int passes, int to)
    {
        std::vector<std::pair<int, int>> beats;
        for (int pass = 0; pass < passes; ++pass)
            appendBeats (beats, 8, 22);
        appendBeats (beats, 8, to);
        return beats;
    };

    struct Case
    {
        const char* what;
        int passes;
        double playOnTo;
        std::vector<LatentLoop::RangeChange> rangeChanges;
        std::vector<std::pair<int, int>> expected, expectedGivenPoints;
        int clicks, clicksGivenPoints;
    };

    // Dragged where the host gives its loop's points, the chain knows the new end
    // before the host reaches the old one; where it does not, the first wrap from
    // the new end is one the chain could not know of.
    auto dragged = passesThenOn (3, 24);
    appendBeats (dragged, 8, 9);

    // The clicks: the guess cut where the host played on (a host giving its loop's
    // points gives none where it left its loop, and the chain guessed); where the
    // chain learns the loop from its wraps, the two wraps before it knew it (the
    // first from a dragged end, at quarter 24, struck the loop's first pitch past
    // it, which sounds on where the chain goes back to the loop's start).
    const Case cases[] {
        { "the loop turned off after three passes", 3, loopEnd + 6.5, {}, passesThenOn (3, 29), passesThenOn (3, 29), 3, 1 },
        { "two jumps back by whole bars from the same bar line, then playing on", 2, loopEnd + 6.5, {}, passesThenOn (2, 29), passesThenOn (2, 29), 3, 1 },
        { "the loop's end dragged two quarter notes later", 4, -1.0, { { 3, loopStart, loopEnd + 2.0 } }, dragged, dragged, 3, 0 },
    };

    const struct
    {
        const char* what;
        bool givesLoopPoints, givesOnlyChanges;
        double speed;
    } hosts[] { { "an LV2 host giving positions every block", false, false, 1.0 },
                { "an LV2 host giving positions only where they move", false, true, 1.0 },
                { "a host giving its loop's points", true, false, 1.0 },
                { "a host giving its loop's points, at speed 0.97", true, false, 0.97 } };

    for (const auto& test : cases)
    {
        for (const auto& host : hosts)
        {
            SCOPED_TRACE (std::string (test.what) + ", " + host.what);
            LatentLoop loop (host.givesLoopPoints);
            loop.givesOnlyChanges = host.givesOnlyChanges;
            loop.speed = host.speed;
            loop.map.tempos = { { 0.0, 100.0 } };
            loop.rangeChanges = test.rangeChanges;
            loop.loop (test.passes, test.playOnTo);

            auto clicks = 0;
            EXPECT_EQ (listed (loop.beats (clicks)), listed (host.givesLoopPoints ? test.expectedGivenPoints : test.expected));
            EXPECT_EQ (clicks, host.givesLoopPoints ? test.clicksGivenPoints : test.clicks);
            loop.expectEveryForetoldNoteWholeOnItsBeat();
        }
    }
}

// Loops hosts play that do not begin and end on the sixteenths: a loop whose end
// was dragged off the grid (a quarter note 31.5 and 3,333 samples at 48 kHz), with
// and without the host running ahead by its latency; and a loop changed while the
// host plays it (from 25 to 31.5 into 22 to 29). At every wrap the loop's first
// beat is played, whole, with its own stage.
TEST (PluginProcessorHostLatencyTest, EveryWrapOfALoopOffTheGridOrChangedWhilePlayingPlaysTheLoopsFirstBeat)
{
    struct Case
    {
        const char* what;
        juce::int64 latency;
        int passes;
        std::vector<LatentLoop::RangeChange> rangeChanges;
        std::vector<std::pair<int, int>> (*expected)();
    };

    const auto offGridPasses = []
    {
        std::vector<std::pair<int, int>> beats;
        for (int pass = 0; pass < 7; ++pass)
            appendBeats (beats, 25, 32);
        appendBeats (beats, 25, 26);
        return beats;
    };

    const struct
    {
        const char* what;
        bool givesLoopPoints, givesOnlyChanges;
    } hosts[] { { "an LV2 host giving positions every block", false, false },
                { "an LV2 host giving positions only where they move", false, true },
                { "a host giving its loop's points", true, false } };

    const Case cases[] {
        { "a loop ending off the grid", 0, 7, {}, offGridPasses },
        { "a loop ending off the grid, the host 512 samples ahead", 512, 7, {}, offGridPasses },
        { "a loop changed while playing, the host 512 samples ahead", 512, 5, { { 3, 22.0, 29.0 } },
          []
          {
              std::vector<std::pair<int, int>> beats;
              for (int pass = 0; pass < 3; ++pass)
                  appendBeats (beats, 25, 32);
              appendBeats (beats, 25, 29);
              appendBeats (beats, 22, 29);
              appendBeats (beats, 22, 23);
              return beats;
          } },
        // Changed where the host had played past the new end, it plays on to the old
        // end and wraps from there to the new start.
        { "a loop changed while playing past its new end, the host 512 samples ahead", 512, 5, { { 3, 22.0, 31.5 }, { 4, 22.0, 29.0 } },
          []
          {
              std::vector<std::pair<int, int>> beats;
              for (int pass = 0; pass < 4; ++pass)
                  appendBeats (beats, 25, 32);
              appendBeats (beats, 22, 29);
              appendBeats (beats, 22, 23);
              return beats;
          } },
    };

    for (const auto& test : cases)
    {
        for (const auto& host : hosts)
        {
            SCOPED_TRACE (std::string (test.what) + ", " + host.what);
            LatentLoop loop (host.givesLoopPoints);
            loop.givesOnlyChanges = host.givesOnlyChanges;
            loop.map.tempos = { { 0.0, 120.0 } };
            loop.map.meters = { { 0, 4, 4 } };
            loop.latency = test.latency;
            loop.start = 25.0;
            loop.end = test.rangeChanges.empty() ? loop.quarterOf (loop.sampleOf (31.5) + 3333) : 31.5;
            loop.rangeChanges = test.rangeChanges;
            loop.loop (test.passes);

            auto clicks = 0;
            EXPECT_EQ (listed (loop.beats (clicks)), listed (test.expected()));
        }
    }
}

// A loop whose end lies off the grid cuts the step sounding there at every wrap.
// Where the host then leaves it and plays on, that step, which the chain could not
// know would go on, sounds to its end, and nothing else sounds in its place.
TEST (PluginProcessorHostLatencyTest, AHostLeavingALoopEndingOffTheGridHasTheStepSoundingThereWhole)
{
    for (const auto onlyChanges : { false, true })
    {
        SCOPED_TRACE (onlyChanges ? "positions given only where they move" : "positions given every block");
        LatentLoop host (false);
        host.givesOnlyChanges = onlyChanges;
        host.map.tempos = { { 0.0, 120.0 } };
        host.map.meters = { { 0, 4, 4 } };
        host.latency = 512;
        host.start = 25.0;
        host.end = host.quarterOf (host.sampleOf (31.5) + 3333);
        host.loop (7, 34.5);

        std::vector<std::pair<int, int>> expected;
        for (int pass = 0; pass < 7; ++pass)
            appendBeats (expected, 25, 32);
        appendBeats (expected, 25, 35);

        auto clicks = 0;
        EXPECT_EQ (listed (host.beats (clicks)), listed (expected));
        EXPECT_EQ (clicks, 0);

        // The last pass's step at quarter 31 lasts as the one after it does.
        EXPECT_NEAR ((double) lastLengthAt (host, 31), (double) lastLengthAt (host, 32), 2.0);
    }
}

// A loop that ends on the sixteenths but inside a step of the chain (three
// sixteenths into the quarter note at 30) cuts that step at every wrap; once the
// chain knows the loop, it wraps there with the host, the loop's first beat on
// time. Where the host then leaves it and plays on, the chain hears so a block
// later: the loop's first stage it struck at the end ends at once, and the step
// at 30 sounds again to its end; every note after it is whole and on its beat.
TEST (PluginProcessorHostLatencyTest, AHostLeavingALoopEndingInsideAStepHasThatStepAgainToItsEnd)
{
    for (const auto latency : { 0, 512 })
    {
        for (const auto onlyChanges : { false, true })
        {
            SCOPED_TRACE (std::string (onlyChanges ? "positions given only where they move" : "positions given every block") + ", latency "
                          + std::to_string (latency));
            LatentLoop host (false);
            host.givesOnlyChanges = onlyChanges;
            host.map.tempos = { { 0.0, 120.0 } };
            host.map.meters = { { 0, 4, 4 } };
            host.latency = latency;
            host.start = 25.0;
            host.end = 30.75;
            host.loop (3, 34.5);

            // Where the host left the loop, as it counts that block on past the end.
            const auto leftAt = host.sampleOf (30.75);
            std::vector<PlayedNote> there;

            for (const auto& note : host.notes)
                if (note.start >= leftAt - 2 && note.start <= leftAt + latentBlock)
                    there.push_back (note);

            ASSERT_EQ (there.size(), 2u);
            EXPECT_EQ (there[0].note, 72 + scaleDegrees[25 % 8]) << "the loop's first stage, struck at the end";
            EXPECT_LE (there[0].length, latentBlock) << "ends at once";
            EXPECT_EQ (there[1].note, 72 + scaleDegrees[30 % 8]) << "the step due there";
            EXPECT_NEAR ((double) (there[1].start + there[1].length), (double) host.sampleOf (31.0) - tick, 3.0) << "to where its step ends";

            for (const auto& note : host.notes)
                if (note.start >= host.sampleOf (31.0) - 2)
                {
                    const auto quarter = (int) std::lround (host.quarterOf ((double) note.start));
                    EXPECT_LE (std::abs (note.start - host.sampleOf (quarter)), 2) << "the note at " << note.start;
                    EXPECT_EQ (note.note, 72 + scaleDegrees[quarter % 8]);
                }
        }
    }
}

// Loops over tempo changes, as Ardour plays them: into a ramp and wholly inside
// one (its tempo a straight line through the quarter notes, given as it stands at
// each block's start), over a change inside a bar and a beat, and over changes of
// tempo and meter. Every wrap plays the loop's first beat once and whole, with its
// own stage; no note is cut short or struck again while it sounds; and every note
// lies on its beat in the host's map: within 2 samples where the host's position
// is exact, within the tick an LV2 host cuts its position to (at the map's slowest
// tempo) where it is not.
// Only where the host tells a wrap with its next block, and has not yet wrapped
// the same way twice, may the loop's first beat come up to a block late (and the
// stage past the loop's end sound until then, counted apart).
TEST (PluginProcessorHostLatencyTest, ALoopOverTempoChangesOrInsideARampPlaysEveryBeatOnTheHostsBeatWhole)
{
    struct Case
    {
        const char* what;
        std::vector<TempoMapTimes::Change> tempos;
        std::vector<HostMap::Meter> meters;
        double start, end;
        int passes;
    };

    const std::vector<TempoMapTimes::Change> ramp { { 0.0, 120.0 }, { 16.0, 100.0, 160.0 }, { 48.0, 160.0 } };
    const Case cases[] {
        { "a loop into a ramp", ramp, { { 0, 4, 4 } }, 12.0, 20.0, 6 },
        { "a loop inside a ramp", ramp, { { 0, 4, 4 } }, 20.0, 28.0, 5 },
        { "a loop over a tempo change inside a bar and a beat", { { 0.0, 120.0 }, { 10.5, 97.0 } }, { { 0, 4, 4 } }, 8.0, 24.0, 6 },
        { "a loop over changes of tempo and meter", { { 0.0, 90.0 }, { 15.0, 160.0 }, { 24.0, 73.5 } }, { { 0, 3, 4 }, { 8, 5, 4 } }, 18.0, 34.0, 5 },
    };

    const struct
    {
        const char* what;
        bool givesLoopPoints, givesOnlyChanges, givesPositionsAtChanges;
    } hosts[] { { "an LV2 host giving positions every block", false, false, false },
                { "an LV2 host giving positions every block and where the tempo changes", false, false, true },
                { "an LV2 host giving positions only where they change", false, true, true },
                { "a host giving its loop's points", true, false, false } };

    for (const auto& test : cases)
    {
        for (const auto& host : hosts)
        {
            for (const auto latency : { 512, 0 })
            {
                SCOPED_TRACE (std::string (test.what) + ", " + host.what + ", latency " + std::to_string (latency));
                LatentLoop loop (host.givesLoopPoints);
                loop.givesOnlyChanges = host.givesOnlyChanges;
                loop.givesPositionsAtChanges = host.givesPositionsAtChanges;
                loop.map.tempos = test.tempos;
                loop.map.meters = test.meters;
                loop.latency = latency;
                loop.start = test.start;
                loop.end = test.end;
                loop.loop (test.passes);

                std::vector<std::pair<int, int>> expected, got;
                for (int pass = 0; pass < test.passes; ++pass)
                    appendBeats (expected, (int) test.start, (int) test.end);
                appendBeats (expected, (int) test.start, (int) test.start + 1);

                std::string off;
                auto wrap = 0, clicks = 0;
                const auto slowest = std::min_element (test.tempos.begin(), test.tempos.end(), [] (const auto& a, const auto& b)
                                                       { return a.bpm < b.bpm; })
                                         ->bpm;

                for (const auto& note : loop.notes)
                {
                    const auto quarter = (int) std::lround (loop.quarterOf (note.start));
                    const auto early = note.start - loop.sampleOf (quarter);
                    const auto beatLength = loop.sampleOf (quarter + 1) - loop.sampleOf (quarter);
                    const auto within = host.givesLoopPoints ? 2.0 : latentRate * 60.0 / slowest / 1920.0;

                    // What the chain started past the loop's end before the host told
                    // it of one of its first two wraps.
                    if (! host.givesLoopPoints && note.length >= 0 && note.length <= latentBlock
                        && std::abs (note.start - loop.sampleOf (test.start)) <= latentBlock && clicks < 2)
                    {
                        ++clicks;
                        continue;
                    }

                    const auto firstBeat = quarter == (int) test.start && ! got.empty();
                    wrap += firstBeat ? 1 : 0;
                    const auto lateAllowed = firstBeat && ! host.givesLoopPoints && wrap <= 2 && early > 0 && early <= latentBlock;
                    got.emplace_back (quarter, note.note);

                    if (! ((double) std::abs (early) <= within || lateAllowed) || (note.length >= 0 && note.length < beatLength / 2))
                        off += "(" + std::to_string (quarter) + ": " + std::to_string (early) + " off, " + std::to_string (note.length) + " long) ";
                }

                EXPECT_EQ (listed (got), listed (expected));
                EXPECT_EQ (off, "");
                EXPECT_EQ (loop.struckWhileSounding, 0);
            }
        }
    }
}
