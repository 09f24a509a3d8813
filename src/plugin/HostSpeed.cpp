#include "plugin/HostSpeed.h"

#include "plugin/HostPositionResolution.h"

#include <cmath>

double HostSpeed::heard (double quarterNotes, int64_t sample, double bpm, int playedSamples, double sampleRate) noexcept
{
    if (! std::isfinite (quarterNotes) || ! (bpm > 0.0) || ! std::isfinite (bpm) || ! (sampleRate > 0.0))
    {
        reset();
        return current;
    }

    // A block's count grown by less than half or more than twice what was played
    // is a move (a locate, a loop's wrap), whatever the position says.
    const auto step = since.has_value() ? (double) (sample - lastSample) : 0.0;
    lastSample = sample;

    if (since.has_value() && since->bpm == bpm && playedSamples > 0 && step >= 0.5 * playedSamples && step <= 2.0 * playedSamples)
    {
        since->played += playedSamples;
        const auto played = (double) since->played;
        const auto samplesPerQuarter = 60.0 * sampleRate / bpm;
        const auto positionSamples = (quarterNotes - since->quarterNotes) * samplesPerQuarter;
        const auto countGrew = (double) (sample - since->sample);
        const auto tick = HostPositionResolution::leastQuarterNotes * samplesPerQuarter;

        // Playing on, the host's count grew as far as its position did; a host
        // jumping, wrapping or changing its speed moves one apart from the other,
        // and is measured afresh from here.
        if (countGrew > 0.0 && std::abs (countGrew - positionSamples) <= 1.0 + tick)
        {
            // Another speed than 1 shows once count and position have both moved
            // apart from what was played by more than a tick (a short block's
            // rounding shows none). An exact position, agreeing with the count to
            // its rounding, then tells the speed to the sample; a coarser one, the
            // count. Where the speed heard would have shown by now and none does, the
            // host plays as its tempo says; before, too little was played to tell.
            const auto shown = std::abs (countGrew - played) > 1.0 + tick && std::abs (positionSamples - played) > tick;

            if (shown)
            {
                // Kept where it differs by less than half a sample over what was
                // played: a tempo moving by a rounding every block is no news.
                exact = std::abs (countGrew - positionSamples) <= 1.0;
                const auto estimate = exact ? positionSamples / played : countGrew / played;

                if (std::abs (estimate - current) * played > 0.5)
                    current = estimate;
            }
            else if (std::abs (current - 1.0) * played > 1.0 + tick)
            {
                exact = false;
                current = 1.0;
            }

            return current;
        }
    }

    since = Since { quarterNotes, sample, bpm, 0 };
    return current;
}
