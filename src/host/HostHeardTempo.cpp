#include "host/HostHeardTempo.h"

#include "host/HostTicks.h"

#include <algorithm>
#include <cmath>

void HostHeardTempo::moved() noexcept
{
    points.clear();
    heard = false;
}

void HostHeardTempo::reset() noexcept
{
    moved();
    bpmGiven = 0.0;
    trail.clear();
}

void HostHeardTempo::keepOnTrail (double quarterNotes, double bpm) noexcept
{
    if (trail.count > 0 && std::abs (quarterNotes - trail.back (0).quarterNotes) < trailSpacing)
        return;

    trail.keep ({ quarterNotes, bpm });
}

std::optional<double> HostHeardTempo::onTrail (double quarterNotes) const noexcept
{
    // The latest pass through it.
    for (int i = 1; i < trail.count; ++i)
    {
        const auto& later = trail.back (i - 1);
        const auto& earlier = trail.back (i);

        if (earlier.quarterNotes <= quarterNotes && quarterNotes <= later.quarterNotes && later.quarterNotes - earlier.quarterNotes <= trailGap)
        {
            const auto along = later.quarterNotes > earlier.quarterNotes ? (quarterNotes - earlier.quarterNotes) / (later.quarterNotes - earlier.quarterNotes) : 0.0;
            return earlier.bpm + along * (later.bpm - earlier.bpm);
        }
    }

    return std::nullopt;
}

std::optional<double> HostHeardTempo::hear (double frame, double quarterNotes, double givenBpm, double tick, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0 && givenBpm > 0.0 && tick > 0.0 && std::isfinite (frame) && std::isfinite (quarterNotes)))
    {
        reset();
        return {};
    }

    if (givenBpm != bpmGiven)
    {
        reset();
        bpmGiven = givenBpm;
    }
    else if (points.count > 0 && frame <= points.back (0).frame)
    {
        moved();
    }

    // The positions are kept a little apart, so that those laid through reach as
    // far back at small blocks as at large ones.
    const auto spanFrames = span * sampleRate;
    const auto stored = points.count == 0 || frame - points.back (0).frame >= spanFrames / pointsInSpan;

    if (stored)
        points.keep ({ frame, quarterNotes });

    // Whether the host's positions move at another tempo than the one given is
    // asked again only as a position is kept, as they reach a little further.
    if (! heard && ! stored)
        return onTrail (quarterNotes);

    // Each position laid through, back from the newest within the span, the one
    // given now among them: its frame in spans back from now (so that the sums
    // stay of one size) and its quarter notes from now's.
    const auto forEachPoint = [&] (auto&& visit)
    {
        for (int i = 0; i < points.count; ++i)
        {
            const auto& point = points.back (i);

            if (frame - point.frame > spanFrames)
                break;

            visit ((point.frame - frame) / spanFrames, point.quarterNotes - quarterNotes);
        }

        if (! stored)
            visit (0.0, 0.0);
    };

    // Least squares: the sums of x^k and of y x^k.
    double sx[5] {}, sy[3] {};
    int n = 0;
    auto reach = 0.0;

    forEachPoint ([&] (double x, double y)
    {
        const double powers[] { 1.0, x, x * x, x * x * x, x * x * x * x };

        for (int k = 0; k < 5; ++k)
            sx[k] += powers[k];

        for (int k = 0; k < 3; ++k)
            sy[k] += y * powers[k];

        ++n;
        reach = std::min (reach, x);
    });

    // Too few positions yet since the host moved, or too near together to tell
    // the tempo as finely: the tempo heard where it plays now, the last time it
    // played through, where it did.
    if (n < minPoints)
        return onTrail (quarterNotes);

    if (reach > -0.75)
        if (const auto heardBefore = onTrail (quarterNotes))
            return heardBefore;

    // The inverse of the normal equations' matrix, from its cofactors.
    const double m[3][3] { { sx[0], sx[1], sx[2] }, { sx[1], sx[2], sx[3] }, { sx[2], sx[3], sx[4] } };
    const auto cofactor = [&m] (int r, int c)
    {
        const auto r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
        return m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
    };

    const auto det = m[0][0] * cofactor (0, 0) + m[0][1] * cofactor (0, 1) + m[0][2] * cofactor (0, 2);

    if (! (std::abs (det) > 1.0e-12))
        return onTrail (quarterNotes);

    double inverse[3][3];

    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse[r][c] = cofactor (c, r) / det;

    double fit[3];

    for (int r = 0; r < 3; ++r)
        fit[r] = inverse[r][0] * sy[0] + inverse[r][1] * sy[1] + inverse[r][2] * sy[2];

    const auto perSlope = 60.0 / span; // a quarter note a span, in quarter notes a minute
    const auto bpm = fit[1] * perSlope;

    if (! (bpm > 0.0 && std::isfinite (bpm)))
        return onTrail (quarterNotes);

    if (heard)
    {
        keepOnTrail (quarterNotes, bpm);
        return bpm;
    }

    // The slope now is a weighted sum of the positions; each lies within its
    // rounding of where the host is (half a tick, or as far as the curve leaves
    // the furthest, where the host cuts some to a coarser grid), so the slope lies
    // within the sum of the weights' sizes times that rounding of the host's.
    double weights = 0.0, squares = 0.0, largest = 0.0;

    forEachPoint ([&] (double x, double y)
    {
        weights += std::abs (inverse[1][0] + inverse[1][1] * x + inverse[1][2] * x * x);
        const auto off = y - (fit[0] + fit[1] * x + fit[2] * x * x);
        squares += off * off;

        // (Each position against the curve laid through the others: the newest
        // pulls the curve to itself, and its own rounding would hide.)
        const double at[] { 1.0, x, x * x };
        auto leverage = 0.0;

        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                leverage += at[r] * inverse[r][c] * at[c];

        largest = std::max (largest, std::abs (off) / std::max (1.0 - leverage, 0.05));
    });

    const auto rounding = std::max ({ 0.5 * tick, std::sqrt (3.0 * squares / (n - 3)), largest });
    const auto off = std::abs (bpm - givenBpm);
    heard = off > weights * rounding * perSlope && off > HostTicks::rampLimit * givenBpm;

    // (Where they do not tell yet, the tempo heard there the last time.)
    if (! heard)
        return onTrail (quarterNotes);

    keepOnTrail (quarterNotes, bpm);
    return bpm;
}
