#include "host/HostFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A host and a chain, block by block: the host gives its position at each block's
// start and plays the block; the follower decides; the chain carries the decision
// out as the processor does, plays the block and tells the follower how it went.
// 48 kHz, blocks of 256 samples (512 the largest), 120 quarter notes a minute
// unless a case says otherwise. (A namespace of its own: its helpers' names are
// common ones, and the file may share a batch with another test's.)
namespace hostfollowertest
{
namespace
{
using Position = HostFollower::Position;
using Decision = HostFollower::Decision;
using Move = Decision::Move;
using Transport = Decision::Transport;

constexpr double rate = 48000.0;
constexpr int largestBlock = 512, blockSamples = 256;

double quartersIn (double samples, double bpm)
{
    return samples / rate * bpm / 60.0;
}

// A host at a steady tempo (or one it steps to at a block's edge), at its own
// speed or another it does not tell, its position exact or cut to a grid of ticks,
// looping or not.
struct Host
{
    double bpm = 120.0;
    int numerator = 4;
    double quarter = 0.0, frame = 0.0; // where its transport stands
    double speed = 1.0;                // what its transport runs for each sample played
    int ticks = 0;                     // to which its position is cut (0: exact)
    int otherTicks = 0;                // every other block's position cut to these instead (0: none)
    int blocksPlayed = 0;
    bool playing = true;
    std::optional<std::pair<double, double>> loop;
    bool tellsLoop = false;   // gives its loop's points
    bool onlyChanges = false; // gives a position only where its transport went elsewhere than it led
    double rampPerBlock = 0.0; // how far its tempo ramps in each block (it gives the block's first)
    double drift = 1.0;        // how much further its position moves than its tempo says, its count running straight
    double jitter = 0.0;       // the position given lies up to this either way of where it plays (quarter notes)
    // Where it wrapped, its own position cut to these ticks, down or to the nearest
    // (an LV2 host's, where those it played on into are counted finer); 0: none.
    int wrapTicks = 0;
    bool wrapCutsDown = false;
    bool wrappedLast = false;
    std::optional<double> givesTempo; // the tempo it gives whatever it plays at (Ardour: a ramp's first)
    std::optional<int64_t> ledTo;

    // A tempo step inside its loop: from the first block's edge at or past the
    // quarter note given, the tempo given; back at the loop's start, the one before.
    std::optional<std::pair<double, double>> loopTempoStep;
    double loopStartBpm = 120.0, loopStartFrame = 0.0;

    int64_t sample() const { return std::llround (frame); }

    std::optional<Position> gives() const
    {
        if (onlyChanges && ledTo == sample())
            return std::nullopt;

        Position position;
        position.bpm = givesTempo.value_or (bpm);
        position.meter = HostFollower::Meter { numerator, 4 };
        const auto cutTo = otherTicks > 0 && blocksPlayed % 2 == 1 ? otherTicks : ticks;
        position.quarterNotes = cutTo > 0 ? std::floor (quarter * cutTo) / cutTo : quarter;

        if (wrappedLast && wrapTicks > 0)
            position.quarterNotes = (wrapCutsDown ? std::floor (quarter * wrapTicks) : std::round (quarter * wrapTicks)) / wrapTicks;

        if (playing)
            *position.quarterNotes += jitter * std::sin (2.39996 * blocksPlayed);
        position.sample = sample();
        position.playing = playing;

        if (playing && tellsLoop)
            position.loop = loop;

        return position;
    }

    // Whether the loop's end lies inside the block, and how many samples in.
    std::optional<double> loopEndWithin (int samples) const
    {
        const auto length = quartersIn (samples * speed, bpm);

        if (! playing || ! loop.has_value() || ! (quarter < loop->second && quarter + length > loop->second))
            return std::nullopt;

        return (loop->second - quarter) / length * samples;
    }

    void play (int samples)
    {
        ++blocksPlayed;

        if (! playing)
            return;

        const auto end = loopEndWithin (samples);
        wrappedLast = end.has_value();

        if (loop.has_value() && quarter <= loop->first && quarter + quartersIn (samples * speed, bpm) > loop->first)
            loopStartFrame = frame + (loop->first - quarter) / quartersIn (speed, bpm);

        if (end.has_value() && loopTempoStep.has_value())
        {
            // Back at the loop's start, at its tempo, with its count.
            const auto past = (samples - *end) * speed;
            bpm = loopStartBpm;
            quarter = loop->first + quartersIn (past, bpm);
            frame = loopStartFrame + past;
            ledTo = sample();
            return;
        }

        quarter += quartersIn (samples * speed * drift, bpm + 0.5 * rampPerBlock);
        frame += samples * speed;
        bpm += rampPerBlock;
        ledTo = sample();

        // Its count goes back with its position.
        if (end.has_value())
        {
            const auto length = loop->second - loop->first;
            quarter -= length;
            frame -= length * 60.0 / bpm * rate;
        }

        if (loopTempoStep.has_value() && quarter >= loopTempoStep->first)
            bpm = loopTempoStep->second;
    }

    // A locate: position and count move together.
    void locate (double by)
    {
        quarter += by;
        frame += by * 60.0 / bpm * rate;
    }
};

// What the processor does with a decision, on a count of its own.
struct Chain
{
    HostFollower follower;
    double at = 0.0, bpm = 120.0;
    bool rolling = false;

    Chain() { follower.prepare (rate, largestBlock); }

    Decision play (const std::optional<Position>& given, int samples = blockSamples)
    {
        const auto decision = follower.next (given, samples, false, bpm);

        // Where the chain is not moved, the follower knows where it stands.
        if (decision.move == Move::none && rolling)
        {
            EXPECT_NEAR (follower.chainPosition(), at, 1.0e-9) << "the chain's count, not moved";
        }

        if (decision.bpm.has_value())
            bpm = *decision.bpm;

        if (decision.transport != Transport::none)
            rolling = decision.transport == Transport::start;

        switch (decision.move)
        {
            case Move::follow:
            {
                // As the processor does: the chain is moved on from where it stands
                // by whole samples, and falls short by what they leave.
                const auto exact = (decision.to - decision.from) * 60.0 / bpm * rate;
                const auto shift = std::nearbyint (exact);
                at += quartersIn (shift, bpm);
                follower.chainFellShort (exact != 0.0 ? (decision.to - decision.from) * (exact - shift) / exact : 0.0);
                break;
            }

            case Move::jump:
            case Move::place:
            case Move::undoWrap:
                at = decision.to;
                break;

            case Move::none:
            case Move::hold:
                break;
        }

        if (rolling && ! follower.holds())
        {
            if (decision.wrap.has_value())
            {
                bpm = decision.wrap->bpm.value_or (bpm);
                at = decision.wrap->to + quartersIn (samples - decision.wrap->offset, bpm);
            }
            else
                at += quartersIn (samples, bpm);
        }

        follower.chainWrapped (rolling && ! follower.holds() && decision.wrap.has_value());
        return decision;
    }

    // The host gives its position (where it does) and plays the block.
    Decision play (Host& host, int samples = blockSamples)
    {
        const auto decision = play (host.gives(), samples);
        host.play (samples);
        return decision;
    }
};

// The host stands at its tempo for a block, the chain prepared for blocks of that
// size, and starts: the chain starts with it.
void startTogether (Host& host, Chain& chain, int block)
{
    host.playing = false;
    chain.bpm = host.bpm;
    chain.follower.prepare (rate, block);
    chain.play (host, block);
    host.playing = true;
}

const char* nameOf (Move move)
{
    switch (move)
    {
        case Move::none: return "none";
        case Move::follow: return "follow";
        case Move::jump: return "jump";
        case Move::place: return "place";
        case Move::undoWrap: return "undoWrap";
        case Move::hold: return "hold";
    }

    return "?";
}
} // namespace

// A VST3 host gives its exact position, its sample count, its tempo and its meter
// at every block: the chain is put where the host stands, starts with it, plays on
// at its tempo without ever being moved, and stops with it; blocks of any size
// and a tempo stepping at a block's edge change nothing of that.
TEST (HostFollowerTest, AnExactHostIsFollowedWithoutAMoveFromStartToStop)
{
    const struct
    {
        const char* name;
        double standsAt, bpm;
        int numerator;
        std::vector<int> blocks; // repeated
        double steppedBpm;       // from the 100th block playing on
    } cases[] {
        { "from the start, in even blocks", 0.0, 120.0, 4, { 256 }, 120.0 },
        { "from bar 5, in blocks of changing sizes", 16.0, 97.3, 7, { 480, 32, 300, 1 }, 97.3 },
        { "a tempo stepping from 120 to 90", 3.25, 120.0, 3, { 256 }, 90.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.bpm = c.bpm;
        host.numerator = c.numerator;
        host.locate (c.standsAt);
        host.playing = false;
        Chain chain;
        size_t next = 0;

        const auto block = [&]
        {
            const auto samples = c.blocks[next++ % c.blocks.size()];
            const auto at = host.quarter;
            const auto decision = chain.play (host, samples);
            EXPECT_EQ (chain.follower.hostPosition(), at);
            EXPECT_EQ (decision.bpm, std::optional (host.bpm));
            EXPECT_EQ (decision.meter.value_or (HostFollower::Meter { 0, 0 }).numerator, c.numerator);
            EXPECT_FALSE (decision.wrap.has_value());
            return decision;
        };

        // The host stands: the chain is put where it stands, once.
        const auto located = block();
        EXPECT_EQ (located.move, c.standsAt > 0.0 ? Move::jump : Move::none);
        EXPECT_EQ (located.to, c.standsAt);
        EXPECT_EQ (located.transport, Transport::none);
        EXPECT_EQ (block().move, Move::none);

        host.playing = true;
        const auto started = block();
        EXPECT_EQ (started.transport, Transport::start);
        EXPECT_EQ (started.move, Move::none);

        for (int i = 1; i < 300; ++i)
        {
            if (i == 100)
                host.bpm = c.steppedBpm;

            const auto decision = block();
            ASSERT_EQ (decision.move, Move::none) << "block " << i << ": " << nameOf (decision.move);
            ASSERT_EQ (decision.transport, Transport::none) << "block " << i;
            ASSERT_NEAR (chain.at, host.quarter, 1.0e-9) << "block " << i;
        }

        host.playing = false;
        const auto stopped = block();
        EXPECT_EQ (stopped.transport, Transport::stop);
        EXPECT_EQ (stopped.move, Move::none);

        const auto standing = block();
        EXPECT_EQ (standing.transport, Transport::none);
        EXPECT_EQ (standing.move, Move::none);
        EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
    }
}

// A locate while the host plays, back or forward, far or by less than two blocks
// (its sample count moved with it): the chain jumps from where it stood to where
// the host is now, and plays on from there without another move. Less than a
// block on, count and position grown alike are what a block played at another
// speed shows: the chain is followed there, close by. A host cutting its
// positions down to 192 ticks lands up to a tick back of where it is: the chain
// jumps to its own count moved by as many samples as the host's count moved,
// where the host's position lies within its tick of that, and plays on there
// (what the host showed of its grid holds); where the host's count moved
// otherwise (a tempo between), to where the host says.
TEST (HostFollowerTest, ALocateWhileRollingJumpsTheChainToTheHost)
{
    const struct
    {
        double by;
        Move move;
        int ticks = 0;
        double samplesOff = 0.0; // how much further than its position the host's count moved
    } cases[] {
        { -3.0, Move::jump },
        { -0.1, Move::jump },
        { 0.01, Move::follow },
        { 0.02, Move::jump },
        { 5.0, Move::jump },
        { 8.47, Move::jump, 192 },
        { -4.91, Move::jump, 192 },
        { 8.47, Move::jump, 192, 3000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.by) + " quarter notes, " + std::to_string (c.ticks) + " ticks, the count "
                      + std::to_string (c.samplesOff) + " samples off");
        Host host;
        host.ticks = c.ticks;
        host.locate (8.0);
        Chain chain;

        for (int i = 0; i < 50; ++i)
            chain.play (host);

        const auto before = chain.at;
        host.locate (c.by);
        host.frame += c.samplesOff;
        const auto at = host.quarter;
        const auto given = *host.gives()->quarterNotes;
        ASSERT_TRUE (c.ticks == 0 || at - given > 5.0e-4);
        const auto decision = chain.play (host);
        EXPECT_EQ (decision.move, c.move) << nameOf (decision.move);
        EXPECT_NEAR (decision.from, before, 1.0e-9);
        EXPECT_NEAR (decision.to, c.samplesOff == 0.0 ? at : given, 1.0e-9);

        // (A step begun between the position given and where the host is, is taken.)
        const auto landedPast = c.samplesOff == 0.0 && c.ticks > 0 ? at - given + quartersIn (1.0, host.bpm) : 0.0;
        EXPECT_NEAR (decision.stepsPassedWithin, landedPast, 1.0e-9);
        EXPECT_EQ (chain.follower.speed(), 1.0);

        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (chain.play (host).move, Move::none) << "block " << i;

        if (c.samplesOff == 0.0)
        {
            EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
        }
    }
}

// A host playing backwards (it does not say so) is back by a block at every block,
// its count too: the chain holds where it stood, and once the host plays forward
// again it is placed where the host is. The block it turned forward in looked like
// one more played back: a beat the host passed in it is due at once.
TEST (HostFollowerTest, BackwardPlayHoldsTheChainAndForwardPlayPlacesItAgain)
{
    Host host;
    host.locate (8.0);
    Chain chain;

    for (int i = 0; i < 50; ++i)
        chain.play (host);

    // The block the host turns in starts where it played forward to.
    host.speed = -1.0;
    EXPECT_EQ (chain.play (host).move, Move::none);
    const auto heldAt = chain.at;

    for (int i = 0; i < 10; ++i)
    {
        const auto decision = chain.play (host);
        ASSERT_EQ (decision.move, Move::hold) << "block " << i << ": " << nameOf (decision.move);
        ASSERT_TRUE (chain.follower.holds());
        ASSERT_EQ (chain.at, heldAt);
    }

    // The block it turns forward in starts where it played back to: still held.
    host.speed = 1.0;
    const auto turnedAt = host.quarter;
    EXPECT_EQ (chain.play (host).move, Move::hold);

    const auto at = host.quarter;
    const auto placed = chain.play (host);
    EXPECT_EQ (placed.move, Move::place) << nameOf (placed.move);
    EXPECT_EQ (placed.to, at);
    EXPECT_NEAR (placed.stepsPassedWithin, at - turnedAt, 1.0e-12);
    EXPECT_FALSE (chain.follower.holds());

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (chain.play (host).move, Move::none) << "block " << i;

    EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
}

// The chain played apart from the host: an export rendered it while the host
// played, or the host's stop returned it to its start. The host's next position,
// or its next start, places it where the host is.
TEST (HostFollowerTest, AChainThatPlayedApartIsPlacedWhereTheHostIs)
{
    for (const auto whileStopped : { false, true })
    {
        SCOPED_TRACE (whileStopped ? "returned to its start by the host's stop" : "rendered by an export");
        Host host;
        host.locate (8.0);
        Chain chain;

        for (int i = 0; i < 50; ++i)
            chain.play (host);

        if (whileStopped)
        {
            host.playing = false;
            EXPECT_EQ (chain.play (host).transport, Transport::stop);
            chain.at = 0.0;
            chain.follower.placeWhenHostStarts();
            EXPECT_EQ (chain.play (host).move, Move::none);
            host.playing = true;
        }
        else
        {
            chain.at += 13.0;
            chain.follower.placeAtNextPosition();
        }

        const auto at = host.quarter;
        const auto placed = chain.play (host);
        EXPECT_EQ (placed.move, Move::place) << nameOf (placed.move);
        EXPECT_EQ (placed.to, at);
        EXPECT_EQ (placed.transport, whileStopped ? Transport::start : Transport::none);

        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (chain.play (host).move, Move::none) << "block " << i;

        EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
    }
}

// An exact host gives one position off by 1/200 of a quarter note (its sample
// count where it should be): the chain follows it there and back, and nothing
// lasts of it: the host is still placed to Ardour's tick, and exactly, and the
// blocks after need no follow. In blocks of 64 samples the stray lies more than
// two blocks ahead, which the chain jumps to (ending what sounds); the host back
// where its count leads is then followed back within the step, not jumped to (a
// jump back would start the step sounding there again, and a sequence's first
// step over again).
TEST (HostFollowerTest, OneStrayPositionIsFollowedThereAndBackAndLeavesNothingLearned)
{
    const struct
    {
        double stray;
        int block;
        Move there;
    } cases[] { { 1.0 / 200.0, blockSamples, Move::follow },
                { -1.0 / 200.0, blockSamples, Move::follow },
                { 1.0 / 200.0, 64, Move::jump } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.stray) + ", blocks of " + std::to_string (c.block));
        Host host;
        host.locate (8.0);
        Chain chain;
        chain.follower.prepare (rate, c.block);

        for (int i = 0; i < 100; ++i)
            chain.play (host, c.block);

        ASSERT_TRUE (chain.follower.resolution().isExact());

        auto given = host.gives();
        *given->quarterNotes += c.stray;
        const auto there = chain.play (given, c.block);
        host.play (c.block);
        EXPECT_EQ (there.move, c.there) << nameOf (there.move);
        EXPECT_EQ (there.to, *given->quarterNotes);

        const auto at = host.quarter;
        const auto back = chain.play (host, c.block);
        EXPECT_EQ (back.move, Move::follow) << nameOf (back.move);
        EXPECT_EQ (back.to, at);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (chain.play (host, c.block).move, Move::none) << "block " << i;

        EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
        EXPECT_EQ (chain.follower.resolution().quarterNotes(), 1.0 / 1920.0);
        EXPECT_TRUE (chain.follower.resolution().isExact());
    }
}

// A host not yet heard placing its positions exactly (just started, or
// jittering) that gives one a little ahead of where its sample count leads, past a
// beat, in blocks of 64 samples: more than two blocks on, which the chain jumps to.
// Its count ran straight, so the host did not move: the step begun in between is
// taken at once, not lost. (A host heard exact gave one stray position, which is
// followed there and back; a locate lands where it lands.)
TEST (HostFollowerTest, APositionAheadOfAStraightCountOverABeatTakesTheStepBegunThere)
{
    Host host;
    host.locate (3.994);
    Chain chain;
    startTogether (host, chain, 64);
    chain.play (host, 64);

    auto given = host.gives();
    *given->quarterNotes += 1.0 / 200.0;
    const auto ahead = chain.play (given, 64);
    EXPECT_EQ (ahead.move, Move::jump) << nameOf (ahead.move);
    EXPECT_GT (ahead.to, 4.0);
    EXPECT_GE (ahead.stepsPassedWithin, ahead.to - 4.0);
}

// A period the plug-in never saw: position and sample count are both two blocks
// on from the last given. That is a move (the chain jumps to the host), never a
// host playing at twice its speed: the tempo stays the host's; and what the host
// played meanwhile is due.
TEST (HostFollowerTest, ADroppedPeriodIsAJumpAndNoSpeed)
{
    Host host;
    host.locate (8.0);
    Chain chain;

    for (int i = 0; i < 100; ++i)
        chain.play (host);

    const auto chainWas = chain.at;
    host.play (blockSamples);
    const auto at = host.quarter;
    const auto decision = chain.play (host);
    EXPECT_EQ (decision.move, Move::jump) << nameOf (decision.move);
    EXPECT_EQ (decision.to, at);
    EXPECT_EQ (chain.follower.speed(), 1.0);

    // What the host played in the period the plug-in never heard is due at once:
    // a step begun in it is taken.
    EXPECT_NEAR (decision.stepsPassedWithin, at - chainWas, 1.0e-9);

    for (int i = 0; i < 100; ++i)
    {
        const auto after = chain.play (host);
        ASSERT_EQ (after.move, Move::none) << "block " << i;
        ASSERT_EQ (after.bpm, std::optional (120.0)) << "block " << i;
    }

    EXPECT_EQ (chain.follower.speed(), 1.0);
    EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
}

// What many blocks show is learned: a host cut to a grid of ticks is placed to one
// of them, and the chain keeps its own finer count within it rather than follow
// each cut position; a host at another speed than its tempo's is played at that
// speed. Preparing again forgets both, and so does the host's stop: what it showed
// while it played says nothing of where it starts next.
TEST (HostFollowerTest, WhatManyBlocksShowIsLearnedAndPreparingOrAStopForgetsIt)
{
    const struct
    {
        const char* name;
        int ticks;
        double speed, resolution;
    } cases[] {
        { "an exact host", 0, 1.0, 1.0 / 1920.0 },
        { "a host cut to 960 ticks", 960, 1.0, 1.0 / 960.0 },
        { "a host cut to 192 ticks", 192, 1.0, 1.0 / 192.0 },
        { "an exact host at 0.97 of its tempo", 0, 0.97, 1.0 / 1920.0 },
    };

    for (const auto& c : cases)
        for (const auto byStop : { false, true })
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (byStop ? "forgotten by the host's stop" : "forgotten by preparing again");
            Host host;
            host.locate (8.0);
            host.ticks = c.ticks;
            host.speed = c.speed;
            Chain chain;

            for (int i = 0; i < 20; ++i)
                chain.play (host);

            for (int i = 0; i < 200; ++i)
            {
                const auto decision = chain.play (host);
                ASSERT_EQ (decision.move, Move::none) << "block " << i << ": " << nameOf (decision.move);
                ASSERT_NEAR (*decision.bpm, 120.0 * c.speed, 1.0e-9) << "block " << i;
            }

            EXPECT_NEAR (chain.at, host.quarter, c.resolution);
            EXPECT_EQ (chain.follower.resolution().quarterNotes(), c.resolution);
            EXPECT_NEAR (chain.follower.speed(), c.speed, 1.0e-9);

            if (byStop)
            {
                host.playing = false;
                chain.play (host);
            }
            else
            {
                chain.follower.prepare (rate, largestBlock);
            }

            EXPECT_EQ (chain.follower.resolution().quarterNotes(), 1.0 / 1920.0);
            EXPECT_EQ (chain.follower.speed(), 1.0);
        }
}

// A host cutting its position down to 192 ticks stops between two of them and
// starts again where it stopped, the chain set to go back to its start at a stop
// (the processor then has it placed where the host starts): the chain starts at
// its own count where the host stopped, which the host's cut position lies up to
// a tick before, and plays on with the host exactly. A host running ahead by its
// latency starts that far (and a block more) back of where it stopped, its sample
// count with it: the chain starts at its count moved back by as many samples,
// whether set to go back to its start or not; one moved by a bar while it stood,
// its count with it, at its count moved so. One that starts at another tempo
// than it stopped at is placed where it says.
TEST (HostFollowerTest, AHostStartingWhereItStoppedStartsTheChainAtItsOwnCount)
{
    const struct
    {
        const char* name;
        double movedWhileStopped; // quarter notes, its sample count with them
        bool placedAtStart;
        double startBpm;
        bool atOwnCount;
    } cases[] {
        { "started where it stopped", 0.0, true, 120.0, true },
        { "started back by its latency", -quartersIn (512 + 128, 120.0), true, 120.0, true },
        { "started back by its latency, the chain not set to go back", -quartersIn (512 + 128, 120.0), false, 120.0, true },
        { "moved a bar while stopped", 4.0, true, 120.0, true },
        { "moved a bar while stopped, to another tempo", 4.0, true, 100.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.ticks = 192;
        Chain chain;

        for (int i = 0; i < 777; ++i)
            chain.play (host);

        host.playing = false;
        ASSERT_EQ (chain.play (host).transport, Transport::stop);

        if (c.placedAtStart)
            chain.follower.placeWhenHostStarts();

        for (int i = 0; i < 20; ++i)
            chain.play (host);

        host.locate (c.movedWhileStopped);
        host.bpm = c.startBpm;
        host.playing = true;
        const auto given = *host.gives()->quarterNotes;
        ASSERT_GT (host.quarter - given, 5.0e-4);
        const auto started = chain.play (host);
        EXPECT_EQ (started.transport, Transport::start);
        EXPECT_EQ (started.move, c.placedAtStart || c.movedWhileStopped == 0.0 ? Move::place : Move::jump) << nameOf (started.move);
        EXPECT_NEAR (started.to, c.atOwnCount ? host.quarter - quartersIn (blockSamples, host.bpm) : given, 1.0e-9);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (chain.play (host).move, Move::none) << "block " << i;

        if (c.atOwnCount)
        {
            EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
        }
    }
}

// A host cutting its positions down to a grid, started between two of its ticks,
// gives a position up to a tick back of where it plays; its sample count, counted
// at its tempo from its timeline's start, says where, finer: the chain starts
// there and plays on without a move, whether the host started where it stood or
// back of it (by its latency). A count that lies elsewhere (a tempo before, or
// a timeline counted from elsewhere) says nothing: the chain starts on the
// position.
TEST (HostFollowerTest, AGridHostStartedBetweenItsTicksStartsTheChainWhereItsSampleCountStands)
{
    const struct
    {
        const char* name;
        int ticks, block;
        double standsAt, startsBackBy, countOffBy; // quarter notes; the count in samples
        bool onCount;
    } cases[] {
        { "192 ticks, started where it stood", 192, 64, 4.0 - quartersIn (64.0, 120.0), 0.0, 0.0, true },
        { "960 ticks, started back by its latency", 960, 256, 9.0 + quartersIn (100.0, 120.0), quartersIn (512.0, 120.0), 0.0, true },
        { "192 ticks, at 1,024 samples, back before the timeline's start", 192, 1024, 0.0, quartersIn (512.0, 120.0), 0.0, true },
        { "its count from elsewhere", 192, 64, 4.0 - quartersIn (64.0, 120.0), 0.0, 5000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.ticks = c.ticks;
        host.locate (c.standsAt);
        host.frame += c.countOffBy;
        host.playing = false;
        Chain chain;
        chain.follower.prepare (rate, c.block);
        chain.play (host, c.block);
        chain.play (host, c.block);
        host.locate (-c.startsBackBy);
        host.playing = true;
        const auto given = *host.gives()->quarterNotes;
        ASSERT_GT (host.quarter - given, quartersIn (5.0, 120.0));
        const auto started = chain.play (host, c.block);
        EXPECT_EQ (started.transport, Transport::start);
        EXPECT_NEAR (chain.at, c.onCount ? host.quarter : given + quartersIn (c.block, 120.0), 1.0e-9);

        for (int i = 0; i < 400; ++i)
        {
            const auto decision = chain.play (host, c.block);
            ASSERT_EQ (decision.move, Move::none) << "block " << i << ": " << nameOf (decision.move);
        }

        if (c.onCount)
        {
            EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
        }
    }
}

// An LV2 host starting gives its own position, cut to its tick (down, or to the
// nearest), and counts those after finer: where its sample count says nothing
// (counted from elsewhere, or under a ramp), the chain starts on the position,
// and the next one, ahead of the chain's count, shows how far back of the beat
// that lay. The chain goes there at once, and plays on with the host on its beat;
// that first difference is no jitter of the host's (heard so, the chain kept it
// for good: 56 samples late at 192 ticks).
TEST (HostFollowerTest, AHostsOwnPositionAtItsStartIsFollowedOnByTheNextOne)
{
    const struct
    {
        int ticks, block;
        bool cutsDown;
        double startsBack; // samples before quarter 19
    } cases[] { { 192, 1024, true, 450.0 }, { 960, 256, true, 437.0 }, { 192, 512, false, 430.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " ticks, " << (c.cutsDown ? "cut down" : "rounded") << ", blocks of " << c.block);
        Host host;
        host.locate (19.0 - quartersIn (c.startsBack, 120.0));
        host.frame += 5000.0;
        Chain chain;
        startTogether (host, chain, c.block);
        auto first = host.gives();
        const auto ticks = *first->quarterNotes * c.ticks;
        *first->quarterNotes = (c.cutsDown ? std::floor (ticks) : std::round (ticks)) / c.ticks;
        ASSERT_GT (std::abs (*first->quarterNotes - host.quarter), quartersIn (5.0, 120.0));
        chain.play (first, c.block);
        host.play (c.block);

        for (int i = 0; i < 400; ++i)
        {
            chain.play (host, c.block);
            ASSERT_LE (std::abs (chain.at - host.quarter), quartersIn (0.5, 120.0)) << "block " << i;
        }
    }
}

// The same host's loop, its wrap heard a block late: its position there, cut down
// to the loop's start, a whole beat, says nothing finer; its sample count, which
// went back with it, does, and the chain lands there (on the position, it played
// every pass 62 samples late).
TEST (HostFollowerTest, AGridHostsWrapToAWholeBeatLandsWhereItsSampleCountStands)
{
    Host host;
    host.bpm = 90.0;
    host.ticks = 192;
    host.loop = std::pair (4.0, 8.0);
    host.locate (4.0 - quartersIn (63.0, host.bpm));
    Chain chain;
    startTogether (host, chain, 64);

    for (int pass = 1; pass <= 3; ++pass)
    {
        SCOPED_TRACE (pass);

        for (int i = 0; ! host.loopEndWithin (64).has_value(); ++i)
        {
            ASSERT_LT (i, 3000);
            chain.play (host, 64);
        }

        chain.play (host, 64);
        chain.play (host, 64);
        EXPECT_NEAR (chain.at, host.quarter, 1.0e-9) << "the block after the wrap";
    }
}

// A host whose positions jitter by up to a millisecond about its beat, its sample
// count running straight: the chain starts on its first position, up to the
// jitter off the beat, and keeps its own count within the jitter of each position
// after; their centre, heard over many blocks, puts it on the beat, at a steady
// tempo and under a ramp, by a follow, never a jump.
TEST (HostFollowerTest, AJitteringHostsBeatIsFoundAmidItsPositions)
{
    for (const auto ramp : { 0.0, 0.01 })
    {
        SCOPED_TRACE (ramp > 0.0 ? "under a ramp" : "at a steady tempo");
        Host host;
        host.jitter = quartersIn (48.0, host.bpm);
        Chain chain;
        startTogether (host, chain, blockSamples);
        chain.play (host);
        host.rampPerBlock = ramp;
        ASSERT_GT (std::abs (chain.at - host.quarter), quartersIn (20.0, host.bpm)) << "the first position's jitter";

        for (int i = 0; i < 800; ++i)
        {
            const auto decision = chain.play (host);
            ASSERT_TRUE (decision.move == Move::none || decision.move == Move::follow) << "block " << i << ": " << nameOf (decision.move);
        }

        EXPECT_NEAR (chain.at, host.quarter, quartersIn (6.0, host.bpm));
    }
}

// A host cutting its position to ticks longer than two of its blocks gives the same
// position for blocks on end, then one a whole tick on: more than two blocks'
// worth, which is its grid's step and no locate. One whose every other position is
// cut so, the rest exact or on a fine grid, is back by up to such a tick in one
// block and on again in the next: once it has shown that twice, neither is a move.
// The chain plays on by its own count from start to stop without a move.
TEST (HostFollowerTest, AHostWhoseTickIsLongerThanTwoBlocksPlaysOnWithoutAMove)
{
    const struct
    {
        int ticks, otherTicks;
        double bpm;
        int block;
    } cases[] {
        { 192, 0, 100.0, 64 }, // a tick 150 samples long
        { 192, 0, 90.0, 64 },
        { 96, 0, 120.0, 64 },
        { 96, 0, 90.0, 128 },
        { 0, 96, 120.0, 64 },
        { 1920, 192, 120.0, 64 },
        { 1920, 96, 97.0, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " and " << c.otherTicks << " ticks at " << c.bpm << " in blocks of " << c.block);
        Host host;
        host.bpm = c.bpm;
        host.ticks = c.ticks;
        host.otherTicks = c.otherTicks;
        Chain chain;
        startTogether (host, chain, c.block);
        auto firstBack = true;

        for (int i = 0; i < 2000; ++i)
        {
            // (A host cutting every other position shows it first by one of them:
            // the chain may go back there once.)
            const auto decision = chain.play (host, c.block);

            if (c.otherTicks > 0 && i < 8 && decision.move == Move::jump && std::exchange (firstBack, false))
                continue;

            ASSERT_TRUE (decision.move == Move::none) << "block " << i << ": " << nameOf (decision.move);
        }

        EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
    }
}

// A host cutting every other position to 192 ticks and the rest to Ardour's,
// started between two of its coarse ticks where for the first blocks its finer
// positions lie on the coarse grid too: the chain starts on the coarse position,
// back of the beat, and where a finer position first shows the host's grid, the
// chain follows it there (the step from the coarse position before it is the
// host's tick, no jump, which would end the note sounding). The start itself
// lands on the coarse position the host gave.
TEST (HostFollowerTest, AHostFirstShowingItsFinerGridIsFollowedWithoutAJump)
{
    for (const auto from : { 4.0 - quartersIn (64.0, 120.0), 4.0 - quartersIn (200.0, 120.0) })
    {
        SCOPED_TRACE (testing::Message() << "from " << from);
        Host host;
        host.locate (from);
        host.ticks = 1920;
        host.otherTicks = 192;
        Chain chain;
        startTogether (host, chain, 64);
        chain.play (host, 64); // the start

        for (int i = 1; i < 400; ++i)
        {
            const auto decision = chain.play (host, 64);
            ASSERT_FALSE (decision.move == Move::jump) << "block " << i;
        }

        EXPECT_NEAR (chain.at, host.quarter, 1.0 / 1920.0);
    }
}

// A host giving every other position on a coarse grid of ticks (the rest exact or
// on Ardour's), started inside a ramp of its tempo: a position back of the chain
// by more than a ramp strays shows the coarser grid there as at a steady tempo,
// and the chain plays on through the ramp without a jump, on the host's beat.
TEST (HostFollowerTest, AHostCuttingSomePositionsToACoarseGridIsHeardSoInsideARamp)
{
    const struct
    {
        int ticks, otherTicks, block;
    } cases[] { { 1920, 192, 64 }, { 0, 96, 64 }, { 0, 96, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " and " << c.otherTicks << " ticks in blocks of " << c.block);
        Host host;
        host.bpm = 107.5;
        host.quarter = 19.0;
        host.ticks = c.ticks;
        host.otherTicks = c.otherTicks;
        Chain chain;
        startTogether (host, chain, c.block);
        host.rampPerBlock = 0.005 * c.block / 64.0;
        auto firstBack = true;

        for (int i = 0; i < 3000; ++i)
        {
            const auto decision = chain.play (host, c.block);

            if (i < 8 && decision.move == Move::jump && std::exchange (firstBack, false))
                continue;

            ASSERT_TRUE (decision.move != Move::jump) << "block " << i;
        }

        EXPECT_NEAR (chain.at, host.quarter, HostTicks::quarterTick);
    }
}

// A host cutting its position down to a grid of ticks steps its tempo inside a
// block: the chain, which played the whole block at the tempo before, stands off
// the host's beat by what lies between, which the next position shows only to a
// tick. The positions given after tell ever more closely where the chain's count
// lies in the tick (each lies back of the host's beat by less than a tick), and
// put it back on the beat where they show it elsewhere: within a beat of the step
// the chain is on the host's beat to the sample, or as closely as the places in
// the tick its blocks start at can tell, and stays there.
TEST (HostFollowerTest, AGridHostsTempoStepInsideABlockLeavesTheChainOnItsBeat)
{
    const struct
    {
        int ticks;
        double bpm, steppedBpm;
        int block, stepInto;
        double within; // samples: the gap between the places in a tick blocks start at, or one
    } cases[] {
        { 192, 90.0, 65.625, 256, 100, 9.2 }, // a tick of 228.6 samples, blocks at 25 places in it
        { 192, 120.0, 87.5, 1024, 900, 2.3 }, // 75 places
        { 192, 120.0, 150.0, 64, 10, 4.0 },   // 25 places
        { 960, 120.0, 87.5, 256, 128, 2.3 },  // 15 places
        { 960, 100.0, 133.0, 1024, 3, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " ticks, " << c.bpm << " to " << c.steppedBpm << " in blocks of " << c.block);
        Host host;
        host.bpm = c.bpm;
        host.ticks = c.ticks;
        Chain chain;
        chain.bpm = c.bpm;
        chain.follower.prepare (rate, c.block);

        for (int i = 0; i < 400; ++i)
            chain.play (host, c.block);

        ASSERT_NEAR (chain.at, host.quarter, quartersIn (0.5, c.bpm));

        // The step, inside the block.
        chain.play (host.gives(), c.block);
        host.play (c.stepInto);
        host.bpm = c.steppedBpm;
        host.play (c.block - c.stepInto);

        const auto beat = (int) std::ceil (rate * 60.0 / c.steppedBpm / c.block);
        auto worst = 0.0;

        for (int i = 0; i < 4 * beat; ++i)
        {
            chain.play (host, c.block);

            if (i >= beat)
                worst = std::max (worst, std::abs (chain.at - host.quarter));
        }

        // (And half a sample more: the chain moves by whole samples.)
        EXPECT_LE (worst / quartersIn (1.0, c.steppedBpm), c.within + 0.5) << "samples off the host's beat, from a beat after the step";
    }
}

// A host whose position moves on a little further than its tempo says, its
// sample count running straight (its position read off a clock apart from its
// audio), places it exactly: once its positions have shown that (in a second),
// the chain follows it within a sample or two, at any block size, where it let it
// stray up to one of Ardour's ticks (12 samples).
TEST (HostFollowerTest, AnExactHostDriftingFromItsTempoIsFollowedWithinASampleOrTwo)
{
    for (const auto block : { 64, 1024 })
    {
        SCOPED_TRACE (block);
        Host host;
        host.drift = 1.0002;
        Chain chain;
        startTogether (host, chain, block);
        auto worst = 0.0;

        for (int i = 0; i * block < 20 * (int) rate; ++i)
        {
            chain.play (host, block);

            if (i * block >= (int) rate)
                worst = std::max (worst, std::abs (chain.at - host.quarter) / quartersIn (1.0, host.bpm));
        }

        EXPECT_LE (worst, 2.5) << "samples off the host's position";
    }
}

// A host cutting its positions down to a grid of ticks, ramping its tempo (it
// gives each block's first): the chain, moved by whole samples, may stand up to
// half a sample ahead of the beat, so that a position cut down lies back of its
// count by its tick and a little more. That is no move: the chain plays on with
// the host, on its beat, through the ramp. Ardour's VST3 host gives a ramp's
// first tempo while the ramp plays, its position following the ramp: the chain
// plays at the tempo the position moves at against the host's sample count, on
// the host's beat from half a second into the ramp, when that has shown (a host
// cutting its positions down may leave the chain up to its tick back of its beat,
// where it followed it there before, and the tempo heard strays a little from
// the host's). A host at another speed than its tempo's, its positions exact, is
// followed through the ramp as closely as one at its own; so is a steep ramp in
// long blocks, its tempo moving by more in each than in a short one (taken for a
// step at every block, it left the chain up to 154 samples off).
TEST (HostFollowerTest, AHostRampingIsFollowedOnItsBeat)
{
    const struct
    {
        int ticks, block;
        double bpm, rampPerBlock;
        bool givesFirstTempo;
        double speed = 1.0;
    } cases[] {
        { 192, 64, 140.0, -0.015, false },
        { 192, 256, 140.0, -0.06, false },
        { 960, 256, 140.0, -0.06, false },
        { 960, 64, 100.0, 0.012, false },
        { 1920, 256, 120.0, -0.06, true },
        { 1920, 64, 100.0, 0.02, true },
        { 0, 1024, 100.0, 0.25, true },
        { 1920, 1024, 140.0, -0.2, true },
        { 0, 1024, 120.0, -0.25, false, 1.03 },
        { 0, 256, 120.0, -0.06, false, 0.97 },
        { 192, 1024, 120.0, -0.3, false },
        { 960, 1024, 90.0, 0.25, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " ticks from " << c.bpm << " by " << c.rampPerBlock << " a block of " << c.block
                                         << (c.givesFirstTempo ? ", giving the first tempo" : "") << " at speed " << c.speed);
        Host host;
        host.bpm = c.bpm;
        host.ticks = c.ticks;
        host.speed = c.speed;

        if (c.givesFirstTempo)
            host.givesTempo = c.bpm;

        Chain chain;
        startTogether (host, chain, c.block);

        for (int i = 0; i < 100; ++i)
            chain.play (host, c.block);

        host.rampPerBlock = c.rampPerBlock;
        const auto allowed = c.givesFirstTempo && c.ticks > 0 ? 1.0 / c.ticks : 0.0;
        auto worst = 0.0;

        for (int i = 0; i * c.block < 2.5 * rate; ++i)
        {
            chain.play (host, c.block);

            if (! c.givesFirstTempo || i * c.block >= rate / 2)
                worst = std::max (worst, (std::abs (chain.at - host.quarter) - allowed) / quartersIn (1.0, host.bpm));
        }

        // (The chain plays a block at its first tempo, which the host ramps from:
        // half the ramp inside a long block comes on top.)
        const auto rampInsideBlock = 0.5 * c.block * std::abs (c.rampPerBlock) / std::min (c.bpm, host.bpm);
        EXPECT_LE (worst, (c.givesFirstTempo ? 3.0 : 2.0) + rampInsideBlock) << "samples off the host's beat";
    }
}

// A host whose positions it cuts down to a grid of ticks (192, or 960): they lie
// up to a tick back of where it plays. Giving its loop's points, the chain wraps
// inside the block that holds the loop's end from the first pass, and the host's
// next position, off the chain's count by no more than its tick, confirms the
// wrap at every pass: no move, nothing struck again. Giving none, started between
// two of its ticks (the chain's count, which measures the loop at the host's
// wraps, lies up to a tick back of its beat), its loop is learned from its first
// two wraps and wrapped so from the third.
TEST (HostFollowerTest, AHostCuttingItsPositionsToAGridConfirmsEveryWrapOfItsLoop)
{
    const struct
    {
        int ticks;
        bool tellsLoop;
        int firstWrappedPass;
    } cases[] { { 192, true, 1 }, { 960, true, 1 }, { 192, false, 3 }, { 960, false, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ticks << " ticks" << (c.tellsLoop ? ", its loop's points given" : ""));
        Host host;
        host.ticks = c.ticks;
        host.tellsLoop = c.tellsLoop;

        if (c.tellsLoop)
        {
            host.loop = std::pair (4.0, 8.0 + quartersIn (100, host.bpm)); // its end 100 samples into a block
        }
        else
        {
            host.locate (quartersIn (37, host.bpm)); // the loop's end 35 samples into a block
            host.loop = std::pair (4.0, 7.75);
        }

        Chain chain;
        const auto play = [&] { return chain.play (host); };

        for (int i = 0; i < 100; ++i)
            play();

        for (int pass = 1; pass <= 5; ++pass)
        {
            SCOPED_TRACE (pass);

            for (int i = 0; ! host.loopEndWithin (blockSamples).has_value(); ++i)
            {
                ASSERT_LT (i, 1000);
                play();
            }

            const auto wraps = pass >= c.firstWrappedPass;
            ASSERT_EQ (play().wrap.has_value(), wraps);
            const auto after = play();
            EXPECT_EQ (after.move, wraps ? Move::none : Move::jump) << nameOf (after.move);
        }
    }
}

// A host whose positions jitter either way of where it plays, looping: its loop,
// measured at each wrap from the chain's count, which lies off the host's beat
// by up to the jitter, is learned from its first two wraps (given its points,
// from the first) and wrapped where it ends from then on. The host's position
// after each wrap, back at the loop's start within its jitter of the chain's
// count, confirms the wrap (a jump there would end the loop's first note, struck
// on its beat, for the rest of its step); and where the chain's count, ahead of
// the host's beat, reached an end lying a few samples into a block in the block
// before, the host's position there, still at the end, awaits the host's wrap
// (undone, the wrap would strike the end's step for a block, and the loop's
// first again after it).
TEST (HostFollowerTest, AJitteringHostsLoopIsLearnedAndEveryWrapConfirmedWithinItsJitter)
{
    const struct
    {
        double jitterSamples;
        bool tellsLoop;
        int endInto;      // samples into a block, at every pass
        bool startsAhead; // the first position lies ahead of the host's beat (by two thirds of the jitter)
    } cases[] {
        { 48.0, true, 120, false }, { 25.0, false, 120, false }, { 48.0, false, 120, false },
        { 48.0, true, 2, true },    { 48.0, false, 2, true },    { 25.0, true, 10, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "jitter " << c.jitterSamples << ", the end " << c.endInto << " samples into a block"
                                         << (c.tellsLoop ? ", its loop's points given" : "") << (c.startsAhead ? ", started ahead" : ""));
        Host host;
        host.jitter = quartersIn (c.jitterSamples, host.bpm);
        host.tellsLoop = c.tellsLoop;
        constexpr int block = 240;
        host.locate (quartersIn (block - c.endInto, host.bpm));
        host.loop = std::pair (4.0, 7.5);
        host.blocksPlayed = c.startsAhead ? 1 : 0;
        Chain chain;

        for (int i = 0; i < 100; ++i)
            chain.play (host, block);

        for (int pass = 1; pass <= 12; ++pass)
        {
            SCOPED_TRACE (pass);
            // (The chain wraps from the third pass on, the host's wrap before it
            // heard as a jump.)
            const auto wraps = c.tellsLoop || pass >= 3;
            const auto wrappedBefore = c.tellsLoop || pass >= 4;
            auto wrapped = false;

            for (int i = 0; ! host.loopEndWithin (block).has_value(); ++i)
            {
                ASSERT_LT (i, 1000);
                const auto decision = chain.play (host, block);
                wrapped = wrapped || decision.wrap.has_value();

                if (wrappedBefore)
                {
                    ASSERT_TRUE (decision.move == Move::none || decision.move == Move::follow) << "block " << i << ": " << nameOf (decision.move);
                }
            }

            const auto decision = chain.play (host, block);
            EXPECT_EQ (wrapped || decision.wrap.has_value(), wraps);
        }

        EXPECT_NEAR (chain.at, host.quarter, quartersIn (2.0 * c.jitterSamples, host.bpm));
    }
}

// A host giving its own position where it wraps, cut to 192 ticks, down or to
// the nearest (an LV2 host, whose positions played on into are counted finer):
// that position lies up to its tick off where the host is, beyond Ardour's tick.
// Its loop is learned from its second wrap and every wrap after confirmed (taken
// for jumps, the loop was never learned, its end's step struck at every wrap and
// the loop's first struck again a block later).
TEST (HostFollowerTest, ALoopWhoseWrapsAreCutToACoarseTickIsLearnedAndEveryWrapConfirmed)
{
    const struct
    {
        bool cutsDown;
        int endInto; // samples into a block, at every pass
    } cases[] { { false, 146 }, { true, 52 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.cutsDown ? "cut down" : "rounded") << ", the end " << c.endInto << " samples into a block");
        Host host;
        host.wrapTicks = 192;
        host.wrapCutsDown = c.cutsDown;
        constexpr int block = 240;
        host.locate (quartersIn (block - c.endInto, host.bpm));
        host.loop = std::pair (4.0, 8.0);
        Chain chain;

        for (int i = 0; i < 100; ++i)
            chain.play (host, block);

        for (int pass = 1; pass <= 8; ++pass)
        {
            SCOPED_TRACE (pass);
            auto wrapped = false;

            for (int i = 0; ! host.loopEndWithin (block).has_value(); ++i)
            {
                ASSERT_LT (i, 1000);
                const auto decision = chain.play (host, block);
                wrapped = wrapped || decision.wrap.has_value();

                if (pass >= 4)
                {
                    ASSERT_TRUE (decision.move == Move::none || decision.move == Move::follow) << "block " << i << ": " << nameOf (decision.move);
                }
            }

            const auto decision = chain.play (host, block);
            EXPECT_EQ (wrapped || decision.wrap.has_value(), pass >= 3);
        }

        EXPECT_NEAR (chain.at, host.quarter, quartersIn (1.0, host.bpm));
    }
}

// A host cutting its positions down to 192 ticks, started on one, its loop
// heard from its wraps: where it gives a position off a whole sixteenth after a
// wrap, the chain lands where its own count, wrapped by the loop's length,
// stands, within the host's tick past that position (taken at the position, the
// chain played every pass 55 samples late, in a ramp up to a tick late, with
// nothing to put it back by). And where a position lies back of the chain's
// count by a little more than the tick (a map edited behind the host), under a
// ramp or at a steady tempo, the chain goes back by that little, to the tick past
// the position, not down to the position, up to a tick back of the host's beat.
TEST (HostFollowerTest, ACutDownHostsWrapLandsWhereTheChainsCountWrappedAndAPositionBackMovesItTheLeast)
{
    constexpr int block = 240;
    constexpr double tick = 1.0 / 192.0;

    for (const auto* kind : { "wrapping", "back under a ramp", "back at a steady tempo" })
    {
        SCOPED_TRACE (kind);
        Host host;
        host.ticks = 192;
        Chain chain;

        if (kind == std::string ("wrapping"))
        {
            host.locate (7.9375); // every wrap 60 samples into a block: the loop's start 180 samples before the next
            host.loop = std::pair (4.0, 8.0);

            for (int pass = 1; pass <= 4; ++pass)
            {
                SCOPED_TRACE (pass);

                for (int i = 0; ! host.loopEndWithin (block).has_value(); ++i)
                {
                    ASSERT_LT (i, 1000);
                    chain.play (host, block);
                }

                chain.play (host, block);
                chain.play (host, block);
                EXPECT_NEAR (chain.at, host.quarter, quartersIn (2.0, host.bpm)) << "the block after the wrap";
            }

            continue;
        }

        host.rampPerBlock = kind == std::string ("back under a ramp") ? 0.02 : 0.0;

        for (int i = 0; i < 200; ++i)
            chain.play (host, block);

        // Back by so much that the host's beat lies 0.95 of a tick past its
        // position, which lies on no coarser grid than the host's own, past the
        // one before.
        const auto phase = [&host] { return host.quarter / tick - std::floor (host.quarter / tick); };
        const auto onOddTick = [&host] { return std::fmod (std::floor (host.quarter / tick), 2.0) == 1.0; };

        while (! (phase() > 0.3 && phase() < 0.7 && ! onOddTick()))
            chain.play (host, block);

        host.quarter -= (phase() + 0.05) * tick;
        chain.play (host, block);
        EXPECT_NEAR (chain.at, host.quarter, 0.1 * tick);
    }
}

// A host looping from 4 to 8 quarter notes that tells of each wrap only by its
// next block's position, which starts past the loop's start. The loop is learned
// from two wraps alike (a host telling its loop's points has it known at once):
// from then on the chain wraps inside the block that holds the loop's end, up to
// two samples early, never late, and the host's next position confirms it. Where
// the host plays on past the end instead (it left the loop), the next block undoes
// the wrap: the chain goes from where it wrapped to where the host is. The same
// where the loop's end falls a sample or two into the block (which a host that
// does not split its blocks at the end keeps doing at every wrap): the host's next
// position then lies almost a whole block past the loop's start.
TEST (HostFollowerTest, ALearnedLoopIsWrappedInsideTheBlockAndAWrapTheHostDidNotMakeIsUndone)
{
    // A loop's end may fall a fraction of a sample into a block (a tempo given as a
    // float, a host at another speed): the host wraps there, at the first sample;
    // or inside its last sample, where the chain wraps, a sample or two early.
    for (const auto endIntoBlock : { 128.0, 1.0, 2.0, 0.3, 255.6 })
    {
        SCOPED_TRACE ("the loop's end " + std::to_string (endIntoBlock) + " samples into the block");

        const struct
        {
            const char* name;
            bool tellsLoop, onlyChanges;
            int firstWrappedPass;
        } cases[] {
            { "an LV2 host giving its position every block", false, false, 3 },
            { "an LV2 host giving its position only where it changes", false, true, 3 },
            { "a VST3 host giving its loop's points", true, false, 1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Host host;
            host.locate (2.0 + quartersIn (128 - endIntoBlock, host.bpm));
            host.loop = std::pair (4.0, 8.0);
            host.tellsLoop = c.tellsLoop;
            host.onlyChanges = c.onlyChanges;
            Chain chain;
            constexpr int passes = 5; // the last leaves the loop
            EXPECT_EQ (chain.play (host).transport, Transport::start);

            for (int pass = 1; pass <= passes; ++pass)
            {
                SCOPED_TRACE (pass);

                // Up to the block that holds the loop's end.
                for (int i = 0; ! host.loopEndWithin (blockSamples).has_value(); ++i)
                {
                    ASSERT_LT (i, 1000);
                    const auto decision = chain.play (host);
                    ASSERT_FALSE (decision.wrap.has_value()) << "block " << i;
                    ASSERT_EQ (decision.move, Move::none) << "block " << i << ": " << nameOf (decision.move);
                }

                const auto wrapped = pass >= c.firstWrappedPass;
                const auto samplesToEnd = *host.loopEndWithin (blockSamples);
                const auto given = host.gives();

                if (pass == passes)
                    host.loop.reset();

                const auto end = chain.play (given);
                host.play (blockSamples);
                ASSERT_EQ (end.wrap.has_value(), wrapped);

                if (wrapped)
                {
                    EXPECT_LE (end.wrap->offset, samplesToEnd);
                    EXPECT_GE (end.wrap->offset, samplesToEnd - 2.0);
                }

                // The block after.
                const auto from = chain.at;
                const auto at = host.quarter;
                const auto after = chain.play (host);

                if (pass == passes)
                {
                    EXPECT_EQ (after.move, Move::undoWrap) << nameOf (after.move);
                    EXPECT_NEAR (after.from, from, 1.0e-9);
                    EXPECT_NEAR (after.to, at, 1.0e-9);
                }
                else if (wrapped)
                {
                    EXPECT_EQ (after.move, Move::none) << nameOf (after.move);
                    EXPECT_NEAR (from, at, 1.0e-9);
                }
                else
                {
                    // Heard only now: the chain jumps back to where the host is, and the
                    // loop's start it passed is still taken.
                    EXPECT_EQ (after.move, Move::jump) << nameOf (after.move);
                    EXPECT_EQ (after.to, at);
                    EXPECT_GT (after.stepsPassedWithin, 0.0);
                }
            }

            for (int i = 0; i < 400; ++i)
            {
                const auto decision = chain.play (host);
                ASSERT_EQ (decision.move, Move::none) << "block " << i << ": " << nameOf (decision.move);
                ASSERT_FALSE (decision.wrap.has_value()) << "block " << i;
            }

            EXPECT_NEAR (chain.at, host.quarter, 1.0e-9);
        }
    }
}

// A loop holding a tempo step (4 to 8 quarter notes, 120 up to the step at 6, 90
// from there): where the chain wraps inside the block that holds the loop's end,
// it plays on past the wrap at the tempo the host had at the loop's start, which
// a wrap heard before told it, and the host's next position confirms it.
TEST (HostFollowerTest, AWrapInsideTheBlockPlaysOnAtTheLoopStartsTempo)
{
    const struct
    {
        const char* name;
        bool tellsLoop;
        int firstPassAtStartTempo;
    } cases[] {
        { "an LV2 host", false, 3 },
        { "a VST3 host giving its loop's points", true, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.locate (2.0);
        host.loop = std::pair (4.0, 8.0);
        host.tellsLoop = c.tellsLoop;
        host.loopTempoStep = std::pair (6.0, 90.0);
        Chain chain;
        EXPECT_EQ (chain.play (host).transport, Transport::start);

        for (int pass = 1; pass <= 4; ++pass)
        {
            SCOPED_TRACE (pass);

            for (int i = 0; ! host.loopEndWithin (blockSamples).has_value(); ++i)
            {
                ASSERT_LT (i, 2000);
                chain.play (host);
            }

            const auto end = chain.play (host);

            if (pass >= c.firstPassAtStartTempo)
            {
                ASSERT_TRUE (end.wrap.has_value());
                ASSERT_TRUE (end.wrap->bpm.has_value());
                EXPECT_DOUBLE_EQ (*end.wrap->bpm, 120.0);

                const auto from = chain.at;
                const auto after = chain.play (host);
                EXPECT_EQ (after.move, Move::none) << nameOf (after.move);
                EXPECT_NEAR (from, host.quarter - quartersIn (blockSamples, host.bpm), quartersIn (0.5, host.bpm)); // it moves by whole samples
            }
        }
    }
}
} // namespace hostfollowertest
