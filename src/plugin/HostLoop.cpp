#include "plugin/HostLoop.h"

#include <algorithm>
#include <cmath>

namespace
{
// Hosts cut their positions to a tick (Ardour 7: 1920 a quarter note): what is
// learned from them is that exact.
constexpr double tick = 1.0 / 1920.0;
} // namespace

double HostLoop::heardWrap (double now, double hostLedTo, double played)
{
    loop.reset();
    const auto length = hostLedTo - now;

    // A loop begins and ends on the grid: a jump back whose start the block before
    // did not pass, or whose length is no whole number of sixteenths (within a
    // tick), is a jump, not a wrap.
    const auto start = std::floor ((now + tick) / grid) * grid;
    const auto wholeLength = std::round (length / grid) * grid;

    if (! (length > played) || ! std::isfinite (length) || ! (now - start < played - tick) || std::abs (length - wholeLength) > tick)
    {
        heard.reset();
        return 0.0;
    }

    // A host jumping back by whole bars while it plays looks so once: a loop wraps
    // the same way again.
    const Range range { start, start + wholeLength };
    const auto again = heard.has_value() && std::abs (heard->start - range.start) <= tick && std::abs (heard->end - range.end) <= tick;
    heard = range;

    if (! again)
        return 0.0;

    loop = range;
    return std::max (0.0, now - start);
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
