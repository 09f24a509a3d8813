/*
 * Feeds a trail the bars a host reports and compares the downbeat it returns, in quarter notes
 * from the start. The answers depend on what the trail heard earlier, so the order within a case
 * matters and each case starts with a new trail.
 */
#include "plugin/HostMeterTrail.h"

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
        // A bar lasts numerator * 4 / denominator quarters, 3.5 in 7/8. In the first case four
        // bars of 4/4 put bar 4 at 16, and two of 3/4 put bar 6 at 22.
        double downbeat;
    };

    // In the jump case five bars of 7/8 from 12 would end at 29.5, but bar 8 is expected at 30.
    // First heard at bar 20 in 3/4, the downbeat is 20 * 3 = 60; once the change at bar 4 was
    // played, it is 16 + 16 * 3 = 64.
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
        { "a jump past a change never heard: the downbeat on a whole quarter",
          { { 0, fourFour, false, 0.0 }, { 3, sevenEight, true, 12.0 }, { 8, fourFour, false, 30.0 }, { 9, fourFour, true, 34.0 } } },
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
