#include "host/HostSpeed.h"

#include "host/HostTicks.h"

#include <cmath>

double HostSpeed::heard (double quarterNotes, int64_t sample, double bpm, int playedSamples, double sampleRate) noexcept
{
    if (! std::isfinite (quarterNotes) || ! (bpm > 0.0) || ! std::isfinite (bpm) || ! (sampleRate > 0.0))
    {
        reset();
        return current;
    }

    const auto samplesPerQuarter = 60.0 * sampleRate / bpm;
    const auto tick = HostTicks::quarterTick * samplesPerQuarter;

    if (last.has_value() && last->bpm == bpm && playedSamples > 0)
    {
        // The block played on at one speed: its count grew with its position, by
        // what was played times a speed within half of 1 and, past the first, by
        // about what the blocks before grew by.
        const auto grew = (double) (sample - last->sample);
        const auto positionGrew = (quarterNotes - last->quarterNotes) * samplesPerQuarter;
        const auto ratio = grew / playedSamples;
        auto sumPlayed = 0.0, sumGrew = 0.0;

        for (int i = 0; i < count; ++i)
        {
            sumPlayed += blocks[(size_t) i].played;
            sumGrew += blocks[(size_t) i].grew;
        }

        const auto alike = count == 0 || std::abs (ratio - sumGrew / sumPlayed) * playedSamples <= 2.0 + 0.01 * playedSamples;

        if (grew > 0.0 && std::abs (grew - positionGrew) <= 1.0 + tick && ratio >= 0.5 && ratio <= 1.5 && alike)
        {
            blocks[(size_t) next] = { (double) playedSamples, grew, positionGrew };
            next = (next + 1) % window;
            count = count < window ? count + 1 : window;
        }
        else
        {
            count = next = 0;
        }
    }
    else
    {
        count = next = 0;
    }

    last = Last { quarterNotes, sample, bpm };

    if (count < blocksShowingSpeed)
        return current;

    auto played = 0.0, countGrew = 0.0, positionSamples = 0.0;

    for (int i = 0; i < count; ++i)
    {
        played += blocks[(size_t) i].played;
        countGrew += blocks[(size_t) i].grew;
        positionSamples += blocks[(size_t) i].positionGrew;
    }

    // Another speed than 1 shows once count and position have both moved apart from
    // what was played by more than a tick. An exact position, agreeing with the
    // count to its rounding, then tells the speed to the sample; a coarser one, the
    // count. Where none shows, the host plays as its tempo says.
    if (std::abs (countGrew - played) > 1.0 + tick && std::abs (positionSamples - played) > tick)
    {
        exact = std::abs (countGrew - positionSamples) <= 1.0;
        const auto estimate = exact ? positionSamples / played : countGrew / played;

        // Kept where it differs by less than half a sample over what was played: a
        // tempo moving by a rounding every block is no news.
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
