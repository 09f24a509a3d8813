#include "plugin/HostLoop.h"

#include <algorithm>
#include <cmath>

namespace
{
// Hosts cut their positions to a tick (Ardour 7: 1920 a quarter note): what is
// learned from them is that exact.
constexpr double tick = 1.0 / 1920.0;
} // namespace

double HostLoop::heardWrap (double now, double hostLedTo, double played, double tempoRatio, bool hostMoved)
{
    if (! given)
        loop.reset();

    // A loop begins and ends on the grid: a jump back whose start the block before
    // did not pass, or whose length is no whole number of sixteenths (within a
    // tick), is a jump, not a wrap. What the host played past the loop's start it
    // counts at the start's tempo, what the block before played at the end's.
    const auto start = std::floor ((now + tick) / grid) * grid;
    const auto passedBefore = tempoRatio > 0.0 ? (now - start) / tempoRatio : now - start;
    const auto length = hostLedTo - passedBefore - start;
    const auto wholeLength = std::round (length / grid) * grid;

    if (! std::isfinite (length) || ! (wholeLength >= grid) || ! (passedBefore < played - tick) || std::abs (length - wholeLength) > tick)
    {
        heard.reset();
        return 0.0;
    }

    const Range range { start, start + wholeLength };
    const auto same = [] (const std::optional<Range>& a, const Range& b)
    { return a.has_value() && std::abs (a->start - b.start) <= tick && std::abs (a->end - b.end) <= tick; };

    if (given)
        return same (loop, range) ? std::max (0.0, now - start) : 0.0;

    // A host jumping back by whole bars while it plays looks so once: a loop wraps
    // the same way again.
    const auto again = same (heard, range);
    heard = range;

    if (again)
        loop = range;

    return again || hostMoved ? std::max (0.0, now - start) : 0.0;
}

void HostLoop::hostGives (std::optional<std::pair<double, double>> points)
{
    if (points.has_value() && std::isfinite (points->first) && std::isfinite (points->second) && points->second - points->first >= grid)
    {
        loop = Range { points->first, points->second };
        given = true;
    }
    else if (given)
    {
        forget();
    }
}

std::optional<double> HostLoop::endWithin (double from, double length) const
{
    if (! loop.has_value())
        return std::nullopt;

    const auto into = loop->end - from;

    if (into > 0.0 && into < length)
        return into;

    return std::nullopt;
}
