#include "host/HostMeterTrail.h"

#include <gtest/gtest.h>

#include <vector>

// Each case tells one trail, in order, the bars (from 0) a host is in, their
// meters and whether the host played on into them; bar 5 is bar 4 here.
TEST (HostMeterTrailTest, CountsEachBarInTheMeterItWasHeardIn)
{
    using Meter = HostMeterTrail::Meter;
    const Meter fourFour { 4, 4 }, threeFour { 3, 4 }, fiveFour { 5, 4 }, sevenEight { 7, 8 };

    struct Heard
    {
        int64_t bar;
        Meter meter;
        bool playedInto;
        double downbeat;
    };

    const struct
    {
        const char* name;
        std::vector<Heard> heard;
    } cases[] = {
        { "played across a change to 3/4, looped back over it and across it again",
          { { 0, fourFour, false, 0.0 }, { 4, threeFour, true, 16.0 }, { 6, threeFour, true, 22.0 }, { 2, fourFour, false, 8.0 },
            { 4, threeFour, true, 16.0 }, { 5, threeFour, true, 19.0 } } },
        { "through three bars of 7/8 between 4/4",
          { { 0, fourFour, false, 0.0 }, { 3, sevenEight, true, 12.0 }, { 5, sevenEight, true, 19.0 }, { 6, fourFour, true, 22.5 },
            { 8, fourFour, true, 30.5 }, { 4, sevenEight, false, 15.5 } } },
        { "a jump past a change never heard, into a meter the last change heard contradicts: counted as if that change had not been heard",
          { { 0, fourFour, false, 0.0 }, { 3, sevenEight, true, 12.0 }, { 8, fourFour, false, 32.0 }, { 9, fourFour, true, 36.0 } } },
        { "a jump into a meter never heard: the downbeat on a whole quarter",
          { { 0, fourFour, false, 0.0 }, { 5, sevenEight, false, 20.0 }, { 6, sevenEight, true, 23.5 } } },
        { "a change heard once, then deleted: a locate past it counts as if it never was",
          { { 0, fourFour, false, 0.0 }, { 4, threeFour, true, 16.0 }, { 6, threeFour, true, 22.0 }, { 9, fourFour, false, 36.0 },
            { 10, fourFour, true, 40.0 } } },
        { "first heard after a change it never played across, then from the start through it",
          { { 20, threeFour, false, 60.0 }, { 0, fourFour, false, 0.0 }, { 4, threeFour, true, 16.0 }, { 20, threeFour, false, 64.0 } } },
        { "a meter heard again otherwise: what followed it is counted anew",
          { { 0, fourFour, false, 0.0 }, { 4, threeFour, true, 16.0 }, { 8, threeFour, true, 28.0 }, { 4, fiveFour, true, 16.0 },
            { 8, fiveFour, true, 36.0 } } },
    };

    for (const auto& c : cases)
    {
        HostMeterTrail trail;

        for (const auto& h : c.heard)
            EXPECT_DOUBLE_EQ (trail.downbeatOf (h.bar, h.meter, h.playedInto), h.downbeat) << c.name << " at bar " << h.bar;
    }
}

// More changes than the trail keeps: 300 bars alternating 4/4 and 3/4, each heard
// played into. What it forgets is unknown, not counted in another meter: the
// first bar's meter still counts the bar after it, the bars it keeps keep their
// downbeats, also once a bar it forgot is heard again.
TEST (HostMeterTrailTest, ForgettingTheOldestChangesMiscountsNoBarItKeeps)
{
    using Meter = HostMeterTrail::Meter;
    const Meter fourFour { 4, 4 }, threeFour { 3, 4 };
    const auto meterOf = [&] (int64_t bar) { return bar % 2 == 0 ? fourFour : threeFour; };
    const auto downbeatOf = [] (int64_t bar) { return (double) (bar / 2) * 7.0 + (bar % 2 == 0 ? 0.0 : 4.0); };

    HostMeterTrail trail;

    for (int64_t bar = 0; bar < 300; ++bar)
        ASSERT_DOUBLE_EQ (trail.downbeatOf (bar, meterOf (bar), bar > 0), downbeatOf (bar)) << "played into bar " << bar;

    for (const int64_t bar : { 1, 100, 299, 1, 2, 3, 150 })
        EXPECT_DOUBLE_EQ (trail.downbeatOf (bar, meterOf (bar), false), downbeatOf (bar)) << "a jump to bar " << bar;
}
