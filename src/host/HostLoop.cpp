#include "host/HostLoop.h"

#include "host/HostTicks.h"

#include <algorithm>
#include <cmath>

namespace
{
// Hosts cut their positions to a tick: what is learned from them is that exact.
constexpr double tick = HostTicks::quarterTick;
} // namespace

std::optional<HostLoop::Wrap> HostLoop::heardWrap (double now, double hostLedTo, double played, double tempoRatio, bool hostMoved, double bpmNow,
                                                   double resolution, double gridTick)
{
    if (! given)
        loop.reset();

    // A loop begins on the grid: a jump back whose start the block before did not
    // pass is a jump, not a wrap (the host may have wrapped as little as a sample
    // into that block, and placed where it is now later by as much as a tick, or
    // its resolution where its positions jitter, or the tick of a grid it cut its
    // position to). Its end may lie anywhere (a loop dragged with the grid off,
    // or kept in samples across a tempo change): the loop's length is what the
    // host played since the start, a whole number of sixteenths where it comes
    // within a tick of one (or within the tick of the grid the host cuts its
    // positions to, or its jitter: the chain's count, which measures it, may lie
    // that far from the host's), else to the tick. What the host played past the
    // loop's start it counts at the start's tempo, what the block before played at
    // the end's.
    const auto slack = std::max (tick, resolution);
    const auto lengthSlack = std::max (slack, gridTick);
    const auto start = std::floor ((now + slack) / grid) * grid;
    const auto ratio = tempoRatio > 0.0 ? tempoRatio : 1.0;
    const auto passedBefore = (now - start) / ratio;
    const auto measured = hostLedTo - passedBefore - start;
    const auto wholeLength = std::round (measured / grid) * grid;
    const auto endsOnGrid = std::abs (measured - wholeLength) <= lengthSlack;
    const auto length = endsOnGrid ? wholeLength : std::round (measured / tick) * tick;

    if (! std::isfinite (length) || ! (length >= grid) || ! (passedBefore < played + lengthSlack))
    {
        heard.reset();
        return std::nullopt;
    }

    const Wrap wrap { std::max (0.0, now - start), endsOnGrid ? std::optional (start + (hostLedTo - start - length) * ratio) : std::nullopt };

    // Two wraps of one loop measure its length to within a tick each, or the
    // host's jitter, or its grid's tick.
    const Range range { start, start + length };
    const auto same = [lengthSlack] (const std::optional<Range>& a, const Range& b)
    { return a.has_value() && std::abs (a->start - b.start) <= tick && std::abs (a->end - b.end) <= 2.0 * lengthSlack; };

    if (given)
    {
        if (! same (loop, range))
            return std::nullopt;

        startBpm = bpmNow;
        return wrap;
    }

    // A host jumping back by whole bars while it plays looks so once: a loop wraps
    // the same way again.
    const auto again = same (heard, range);
    heard = range;

    // Only a loop that ends on the grid is wrapped at ahead of the host: one ending
    // off it cuts the step sounding there, which a host leaving the loop would have
    // gone on with. Its wraps are played where the host is heard to have made them.
    if (again && endsOnGrid)
    {
        loop = range;
        startBpm = bpmNow;
    }

    if (! again && ! hostMoved)
        return std::nullopt;

    return wrap;
}

void HostLoop::hostGives (std::optional<std::pair<double, double>> points)
{
    if (points.has_value() && std::isfinite (points->first) && std::isfinite (points->second) && points->second - points->first >= grid)
    {
        if (! (given && loop.has_value() && loop->start == points->first && loop->end == points->second))
            startBpm.reset();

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
