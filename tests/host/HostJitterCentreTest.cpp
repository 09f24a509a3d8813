#include "host/HostJitterCentre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// Positions leading the chain's count by an offset and a jitter about it (a
// sequence spread evenly over the jitter, as a host's clock would): the centre is
// read once enough of them are heard, within the error of their mean, and only
// where the offset lies clear of that error; a single stray position among exact
// ones, however far off, moves nothing.
TEST (HostJitterCentreTest, IsTheMeanLeadOnceItLiesClearOfItsError)
{
    constexpr double sample = 1.0 / 24000.0; // a sample at 120 quarter notes a minute, 48 kHz

    const struct
    {
        const char* name;
        double offset, jitter; // in samples
        int heard;
        bool moves;
    } cases[] {
        { "40 samples back, jittering by 48", -40.0, 48.0, HostJitterCentre::leastHeard, true },
        { "20 samples ahead, jittering by 25", 20.0, 25.0, 200, true },
        { "too few heard", -40.0, 48.0, HostJitterCentre::leastHeard - 1, false },
        { "within the mean's error", 2.0, 48.0, HostJitterCentre::leastHeard, false },
        { "exact, on the count", 0.0, 0.0, 500, false },
        { "less than half a sample off, exactly", 0.3, 0.0, 500, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostJitterCentre centre;

        for (int i = 0; i < c.heard; ++i)
            centre.heard ((c.offset + c.jitter * std::sin (2.39996 * i)) * sample);

        const auto by = centre.offCentreBy (0.5 * sample);
        ASSERT_EQ (by.has_value(), c.moves);

        if (c.moves)
        {
            EXPECT_NEAR (*by / sample, c.offset, 3.0 * c.jitter / std::sqrt (2.0 * c.heard));
        }

        centre.reset();
        EXPECT_FALSE (centre.offCentreBy (0.5 * sample).has_value());
    }

    // One stray position among exact ones.
    HostJitterCentre centre;

    for (int i = 0; i < 1000; ++i)
        centre.heard (i == 500 ? 0.005 : 0.0);

    EXPECT_FALSE (centre.offCentreBy (0.5 * sample).has_value());
}
