#include "host/Lv2PositionCompletion.h"
#include "support/AllocationCounter.h"
#include "support/Lv2Positions.h"

#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace lv2positions;

const std::vector<uint8_t> noteOn { 0x90, 60, 100 };
const std::vector<uint8_t> noteOff { 0x80, 60, 0 };

// Ardour 7's position at the downbeat of bar 21 while it plays at 120 quarter
// notes a minute in 4/4, after a stretch at 100: frame, speed, beat in the bar,
// bar (counted from 0), beat unit, beats per bar and tempo, no time:beat.
const std::vector<Value> ardourAtBar21 { longValue (LV2_TIME__frame, 2073600), floatValue (LV2_TIME__speed, 1.0),
                                         floatValue (LV2_TIME__barBeat, 0.0), longValue (LV2_TIME__bar, 20),
                                         intValue (LV2_TIME__beatUnit, 4), floatValue (LV2_TIME__beatsPerBar, 4.0),
                                         floatValue (LV2_TIME__beatsPerMinute, 120.0) };
} // namespace

// The wrapper reads the position in quarter notes from time:beat: each position
// that has the bar, the beat in the bar and the time signature but no time:beat
// gets one, every other event and property as the host sent it; any other
// sequence is the host's own.
TEST (Lv2PositionCompletionTest, PositionsWithTheBarAndBeatButNoBeatGetTheQuarterNotes)
{
    const struct
    {
        const char* name;
        std::vector<Event> events;
        std::vector<std::optional<double>> added; // time:beat added to each event, if any
        uint32_t capacity = 4096;
    } cases[] = {
        { "Ardour at bar 21, between two notes", { { 0, {}, noteOn }, { 0, ardourAtBar21 }, { 100, {}, noteOff } }, { {}, 80.0, {} } },
        { "in 6/8, past the middle of bar 4, with the numbers as doubles and the object as a blank",
          { { 0, { doubleValue (LV2_TIME__bar, 3), doubleValue (LV2_TIME__barBeat, 2.5), doubleValue (LV2_TIME__beatsPerBar, 6), doubleValue (LV2_TIME__beatUnit, 8) }, {}, true } },
          { 10.25 } },
        { "two positions in one block", { { 0, ardourAtBar21 }, { 256, { longValue (LV2_TIME__bar, 2), floatValue (LV2_TIME__barBeat, 1.5), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4) } } }, { 80.0, 9.5 } },
        { "a host that gives time:beat", { { 0, { longValue (LV2_TIME__bar, 20), floatValue (LV2_TIME__barBeat, 0), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4), doubleValue (LV2_TIME__beat, 80) } } }, { {} } },
        { "samples only (jalv without a JACK timebase)", { { 0, { longValue (LV2_TIME__frame, 48000), floatValue (LV2_TIME__speed, 1) } } }, { {} } },
        { "bar and beat without a time signature", { { 0, { longValue (LV2_TIME__bar, 20), floatValue (LV2_TIME__barBeat, 0) } } }, { {} } },
        { "a beat outside its bar (a JACK timebase master mid-locate)", { { 0, { longValue (LV2_TIME__bar, 0), floatValue (LV2_TIME__barBeat, -2148602112.0), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4) } } }, { {} } },
        { "a bar beyond any song", { { 0, { longValue (LV2_TIME__bar, 242531608), floatValue (LV2_TIME__barBeat, 1), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4) } } }, { {} } },
        { "notes only", { { 0, {}, noteOn }, { 10, {}, noteOff } }, { {}, {} } },
        { "a completed copy that would not fit", { { 0, {}, noteOn }, { 0, ardourAtBar21 } }, { {}, {} }, 64 },
    };

    for (const auto& c : cases)
    {
        UridMap uris;
        const Sequence host (uris, c.events);
        Lv2PositionCompletion completion (uris.map, c.capacity, 48000.0);

        AllocationCounter counter;
        const auto* given = completion.complete (host.atom(), 256);
        EXPECT_EQ (counter.count(), 0u) << c.name;
        auto expected = readBack (uris, host.atom());

        for (size_t i = 0; i < expected.size(); ++i)
            if (c.added[i].has_value())
                expected[i].position[LV2_TIME__beat] = *c.added[i];

        const auto completed = std::any_of (c.added.begin(), c.added.end(), [] (auto& added) { return added.has_value(); });
        EXPECT_EQ (given == &host.atom(), ! completed) << c.name;
        EXPECT_TRUE (readBack (uris, *given) == expected) << c.name;
        EXPECT_EQ (given->atom.type, host.atom().atom.type) << c.name;
    }
}

namespace
{
// 4/4 at 120 quarter notes a minute, bars 4 to 6 in 7/8 at 90, then 4/4 at 120
// again from bar 7 (bars counted from 1, as hosts show them; LV2 counts from 0).
HostMap sevenEightSection (bool fractionInQuarters)
{
    HostMap map;
    map.tempos = { { 0.0, 120.0 }, { 12.0, 90.0 }, { 22.5, 120.0 } };
    map.meters = { { 0, 4, 4 }, { 3, 7, 8 }, { 6, 4, 4 } };
    map.fractionInQuarters = fractionInQuarters;
    return map;
}

// A host playing stretches of its map in blocks of 512 samples at 48 kHz, each
// stretch from a stop at its start (a jump, a loop's start), and giving its
// position at every block, or only where it does not play on from the last one
// given or the tempo or meter changes (as some hosts do). Gives, for each position
// given, the quarter note of the map it stood at and the time:beat it was
// completed with. One host may play one map and then another, as a user edits it,
// and may drop a period while it plays (its transport runs on, the plug-in is not
// run).
class PlayingHost
{
public:
    PlayingHost (bool everyBlockToUse, bool givesMeterChangesToUse, int blockToUse = 512, std::optional<int> droppedBlockToUse = {})
        : everyBlock (everyBlockToUse), givesMeterChanges (givesMeterChangesToUse), block (blockToUse), droppedBlock (droppedBlockToUse)
    {
    }

    std::vector<std::pair<double, double>> play (const HostMap& map, const std::vector<std::pair<double, double>>& stretches)
    {
        std::vector<std::pair<double, double>> given;

        const auto give = [&] (double quarter, bool rolling, bool moved)
        {
            const auto frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);
            const std::pair<double, int64_t> now { map.bpmAt (quarter), givesMeterChanges ? map.meterOfBar (map.barAt (quarter)).first.bar : 0 };
            std::vector<Event> events;

            if (everyBlock || moved || last != now)
                events.push_back ({ 0, map.position (quarter, frame, rolling) });

            last = now;
            const Sequence host (uris, events);

            for (const auto& event : readBack (uris, *completion.complete (host.atom(), (uint32_t) block)))
                given.emplace_back (quarter, event.position.at (LV2_TIME__beat));
        };

        for (const auto& [from, to] : stretches)
        {
            give (from, false, true);

            auto blocksPlayed = 0;

            for (auto quarter = from; quarter < to - 1.0e-9;)
            {
                if (blocksPlayed++ != droppedBlock)
                    give (quarter, true, quarter == from);

                quarter = map.quarterAfter (quarter, block / rate);
            }
        }

        return given;
    }

private:
    static constexpr double rate = 48000.0;
    bool everyBlock, givesMeterChanges;
    int block;
    std::optional<int> droppedBlock; // counted from each stretch's start
    UridMap uris;
    Lv2PositionCompletion completion { uris.map, 4096, rate };
    std::optional<std::pair<double, int64_t>> last; // the tempo and the bar of the last position given
};

std::vector<std::pair<double, double>> playStretches (const HostMap& map, const std::vector<std::pair<double, double>>& stretches, bool everyBlock,
                                                      bool givesMeterChanges = true)
{
    return PlayingHost (everyBlock, givesMeterChanges).play (map, stretches);
}
} // namespace

// Bar and beat through a meter change: each bar before a position is counted in
// the meter the host was heard to play it in, so that playing through 7/8 bars,
// and looping back over them, gives the quarter notes a host counting them gives
// (to a tick), whether the host gives its position at every block or only where it
// changes (the fresh position at a change is no jump). The beat's fraction is read
// as Ardour writes it, in quarter notes, and as LV2's time:barBeat reads literally,
// in the beat's unit, from the first position in 7/8: where the host played to
// from the last position, at the old tempo up to some point of the block before
// and the new one after, shows which.
TEST (Lv2PositionCompletionTest, EachBarIsCountedInTheMeterItWasHeardPlayedIn)
{
    const std::vector<std::pair<double, double>> throughTheSection { { 0.0, 30.0 } };
    const std::vector<std::pair<double, double>> loopOverIt { { 8.0, 26.5 }, { 8.0, 26.5 }, { 8.0, 12.0 } };

    for (const auto fractionInQuarters : { true, false })
    {
        for (const auto everyBlock : { true, false })
        {
            for (const auto& stretches : { throughTheSection, loopOverIt })
            {
                const auto map = sevenEightSection (fractionInQuarters);
                const auto given = playStretches (map, stretches, everyBlock);
                ASSERT_GE (given.size(), 4u);

                for (const auto& [quarter, beat] : given)
                    ASSERT_NEAR (beat, quarter, 1.0 / 1920.0) << (fractionInQuarters ? "Ardour's fraction" : "the beat's fraction")
                                                             << (everyBlock ? ", every block" : ", on change") << ", at quarter " << quarter;
            }
        }
    }
}

// Ardour rounds its position to the nearest tick, counting the fraction of a 7/8
// bar's eighths in quarter notes. Its first position past the start of an eighth
// reads two ways (a fraction of a quarter note, or of the eighth), and where it
// was rounded up, the right reading lies a little past where the host played to:
// the reading half a tick from that, not the one a tick back, is the host's. At
// 110 quarter notes a minute, in blocks of 256 samples, through 4/4 bars into
// 7/8 ones, every position completed stands within half a tick of the host's.
TEST (Lv2PositionCompletionTest, AFractionRoundedUpPastWhereTheHostPlayedToIsReadInItsOwnUnit)
{
    HostMap map;
    map.tempos = { { 0.0, 110.0 } };
    map.meters = { { 0, 4, 4 }, { 2, 7, 8 } };
    const auto given = PlayingHost (true, true, 256).play (map, { { 0.0, 20.0 } });
    ASSERT_GE (given.size(), 4u);

    for (const auto& [quarter, beat] : given)
        ASSERT_NEAR (beat, quarter, 0.5 / 1920.0) << "at quarter " << quarter;
}

// A host that counts the beat's fraction in quarter notes (as Ardour does), cut
// to 192 ticks of a quarter note by rounding, may round its last tick in a beat
// of 7/8 up to the beat's length: "beat 6 and half a quarter note" is the bar's
// end, not the middle of the seventh eighth. Playing through a 7/8 bar at 120,
// giving its position at every block of 512 samples, every position given
// stands where the host is, to its tick.
TEST (Lv2PositionCompletionTest, AFractionRoundedUpToTheBeatsLengthIsTheNextBeat)
{
    constexpr auto rate = 48000.0;
    constexpr uint32_t block = 512;
    constexpr int ticks = 192;
    constexpr double downbeat = 10.5; // bar 4 (3 from 0), the bars before it in 7/8 too

    UridMap uris;
    Lv2PositionCompletion completion (uris.map, 4096, rate);

    // The 7/8 bar's three and a half quarter notes, 24,000 samples each.
    for (int64_t frame = 0; frame < 84000; frame += block)
    {
        const auto into = (double) frame / 24000.0;
        const auto tickCount = (int64_t) std::llround (into * ticks);
        const auto beats = std::min<int64_t> (tickCount / (ticks / 2), 6);
        const auto barBeat = (double) beats + (double) (tickCount - beats * (ticks / 2)) / ticks;
        const Sequence host (uris, { { 0,
                                       { longValue (LV2_TIME__frame, (double) (252000 + frame)), floatValue (LV2_TIME__speed, 1.0),
                                         floatValue (LV2_TIME__barBeat, barBeat), longValue (LV2_TIME__bar, 3), intValue (LV2_TIME__beatUnit, 8),
                                         floatValue (LV2_TIME__beatsPerBar, 7.0), floatValue (LV2_TIME__beatsPerMinute, 120.0) } } });
        const auto given = readBack (uris, *completion.complete (host.atom(), block));
        ASSERT_EQ (given.size(), 1u);
        EXPECT_NEAR (given.front().position.at (LV2_TIME__beat), downbeat + into, 1.0 / ticks) << "beat in the bar " << barBeat << ", " << into << " quarter notes in";
    }
}

// A host rounding its position to the nearest of 1920 ticks of a quarter note (as
// Ardour does; the beat's last tick cut down, never rounded up into the next
// beat), from its start at 0, giving it at every block of 256 samples at 120
// quarter notes a minute, then at 87.5 from a step inside a block. Its positions,
// rounded up or down by a little more at each block in turn, never lie past where
// it played to by more than a sample at a time, as a host cutting them down may;
// yet together they raise the count by more than that: the host rounds. Every
// position completed stands where the host is, within a sample and a half (its
// frame's sample, its beat a float), but for those of the beat after the step,
// which the positions given narrow down again.
TEST (Lv2PositionCompletionTest, AHostRoundingToTheNearestTickIsHeardAndFollowedToTheSample)
{
    constexpr auto rate = 48000.0;
    constexpr uint32_t block = 256;
    constexpr int ticks = 1920;
    constexpr double step = 9.37, before = 120.0, after = 87.5;

    UridMap uris;
    Lv2PositionCompletion completion (uris.map, 4096, rate);
    auto worst = 0.0;

    for (int64_t frame = 0; frame < 48000 * 8; frame += block)
    {
        const auto stepFrame = step * 60.0 / before * rate;
        const auto quarter = (double) frame < stepFrame ? (double) frame / rate * before / 60.0 : step + ((double) frame - stepFrame) / rate * after / 60.0;
        const auto beats = std::floor (quarter);
        const auto fraction = std::min (std::round ((quarter - beats) * ticks), (double) ticks - 1.0) / ticks;
        const auto bar = (int64_t) beats / 4;
        const Sequence host (uris, { { 0,
                                       { longValue (LV2_TIME__frame, (double) frame), floatValue (LV2_TIME__speed, 1.0),
                                         floatValue (LV2_TIME__barBeat, beats - 4.0 * (double) bar + fraction), longValue (LV2_TIME__bar, (double) bar),
                                         intValue (LV2_TIME__beatUnit, 4), floatValue (LV2_TIME__beatsPerBar, 4.0),
                                         floatValue (LV2_TIME__beatsPerMinute, (double) frame < stepFrame ? before : after) } } });
        const auto given = readBack (uris, *completion.complete (host.atom(), block));
        ASSERT_EQ (given.size(), 1u);
        const auto bpm = (double) frame < stepFrame ? before : after;
        const auto off = std::abs (given.front().position.at (LV2_TIME__beat) - quarter) / (bpm / 60.0 / rate);

        if (quarter >= 2.0 && ! (quarter >= step && quarter < step + 1.0))
            worst = std::max (worst, off);
    }

    EXPECT_LE (worst, 1.5) << "samples off where the host is";
}

// A host giving its position only where it starts and where its tempo changes:
// inside a block, at the change, cut to its tick. It played up to there at the
// tempo before, which the count from the start, open by a sample either way, had
// to the sample; a tick back of it, the position alone put the count a sample
// back, and the chain two samples late for the rest of the run. (The wrapper is
// told it at the block's start, counted back at the new tempo.)
TEST (Lv2PositionCompletionTest, APositionGivenAtAChangeInsideABlockIsCountedAtTheTempoBefore)
{
    constexpr auto rate = 48000.0;
    constexpr uint32_t block = 256;
    constexpr double change = 9.37, before = 120.0, after = 87.5;
    HostMap map;
    map.tempos = { { 0.0, before }, { change, after } };
    const auto changeFrame = std::llround (map.secondsBetween (0.0, change) * rate);

    UridMap uris;
    Lv2PositionCompletion completion (uris.map, 4096, rate);
    std::optional<double> atBlockStart;
    const auto offset = changeFrame % (int64_t) block;
    const auto expected = change - (double) offset / rate * after / 60.0;

    for (int64_t frame = 0; frame <= changeFrame; frame += block)
    {
        std::vector<Event> events;

        if (frame == 0)
            events.push_back ({ 0, map.position (0.0, 0, true) });

        if (frame + offset == changeFrame)
            events.push_back ({ offset, map.position (change, changeFrame, true) });

        const Sequence host (uris, events);

        for (const auto& event : readBack (uris, *completion.complete (host.atom(), block)))
            if (frame + offset == changeFrame && ! event.position.empty())
                atBlockStart = event.position.at (LV2_TIME__beat);
    }

    ASSERT_TRUE (atBlockStart.has_value());
    EXPECT_NEAR (*atBlockStart, expected, 0.25 * before / 60.0 / rate) << "a quarter of a sample at the tempo before";
}

// A host rounding its position to 192 ticks a quarter note, started where it
// rounds up, ahead of where its frame puts it: the frame tells where it is (a
// host cutting down is never ahead), and the count starts there, not half a tick
// early for the rest of the run.
TEST (Lv2PositionCompletionTest, AStartAheadOfItsFrameIsARoundingHostsAndCountedFromTheFrame)
{
    HostMap map;
    map.tempos = { { 0.0, 120.0 } };
    map.ticksPerQuarter = 192;

    for (const auto from : { 0.024, -0.0213, 7.9975 })
    {
        auto worst = 0.0;

        for (const auto& [quarter, beat] : PlayingHost (true, true, 1024).play (map, { { from, from + 4.0 } }))
            worst = std::max (worst, std::abs (beat - quarter) * 24000.0);

        EXPECT_LE (worst, 1.5) << "samples off where the host is, from quarter " << from;
    }
}

// A host rounding every other position to 192 ticks a quarter note and the rest
// to Ardour's 1920: a coarse position lies up to half its tick, 62 samples at 120,
// off where the host is, the fine ones a few samples. Once the fine positions
// after the coarse ones showed the count right, the coarse ones are read within
// their tick and the count stands; in 4/4 and through a bar of 7/8, whose
// fraction a coarse position must not show in the wrong unit.
TEST (Lv2PositionCompletionTest, AHostCuttingEveryOtherPositionToACoarseGridLeavesTheCountWhereItPlays)
{
    HostMap map;
    map.tempos = { { 0.0, 120.0 } };
    map.meters = { { 0, 4, 4 }, { 2, 7, 8 }, { 3, 4, 4 } };
    constexpr double rate = 48000.0;
    constexpr uint32_t block = 64;
    UridMap uris;
    Lv2PositionCompletion completion (uris.map, 4096, rate);
    auto worst = 0.0;
    int index = 0;

    for (auto quarter = 0.0; quarter < 16.0; quarter = map.quarterAfter (quarter, block / rate), ++index)
    {
        map.ticksPerQuarter = index % 2 == 1 ? 192 : 1920;
        const auto frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);
        const Sequence host (uris, { { 0, map.position (quarter, frame, true) } });
        const auto given = readBack (uris, *completion.complete (host.atom(), block));
        ASSERT_EQ (given.size(), 1u);

        if (quarter >= 1.0)
            worst = std::max (worst, std::abs (given.front().position.at (LV2_TIME__beat) - quarter) * 24000.0);
    }

    EXPECT_LE (worst, 8.0) << "samples off where the host is";
}

// A host ramping its tempo gives at each block the tempo at the block's start and
// its position rounded to a coarse tick: it played the block before at the mean
// of the two tempos, so the count lies in the middle of what the two would have
// played to, not at the host's position, up to half a tick off. Up and down, at
// the tick Ardour rounds to and at coarse ones, from a start where the host was
// heard on its beat: its first frame, or a beat it stood on inside the ramp, where
// its frame, counted at the one tempo it gave, says nothing (taken for a host
// cutting down, it was counted from the first tick it rounded up to, half a tick
// early for the rest of the run). Also across a period the host dropped, where
// its tempo moved on by a little at each of the blocks it played, and through a
// steep ramp in long blocks, by more in each.
TEST (Lv2PositionCompletionTest, ARampingHostIsCountedAtTheMeanOfItsTempos)
{
    struct Case
    {
        double from, to;
        int ticks, block;
        double start = 0.0;
        std::optional<int> droppedBlock = {};
    };

    for (const auto& c : { Case { 100.0, 140.0, 192, 1024 }, Case { 140.0, 100.0, 192, 256 }, Case { 100.0, 140.0, 1920, 1024 },
                           Case { 140.0, 100.0, 960, 1024 }, Case { 100.0, 140.0, 960, 64, 7.0 }, Case { 100.0, 140.0, 192, 256, 7.0 },
                           Case { 140.0, 100.0, 960, 1024, 11.0 }, Case { 100.0, 140.0, 1920, 1024, 0.0, 150 },
                           Case { 140.0, 100.0, 960, 256, 0.0, 400 }, Case { 120.0, 60.0, 192, 1024 } })
    {
        HostMap map;
        map.tempos = { { 0.0, c.from }, { 4.0, c.from, c.to }, { 20.0, c.to } };
        map.ticksPerQuarter = c.ticks;
        auto worst = 0.0;

        for (const auto& [quarter, beat] : PlayingHost (true, true, c.block, c.droppedBlock).play (map, { { c.start, 22.0 } }))
            if (quarter >= c.start + 2.0)
                worst = std::max (worst, std::abs (beat - quarter) / (map.bpmAt (quarter) / 60.0 / 48000.0));

        EXPECT_LE (worst, 2.0) << "samples off where the host is, " << c.from << " to " << c.to << " in " << c.ticks << " ticks, blocks of " << c.block
                               << ", from quarter " << c.start << (c.droppedBlock.has_value() ? ", a period dropped" : "");
    }
}

namespace
{
// A host ramping from 100 to 140 quarter notes a minute over quarters 4 to 20 that
// cuts its positions to so many ticks a quarter note: to the nearest, or down (a
// JACK timebase master, its ticks in the beat).
HostMap rampingHost (int ticks, bool cutsDown)
{
    HostMap map;
    map.tempos = { { 0.0, 100.0 }, { 4.0, 100.0, 140.0 }, { 20.0, 140.0 } };
    map.fractionInQuarters = ! cutsDown;
    map.ticksPerQuarter = ticks;
    map.ticksPerBeat = cutsDown ? ticks : 0;
    return map;
}
} // namespace

// A loop's wrap inside a ramp, from a whole quarter note back to one, is counted
// through from where the count played to, at the tempo before the wrap up to its
// end and at the one after from its start, where that lies within the tick the
// host's position allows: its position alone lies up to half a tick off (a tick,
// cut down). A host cutting its positions down (a JACK timebase master) shows it
// where they lie further back of a count taken to the sample than a rounding
// host's could, and is counted along the ramp from the wrap on as before it.
TEST (Lv2PositionCompletionTest, ALoopsWrapInsideARampIsCountedThroughAndOnAlongTheRamp)
{
    struct Case
    {
        int ticks, block;
        bool cutsDown;
    };

    constexpr double rate = 48000.0;

    for (const auto& c : { Case { 960, 1024, false }, Case { 192, 1024, false }, Case { 192, 256, false }, Case { 960, 1024, true },
                           Case { 192, 1024, true }, Case { 1920, 1024, true } })
    {
        const auto map = rampingHost (c.ticks, c.cutsDown);
        UridMap uris;
        Lv2PositionCompletion completion (uris.map, 4096, rate);
        auto worst = 0.0;
        auto quarter = 2.0, previous = 2.0;
        auto wrapped = false;

        for (int i = 0; i < 100000 && ! (wrapped && quarter > 12.0); ++i)
        {
            if (! wrapped && quarter >= 14.0)
            {
                quarter = map.quarterAfter (8.0, c.block / rate - map.secondsBetween (previous, 14.0));
                wrapped = true;
            }

            const auto frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);
            const Sequence host (uris, { { 0, map.position (quarter, frame, i > 0) } });
            const auto beat = readBack (uris, *completion.complete (host.atom(), (uint32_t) c.block)).front().position.at (LV2_TIME__beat);

            if (wrapped)
                worst = std::max (worst, std::abs (beat - quarter) / (map.bpmAt (quarter) / 60.0 / rate));

            previous = quarter;

            if (i > 0)
                quarter = map.quarterAfter (quarter, c.block / rate);
        }

        EXPECT_LE (worst, 2.0) << "samples off where the host is from the wrap on, " << c.ticks << " ticks " << (c.cutsDown ? "cut down" : "rounded")
                               << ", blocks of " << c.block;
    }
}

// A host whose transport runs ahead by its output latency stands that far past the
// beat the user put it on and, started, plays from as far back of it (a block
// short of the latency first): inside a ramp, where its frame tells nothing, its
// position at that beat is there to the sample, and a rounding host's positions
// played on from it show it rounds.
TEST (Lv2PositionCompletionTest, AHostStandingItsLatencyPastABeatIsCountedFromThatBeat)
{
    struct Case
    {
        int ticks;
        bool cutsDown;
    };

    constexpr double rate = 48000.0;
    constexpr int latency = 512, block = 1024;

    for (const auto& c : { Case { 192, false }, Case { 960, false }, Case { 192, true } })
    {
        const auto map = rampingHost (c.ticks, c.cutsDown);
        UridMap uris;
        Lv2PositionCompletion completion (uris.map, 4096, rate);

        const auto beat = std::round (map.secondsBetween (0.0, 9.0) * rate);

        // The host's position at a frame: at the beat, the beat itself.
        const auto give = [&] (double frame, bool rolling, int samples)
        {
            const auto quarter = frame == beat ? 9.0 : map.quarterAfter (0.0, (frame - beat) / rate + map.secondsBetween (0.0, 9.0));
            const Sequence host (uris, { { 0, map.position (quarter, (int64_t) frame, rolling) } });
            return readBack (uris, *completion.complete (host.atom(), (uint32_t) samples)).front().position.at (LV2_TIME__beat) - quarter;
        };

        for (int i = 0; i < 4; ++i)
            give (beat + latency, false, block);

        give (beat - (block - latency), true, block - latency);
        auto worst = 0.0;

        for (auto frame = beat, samples = (double) (block - latency); frame < beat + 2.0 * rate; frame += samples, samples = block)
            worst = std::max (worst, std::abs (give (frame, true, (int) samples)) / (map.bpmAt (9.0) / 60.0 / rate));

        EXPECT_LE (worst, 2.0) << "samples off where the host is, " << c.ticks << " ticks " << (c.cutsDown ? "cut down" : "rounded");
    }
}

// Ardour 7 gives a ramp's first tempo in every position while the ramp plays,
// its bar and beat following the ramp: the wrapper is given the tempo the
// positions move at, once they show it, and, where a loop inside the ramp brings
// the host back, the tempo heard there at once.
TEST (Lv2PositionCompletionTest, AHostGivingARampsFirstTempoIsGivenTheTempoItsPositionsMoveAt)
{
    struct Case
    {
        double from, to, length;
        int block;
    };

    constexpr double rate = 48000.0;

    for (const auto& c : { Case { 120.0, 60.0, 8.0, 256 }, Case { 120.0, 60.0, 8.0, 1024 }, Case { 100.0, 160.0, 32.0, 256 }, Case { 100.0, 160.0, 32.0, 1024 } })
    {
        HostMap map;
        map.tempos = { { 0.0, c.from }, { 4.0, c.from, c.to }, { 4.0 + c.length, c.to } };
        map.rampsAtFirstTempo = true;
        UridMap uris;
        Lv2PositionCompletion completion (uris.map, 4096, rate);

        // Played from the start into the ramp, then back to a quarter of the way
        // into it (a loop's wrap) and on; the tempo given to the wrapper against the
        // host's, from a second into the ramp on and at every block after the wrap.
        const auto loopStart = 4.0 + 0.25 * c.length;
        auto worstInRamp = 0.0, worstAfterWrap = 0.0;
        auto quarter = 0.0;
        auto wrapped = false;

        for (int i = 0; i < 100000 && ! (wrapped && quarter > loopStart + 1.0); ++i)
        {
            if (! wrapped && quarter >= 4.0 + 0.75 * c.length)
            {
                quarter = loopStart;
                wrapped = true;
            }

            const auto frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);
            const Sequence host (uris, { { 0, map.position (quarter, frame, true) } });
            const auto given = readBack (uris, *completion.complete (host.atom(), (uint32_t) c.block)).front().position.at (LV2_TIME__beatsPerMinute);
            const auto off = std::abs (given - map.bpmAt (quarter)) / map.bpmAt (quarter);

            if (wrapped)
                worstAfterWrap = std::max (worstAfterWrap, off);
            else if (map.secondsBetween (4.0, quarter) >= 1.0)
                worstInRamp = std::max (worstInRamp, off);

            quarter = map.quarterAfter (quarter, c.block / rate);
        }

        const auto what = std::to_string (c.from) + " to " + std::to_string (c.to) + ", blocks of " + std::to_string (c.block);
        EXPECT_LT (worstInRamp, 0.005) << what;
        EXPECT_LT (worstAfterWrap, 0.005) << what;
    }
}

// A host that gives its position only where it moves or its tempo changes (jalv
// under a JACK timebase master): a meter change at one tempo passes unheard, and
// the position given bars later, which the host played on into, stands where the
// host played to, in 3/4 after 4/4 and in 4/4 after 3/4.
TEST (Lv2PositionCompletionTest, APositionPlayedOnIntoPastAMeterChangeNeverGivenStandsWhereTheHostPlayedTo)
{
    HostMap map;
    map.tempos = { { 0.0, 120.0 }, { 28.0, 90.0 }, { 44.0, 100.0 } };
    map.meters = { { 0, 4, 4 }, { 4, 3, 4 }, { 12, 4, 4 } };
    const auto given = playStretches (map, { { 0.0, 50.0 } }, false, false);
    ASSERT_GE (given.size(), 4u);

    for (const auto& [quarter, beat] : given)
        ASSERT_NEAR (beat, quarter, 1.0 / 1920.0) << "at quarter " << quarter;
}

// A meter change the host was heard to play across, which the user has since
// moved a bar on: played again, the bar between now has the meter of the bar
// before it, so the host gives no position there, and the position after it
// stands where the host played to, not where the earlier pass counted.
TEST (Lv2PositionCompletionTest, AChangeMovedSinceItWasHeardIsCountedWhereTheHostNowPlaysIt)
{
    HostMap before;
    before.tempos = { { 0.0, 120.0 } };
    before.meters = { { 0, 4, 4 }, { 15, 3, 4 } };
    HostMap after = before;
    after.meters = { { 0, 4, 4 }, { 16, 3, 4 } };

    PlayingHost host (false, true);
    host.play (before, { { 52.0, 70.0 } });
    const auto given = host.play (after, { { 52.0, 72.0 } });
    ASSERT_GE (given.size(), 2u);

    for (const auto& [quarter, beat] : given)
        ASSERT_NEAR (beat, quarter, 1.0 / 1920.0) << "at quarter " << quarter;
}

// A host that jumps past a meter change it was never heard to play across: the
// quarters before it are unknown, and the bar it names has its downbeat on a whole
// quarter note, its beats on the grid from there.
TEST (Lv2PositionCompletionTest, AJumpPastAChangeNeverHeardPutsTheBarsDownbeatOnAWholeQuarter)
{
    const auto map = sevenEightSection (true);

    // From bar 1 to bar 9 (quarter 30.5 of the map), counted in 4/4 from the
    // start; back to bar 5, the second 7/8 bar (15.5), counted so too; then on
    // through bar 7, whose 4/4 the host was heard to play into.
    const auto given = playStretches (map, { { 0.0, 2.0 }, { 30.5, 31.5 }, { 15.5, 24.0 } }, true);
    const auto expectedOf = [] (double quarter)
    {
        if (quarter < 2.0)
            return quarter;

        if (quarter >= 30.5)
            return quarter - 30.5 + 32.0;

        return quarter - 15.5 + 16.0;
    };

    for (const auto& [quarter, beat] : given)
        ASSERT_NEAR (beat, expectedOf (quarter), 1.0 / 1920.0) << "at quarter " << quarter;
}

// A position holding a value no host means (not a number, infinite, a tempo of
// zero or less, a meter of next to no beats): the value is left out of what the
// wrapper reads (it casts the frame, the bar and the meter to integers) and never
// counted on, and a position whose speed is no number says nothing at all (not
// even whether the host plays). The sane positions after it, at the same place or
// after a jump, stand where the host is.
TEST (Lv2PositionCompletionTest, AValueOutOfRangeIsLeftOutAndTheSanePositionsAfterItStandWhereTheHostIs)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto rate = 48000.0;
    constexpr uint32_t block = 512;

    const struct
    {
        const char* name;
        Value broken;
        bool wholePositionIgnored = false;
    } cases[] = {
        { "speed not a number", doubleValue (LV2_TIME__speed, nan), true },
        { "speed infinite", doubleValue (LV2_TIME__speed, inf), true },
        { "speed minus infinite", floatValue (LV2_TIME__speed, -inf), true },
        { "beats per bar infinite", doubleValue (LV2_TIME__beatsPerBar, inf) },
        { "beats per bar 1e-300", doubleValue (LV2_TIME__beatsPerBar, 1.0e-300) },
        { "beats per bar 0", floatValue (LV2_TIME__beatsPerBar, 0.0) },
        { "beat unit infinite", doubleValue (LV2_TIME__beatUnit, inf) },
        { "beat unit 1e-300", doubleValue (LV2_TIME__beatUnit, 1.0e-300) },
        { "beat unit 2^40", longValue (LV2_TIME__beatUnit, 1099511627776.0) },
        { "tempo not a number", floatValue (LV2_TIME__beatsPerMinute, nan) },
        { "tempo 0", floatValue (LV2_TIME__beatsPerMinute, 0.0) },
        { "tempo negative", floatValue (LV2_TIME__beatsPerMinute, -120.0) },
        { "tempo 1e300", doubleValue (LV2_TIME__beatsPerMinute, 1.0e300) },
        { "frame not a number", doubleValue (LV2_TIME__frame, nan) },
        { "frame infinite", doubleValue (LV2_TIME__frame, inf) },
        { "frame 1e300", doubleValue (LV2_TIME__frame, 1.0e300) },
        { "bar not a number", doubleValue (LV2_TIME__bar, nan) },
        { "bar infinite", doubleValue (LV2_TIME__bar, -inf) },
        { "beat in the bar not a number", floatValue (LV2_TIME__barBeat, nan) },
        { "quarter notes not a number", doubleValue (LV2_TIME__beat, nan) },
        { "quarter notes 3.2e302", doubleValue (LV2_TIME__beat, 3.2e302) },
    };

    // What the wrapper may read: each number of a position finite, and those it
    // casts or divides by within what a host means.
    const auto sane = [] (const std::string& key, double value)
    {
        if (! std::isfinite (value))
            return false;

        if (key == LV2_TIME__beatsPerBar || key == LV2_TIME__beatUnit)
            return value >= 1.0 / 64.0 && value <= 1024.0;

        if (key == LV2_TIME__beatsPerMinute)
            return value > 0.0 && value <= 1.0e5;

        if (key == LV2_TIME__frame || key == LV2_TIME__bar || key == LV2_TIME__beat)
            return std::abs (value) <= 9.0e15;

        return true;
    };

    for (const auto& c : cases)
    {
        HostMap map;
        map.tempos = { { 0.0, 120.0 }, { 24.0, 90.0 } };
        map.meters = { { 0, 4, 4 }, { 4, 3, 4 } };

        UridMap uris;
        Lv2PositionCompletion completion (uris.map, 4096, rate);
        auto quarter = 8.0;
        auto frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);
        std::vector<std::pair<double, std::vector<ReadEvent>>> heard;

        const auto give = [&] (std::vector<Value> position, bool rolling)
        {
            const Sequence host (uris, { { 0, std::move (position) } });
            AllocationCounter counter;
            const auto* given = completion.complete (host.atom(), block);
            EXPECT_EQ (counter.count(), 0u) << c.name;
            heard.emplace_back (quarter, readBack (uris, *given));

            if (rolling)
            {
                quarter = map.quarterAfter (quarter, block / rate);
                frame += block;
            }
        };

        // The broken position first, where the host stands, then the host plays on
        // from there through a meter and a tempo change, jumps back and plays on.
        auto broken = map.position (quarter, frame, true);
        const auto same = std::find_if (broken.begin(), broken.end(), [&c] (const Value& v) { return std::string (v.key) == c.broken.key; });

        if (same != broken.end())
            *same = c.broken;
        else
            broken.push_back (c.broken);

        give (broken, false);

        while (quarter < 30.0)
            give (map.position (quarter, frame, true), true);

        quarter = 10.0;
        frame = (int64_t) std::llround (map.secondsBetween (0.0, quarter) * rate);

        for (int i = 0; i < 100; ++i)
            give (map.position (quarter, frame, true), true);

        const auto& first = heard.front().second;
        EXPECT_EQ (first.size(), c.wholePositionIgnored ? 0u : 1u) << c.name;

        // The host's quarter notes left out, the bar and beat give them.
        if (! c.wholePositionIgnored && ! first.empty() && std::string (c.broken.key) != LV2_TIME__beat)
        {
            EXPECT_EQ (first.front().position.count (c.broken.key), 0u) << c.name;
        }

        auto placed = 0;

        for (size_t i = 0; i < heard.size(); ++i)
        {
            for (const auto& event : heard[i].second)
            {
                for (const auto& [key, value] : event.position)
                    EXPECT_TRUE (sane (key, value)) << c.name << ": " << key << " = " << value << " in block " << i;
            }

            if (i == 0)
                continue;

            if (heard[i].second.size() == 1u && heard[i].second.front().position.count (LV2_TIME__beat) == 1u
                && std::abs (heard[i].second.front().position.at (LV2_TIME__beat) - heard[i].first) <= 1.0 / 1920.0)
                ++placed;
        }

        EXPECT_EQ (placed, (int) heard.size() - 1) << c.name << ": sane positions where the host is";
    }
}
