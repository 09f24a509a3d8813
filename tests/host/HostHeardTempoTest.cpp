#include "host/HostHeardTempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

// Hosts playing on at 48 kHz, their positions rounded (or cut down) to their
// ticks, giving one tempo throughout: Ardour's ramps, whose positions follow the
// ramp while the tempo given stays the ramp's first; and hosts whose positions
// keep to the tempo they give, which are never heard otherwise. (A namespace of
// its own: the file may share a batch with another test's.)
namespace hostheardtempotest
{
namespace
{
constexpr double rate = 48000.0;

struct Host
{
    int ticks = 1920;
    bool cutsDown = false;
    int alternateTicks = 0; // every other position cut to this coarser grid
};

// A tempo moving in a straight line through the quarter notes from `from` at
// quarter `start` to `to` at quarter `end`, steady either side.
struct Map
{
    double from, to, start, end;

    double bpmAt (double q) const { return q <= start ? from : q >= end ? to : from + (to - from) * (q - start) / (end - start); }
};

struct Heard
{
    double worstOff = 0.0;       // the tempo heard against the host's true tempo at its frame, at most
    double worstUnheard = 0.0;   // the true tempo against the one given where none was heard, at most
    int blocksHeard = 0;
};

Heard play (const Host& host, const Map& map, int block, double seconds, double quarterAtStart = 0.0)
{
    HostHeardTempo tempo;
    Heard result;
    auto q = quarterAtStart;
    auto frame = 0.0;

    for (int i = 0; frame < seconds * rate; ++i)
    {
        auto ticks = host.alternateTicks > 0 && i % 2 == 1 ? host.alternateTicks : host.ticks;
        const auto scaled = q * ticks;
        const auto given = (host.cutsDown ? std::floor (scaled + 1.0e-7) : std::round (scaled)) / ticks;
        const auto trueBpm = map.bpmAt (q);
        const auto heard = tempo.hear (frame, given, map.from, 1.0 / host.ticks, rate);

        if (heard.has_value())
        {
            result.worstOff = std::max (result.worstOff, std::abs (*heard - trueBpm));
            ++result.blocksHeard;
        }
        else
        {
            result.worstUnheard = std::max (result.worstUnheard, std::abs (trueBpm - map.from));
        }

        // Played on through the block in small steps along the ramp.
        for (int s = 0; s < block; s += 16)
            q += map.bpmAt (q) / 60.0 * 16.0 / rate;

        frame += block;
    }

    return result;
}
} // namespace

TEST (HostHeardTempoTest, AHostGivingARampsFirstTempoIsHeardAtTheTempoItsPositionsMoveAt)
{
    struct Case
    {
        Map map;
        int block;
        Host host;
    };

    const Map steepDown { 120.0, 60.0, 4.0, 12.0 }, gentleUp { 100.0, 160.0, 4.0, 36.0 };
    const Case cases[] {
        { steepDown, 64, {} },    { steepDown, 256, {} },   { steepDown, 1024, {} },
        { gentleUp, 64, {} },     { gentleUp, 256, {} },    { gentleUp, 1024, {} },
        { steepDown, 256, { 1920, true } },
        { steepDown, 256, { 960 } },
    };

    for (const auto& c : cases)
    {
        const auto heard = play (c.host, c.map, c.block, 8.0);
        const auto what = "block " + std::to_string (c.block) + " ramp to " + std::to_string (c.map.to) + " ticks " + std::to_string (c.host.ticks);

        EXPECT_GT (heard.blocksHeard, 0) << what;
        EXPECT_LT (heard.worstOff, 0.01 * c.map.from) << what;
        EXPECT_LT (heard.worstUnheard, 0.025 * c.map.from) << what;
    }
}

TEST (HostHeardTempoTest, AHostWhosePositionsKeepToItsTempoIsNeverHeardOtherwise)
{
    struct Case
    {
        double bpm;
        int block;
        Host host;
    };

    const Case cases[] {
        { 120.0, 64, {} },   { 120.0, 1024, {} },  { 123.456789, 256, {} },     { 97.0, 256, { 960, true } },
        { 60.0, 64, { 192 } }, { 173.3, 1024, { 192, true } }, { 120.0, 64, { 1920, false, 192 } }, { 133.0, 256, { 1920, false, 192 } },
    };

    for (const auto& c : cases)
    {
        const auto heard = play (c.host, { c.bpm, c.bpm, 0.0, 0.0 }, c.block, 120.0, 3.1);
        EXPECT_EQ (heard.blocksHeard, 0) << c.bpm << " bpm, block " << c.block << ", ticks " << c.host.ticks;
    }
}

TEST (HostHeardTempoTest, ATempoHeardIsForgottenWhereTheHostGivesAnother)
{
    HostHeardTempo tempo;
    auto q = 0.0;
    std::optional<double> heard;

    for (int i = 0; i < 400; ++i, q += 256.0 / rate * (120.0 - 0.05 * i) / 60.0)
        heard = tempo.hear (256.0 * i, std::round (q * 1920.0) / 1920.0, 120.0, 1.0 / 1920.0, rate);

    ASSERT_TRUE (heard.has_value());
    EXPECT_FALSE (tempo.hear (256.0 * 400, std::round (q * 1920.0) / 1920.0, 100.0, 1.0 / 1920.0, rate).has_value());

    tempo.reset();
    EXPECT_FALSE (tempo.hear (256.0 * 401, q, 120.0, 1.0 / 1920.0, rate).has_value());
}
} // namespace hostheardtempotest
