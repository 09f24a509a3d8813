#include "plugin/HostPositionResolution.h"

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
