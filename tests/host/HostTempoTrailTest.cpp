#include "host/HostTempoTrail.h"

#include <gtest/gtest.h>

#include <vector>

// At 48 kHz a quarter note lasts 28800 samples at 100 quarter notes a minute,
// 24000 at 120 and 32000 at 90. Each case tells one trail, in order, the samples
// a host is at and the tempo it gives there.
TEST (HostTempoTrailTest, CountsEachSampleFromTheTempoChangesHeardBeforeIt)
{
    struct Heard
    {
        juce::int64 sample;
        double bpm;
        double quarterNotes;
    };

    const struct
    {
        const char* name;
        std::vector<Heard> heard;
    } cases[] = {
        { "played across a change, looped back over it and across it again",
          { { 0, 100.0, 0.0 }, { 460800, 120.0, 16.0 }, { 652800, 120.0, 24.0 }, { 230400, 100.0, 8.0 }, { 460800, 120.0, 16.0 }, { 556800, 120.0, 20.0 } } },
        { "first heard after a change it never played across, then from the start through it",
          { { 2073600, 120.0, 86.4 }, { 0, 100.0, 0.0 }, { 921600, 120.0, 32.0 }, { 2073600, 120.0, 80.0 } } },
        { "a tempo before a change heard again otherwise: what followed it is counted anew",
          { { 0, 100.0, 0.0 }, { 460800, 120.0, 16.0 }, { 230400, 90.0, 8.0 }, { 460800, 90.0, 15.2 } } },
    };

    for (const auto& c : cases)
    {
        HostTempoTrail trail;

        for (const auto& h : c.heard)
            EXPECT_NEAR (trail.quarterNotesAt (h.sample, h.bpm, 48000.0), h.quarterNotes, 1.0e-9) << c.name << " at " << h.sample;
    }
}

TEST (HostTempoTrailTest, MoreChangesThanItKeepsForgetTheOldestOnly)
{
    HostTempoTrail trail;
    std::vector<double> heard;
    auto quarterNotes = 0.0;

    // A change every 2400 samples, between 100 and 120, for twice what it keeps.
    const auto bpmOf = [] (juce::int64 i) { return i % 2 == 0 ? 100.0 : 120.0; };

    for (juce::int64 i = 0; i < 2 * HostTempoTrail::capacity; ++i)
    {
        heard.push_back (quarterNotes);
        ASSERT_NEAR (trail.quarterNotesAt (2400 * i, bpmOf (i), 48000.0), quarterNotes, 1.0e-9) << i;
        quarterNotes += 2400.0 / 48000.0 * bpmOf (i) / 60.0;
    }

    // Back to a change it still keeps: the last ones kept began one after another
    // from the change numbered as many as it keeps.
    const auto kept = (juce::int64) HostTempoTrail::capacity + 1;
    EXPECT_NEAR (trail.quarterNotesAt (2400 * kept, bpmOf (kept), 48000.0), heard[(size_t) kept], 1.0e-9);
}
