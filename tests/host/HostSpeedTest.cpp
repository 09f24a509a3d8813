#include "host/HostSpeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

// Hosts playing on in blocks of 256 samples at 48 kHz and 100 quarter notes a
// minute (28,800 samples a quarter note), their sample count and position moving
// by their speed each block: the speed heard after a few blocks.
namespace
{
constexpr double rate = 48000.0, bpm = 100.0, samplesPerQuarter = 28800.0;
constexpr int blockSamples = 256;

struct Host
{
    const char* what;
    double speed;        // what the host's transport runs for each sample played
    double positionPace; // what its position moves at against its count (an LV2 host gives its tempo times its speed)
    int ticks;           // to which its position is cut (0: exact)
    double heard;        // the speed heard
    double within;
};

double heardAfter (const Host& host, int blocks)
{
    HostSpeed speed;
    auto frame = 1000.0;
    auto result = 0.0;

    for (int i = 0; i < blocks; ++i)
    {
        auto quarters = frame * host.positionPace / samplesPerQuarter;

        if (host.ticks > 0)
            quarters = std::round (quarters * host.ticks) / host.ticks;

        result = speed.heard (quarters, (int64_t) std::llround (frame), bpm, i == 0 ? 0 : blockSamples, rate);
        frame += host.speed * blockSamples;
    }

    return result;
}
} // namespace

TEST (HostSpeedTest, APlayingHostsSpeedIsHeardFromItsPositionAndCount)
{
    const Host hosts[] {
        { "an exact host at its own speed", 1.0, 1.0, 0, 1.0, 0.0 },
        { "an exact host at 0.97", 0.97, 1.0, 0, 0.97, 1.0e-9 },
        { "an exact host at 1.5", 1.5, 1.0, 0, 1.5, 1.0e-9 },
        { "a host cut to 1920 ticks at its own speed", 1.0, 1.0, 1920, 1.0, 0.0 },
        { "a host cut to 1920 ticks at 0.97", 0.97, 1.0, 1920, 0.97, 1.0e-4 },
        { "an LV2 host at 0.97, giving its tempo times its speed", 0.97, 1.0 / 0.97, 0, 1.0, 0.0 },
    };

    for (const auto& host : hosts)
    {
        SCOPED_TRACE (host.what);
        EXPECT_NEAR (heardAfter (host, 200), host.heard, host.within);
    }
}

// A jump (a loop's wrap, a locate) is no speed: the speed heard before stays, and
// a stop or a position without a tempo starts afresh at 1.
TEST (HostSpeedTest, AJumpKeepsTheSpeedHeardAndAStopForgetsIt)
{
    HostSpeed speed;
    auto frame = 0.0;

    for (int i = 0; i < 8; ++i, frame += 0.97 * blockSamples)
        speed.heard (frame / samplesPerQuarter, (int64_t) std::llround (frame), bpm, i == 0 ? 0 : blockSamples, rate);

    ASSERT_NEAR (speed.speed(), 0.97, 1.0e-9);
    EXPECT_TRUE (speed.isExact());

    // Back by four quarter notes, count and position alike.
    frame -= 4.0 * samplesPerQuarter;
    EXPECT_NEAR (speed.heard (frame / samplesPerQuarter, (int64_t) std::llround (frame), bpm, blockSamples, rate), 0.97, 1.0e-9);

    frame += 0.97 * blockSamples;
    EXPECT_NEAR (speed.heard (frame / samplesPerQuarter, (int64_t) std::llround (frame), bpm, blockSamples, rate), 0.97, 1.0e-9);

    speed.reset();
    EXPECT_EQ (speed.speed(), 1.0);
    EXPECT_EQ (speed.heard (std::nan (""), 0, bpm, blockSamples, rate), 1.0);
}

// A host whose count and position both move on by more than it played once (a
// period dropped, a small locate) or now and then has not changed its speed: the
// chain's tempo stays the host's.
TEST (HostSpeedTest, ADroppedPeriodOrASmallLocateIsNoSpeed)
{
    const struct
    {
        const char* what;
        int every;          // blocks between the host's leaps (0: one, at block 40)
        double leapSamples; // how far on count and position leap beyond the block
    } cases[] {
        { "one period dropped", 0, blockSamples },
        { "a period dropped every 50 blocks", 50, blockSamples },
        { "a locate of 0.01 quarter note on", 0, 0.01 * samplesPerQuarter },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        HostSpeed speed;
        auto frame = 0.0;
        auto worst = 0.0;

        for (int i = 0; i < 400; ++i)
        {
            worst = std::max (worst, std::abs (speed.heard (frame / samplesPerQuarter, (int64_t) std::llround (frame), bpm, i == 0 ? 0 : blockSamples, rate) - 1.0));
            frame += blockSamples;

            if ((test.every == 0 && i == 40) || (test.every > 0 && i > 0 && i % test.every == 0))
                frame += test.leapSamples;
        }

        EXPECT_EQ (worst, 0.0);
    }
}
