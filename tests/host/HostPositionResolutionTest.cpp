#include "host/HostPositionResolution.h"

#include <gtest/gtest.h>

#include <cmath>

// A host playing on at 120 quarter notes a minute in blocks of 256 samples at
// 48 kHz gives positions cut to its ticks, exact, or jittering: the resolution
// is one tick of the grid they lie on, Ardour's tick for an exact host, twice
// the most a jittering one strayed, within its limits; only the positions on no
// grid that never strayed are exact.
TEST (HostPositionResolutionTest, IsTheHostsTickOrTwiceItsJitterWithinItsLimits)
{
    constexpr double block = 256.0 / 24000.0;

    const struct
    {
        const char* name;
        double (*given) (double quarter, int index);
        double expected;
        bool exact = false;
    } cases[] {
        { "exact", [] (double q, int) { return q; }, 1.0 / 1920.0, true },
        { "cut to 960 ticks", [] (double q, int) { return std::floor (q * 960.0) / 960.0; }, 1.0 / 960.0 },
        { "cut to 192 ticks", [] (double q, int) { return std::floor (q * 192.0) / 192.0; }, 1.0 / 192.0 },
        { "cut to 96 ticks", [] (double q, int) { return std::floor (q * 96.0) / 96.0; }, 1.0 / 96.0 },
        { "jittering by 1/1920 either way", [] (double q, int i) { return q + (i % 2 == 0 ? 1.0 : -1.0) / 1920.0; }, 4.0 / 1920.0 },
        { "jittering by a millionth either way", [] (double q, int i) { return q + (i % 2 == 0 ? 1.0e-6 : -1.0e-6); }, 1.0 / 1920.0 },
        { "straying past the limit, which is moving", [] (double q, int i) { return q + (i % 2 == 0 ? 1.0 : -1.0) / 150.0; }, 1.0 / 1920.0 },
    };

    for (const auto& c : cases)
    {
        HostPositionResolution resolution;
        resolution.heardPosition (0.0);
        EXPECT_DOUBLE_EQ (resolution.quarterNotes(), 1.0 / 1920.0) << c.name << ": a host standing where it started";
        EXPECT_FALSE (resolution.isExact()) << c.name << ": a host standing where it started";

        auto previous = 0.0;

        for (int i = 1; i < 200; ++i)
        {
            const auto now = c.given (i * block, i);
            resolution.heardPosition (now);
            resolution.heardPlayingOn (previous + block, now);
            previous = now;
        }

        EXPECT_NEAR (resolution.quarterNotes(), c.expected, 1.0e-12) << c.name;
        EXPECT_EQ (resolution.isExact(), c.exact) << c.name;
    }
}

// The way a host strayed the time before tells a drift (one way block after
// block) from a jitter: a difference of a hair (a count rounded apart from the
// chain's, under a ramp) shows no way, so that a host placing its next position
// a coarse grid's rounding ahead, the same way, is heard jittering at once, not
// drifting (the chain took that position for a move, and played half a tick
// early for a beat).
TEST (HostPositionResolutionTest, AHairsDifferenceShowsNoWayToStray)
{
    constexpr double block = 256.0 / 24000.0;
    const double hair = 1.0e-6, coarseAhead = 2.0 / 1920.0;

    HostPositionResolution resolution;
    resolution.heardPosition (0.0);
    resolution.heardPosition (block + hair);
    resolution.heardPlayingOn (block, block + hair);
    resolution.heardPosition (2.0 * block + coarseAhead);
    resolution.heardPlayingOn (2.0 * block + hair, 2.0 * block + coarseAhead);
    EXPECT_NEAR (resolution.quarterNotes(), 2.0 * (coarseAhead - hair), 1.0e-12);
}

// What an exact host showed once does not make it coarser for good: a single stray
// position (a block's position ahead, then back) or one moved on once is no
// jitter, and a jitter the host shows fades once it has stopped showing it; a
// reset (the host stopped, moved, or the plug-in was prepared again) forgets all.
TEST (HostPositionResolutionTest, AStrayFadesOrIsNoJitterAndAResetForgetsWhatWasHeard)
{
    constexpr double block = 256.0 / 24000.0;

    const auto play = [] (HostPositionResolution& resolution, int from, int to, double (*given) (double, int))
    {
        auto previous = given ((from - 1) * block, from - 1);

        for (int i = from; i < to; ++i)
        {
            const auto now = given (i * block, i);
            resolution.heardPosition (now);
            resolution.heardPlayingOn (previous + block, now);
            previous = now;
        }
    };

    using Given = double (*) (double, int);
    const Given exact = [] (double q, int) { return q; };
    const Given stray = [] (double q, int i) { return i == 100 ? q + 1.0 / 200.0 : q; };
    const Given movedOnce = [] (double q, int i) { return i >= 100 ? q + 1.0 / 300.0 : q; };
    const Given jittering = [] (double q, int i) { return i < 100 ? q + (i % 2 == 0 ? 1.0 : -1.0) / 1920.0 : q; };

    for (const auto given : { stray, movedOnce })
    {
        HostPositionResolution resolution;
        play (resolution, 1, 200, given);
        EXPECT_DOUBLE_EQ (resolution.quarterNotes(), 1.0 / 1920.0);
    }

    HostPositionResolution resolution;
    play (resolution, 1, 100, jittering);
    EXPECT_NEAR (resolution.quarterNotes(), 4.0 / 1920.0, 1.0e-12);
    play (resolution, 100, 200, jittering);
    EXPECT_DOUBLE_EQ (resolution.quarterNotes(), 1.0 / 1920.0) << "the jitter faded";

    play (resolution, 200, 300, [] (double q, int) { return std::floor (q * 192.0) / 192.0; });
    ASSERT_NEAR (resolution.quarterNotes(), 1.0 / 192.0, 1.0e-12);
    resolution.reset();
    play (resolution, 300, 400, exact);
    EXPECT_TRUE (resolution.isExact()) << "after a reset, an exact host is heard as one";
}

// A host cutting every other position to a coarser grid than the rest lies back by
// up to that grid's tick in one block and on again in the next: once it has shown
// such positions, a position on that grid says no more than the chain's count
// within that grid's tick, and every other position within the host's own
// resolution. A host whose positions only happen to land on a coarser grid (cut
// to 960 ticks in blocks of 2.56 of them, nearly half on the 192 grid), or one
// that shows it no more, is not read so; a reset forgets it.
TEST (HostPositionResolutionTest, APositionOnACoarserGridTheHostCutsSomePositionsToSaysLessThanTheRest)
{
    constexpr double block = 64.0 / 24000.0;

    const struct
    {
        const char* name;
        double (*given) (double quarter, int index);
        double coarserTick; // read so where the position lies on that grid (0: never)
    } cases[] {
        { "every other exact, cut to 96 ticks", [] (double q, int i) { return i % 2 == 1 ? std::floor (q * 96.0) / 96.0 : q; }, 1.0 / 96.0 },
        { "every other cut to 1920, to 192 ticks",
          [] (double q, int i)
          {
              const auto ticks = i % 2 == 1 ? 192.0 : 1920.0;
              return std::floor (q * ticks) / ticks;
          },
          1.0 / 192.0 },
        { "cut to 960 ticks", [] (double q, int) { return std::floor (q * 960.0) / 960.0; }, 0.0 },
        { "exact", [] (double q, int) { return q; }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostPositionResolution resolution;
        auto onCoarserGrid = 0, readCoarser = 0;

        for (int i = 0; i < 400; ++i)
        {
            const auto chain = i * block;
            const auto now = c.given (chain, i);
            resolution.heardPosition (now);
            resolution.heardBack (now, chain - now, true);

            // (What the first positions show, a grid they happen to share, may read
            // coarser until more have shown which.)
            if (i < 24)
                continue;

            if (c.coarserTick > 0.0 && std::abs (now * (1.0 / c.coarserTick) - std::round (now * (1.0 / c.coarserTick))) < 1.0e-9)
                ++onCoarserGrid;

            if (resolution.coarserTickAt (now) > 0.0)
            {
                ++readCoarser;
                EXPECT_DOUBLE_EQ (resolution.coarserTickAt (now), c.coarserTick) << "position " << i;
            }
        }

        EXPECT_EQ (readCoarser, onCoarserGrid);

        // Shown no more (the host places every position finely now), then reset.
        for (int i = 400; i < 440; ++i)
        {
            resolution.heardPosition (i * block);
            resolution.heardBack (i * block, 0.0, true);
        }

        EXPECT_EQ (resolution.coarserTickAt (std::floor (440 * block * 96.0) / 96.0), 0.0);
        resolution.reset();
        EXPECT_EQ (resolution.coarserTickAt (c.given (440 * block, 441)), 0.0);
    }
}

// The tick of the coarsest grid a position lies on: a position exact in a
// double, or one given as a float beat (an LV2 host's, within what a float holds
// of it); one on no grid has none.
TEST (HostPositionResolutionTest, APositionsCoarsestTickIsReadWithinAFloatsBeat)
{
    const struct
    {
        const char* name;
        double position, tick;
    } cases[] {
        { "767 of 192 ticks", 767.0 / 192.0, 1.0 / 192.0 },
        { "767 of 192 ticks, as a float", (double) (float) (767.0 / 192.0), 1.0 / 192.0 },
        { "a beat of a long bar, 2,879 of 1920 ticks, as a float", 12.0 + (double) (float) (2879.0 / 1920.0), 1.0 / 1920.0 },
        { "385 of 96 ticks", 385.0 / 96.0, 1.0 / 96.0 },
        { "on no grid", 4.0 + 1.0 / 7.0, 0.0 },
        { "a third of Ardour's tick past one", 4.0 + 1.0 / 5760.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (HostPositionResolution::coarsestTickOf (c.position), c.tick);
    }
}
