#include "plugin/HostLoop.h"

#include <cmath>

namespace
{
// Hosts cut their positions to a tick (Ardour 7: 1920 a quarter note): what is
// learned from them is that exact.
constexpr double tick = 1.0 / 1920.0;
} // namespace

double HostLoop::heardWrap (double now, double hostLedTo, double played)
{
    auto length = hostLedTo - now;

    if (! (length > played) || ! std::isfinite (length))
    {
        loop.reset();
        return 0.0;
    }

    // A length a tick from a whole number of sixteenths is that number: a loop that
    // begins on the grid ends on it too.
    if (const auto onGrid = std::round (length / grid) * grid; std::abs (length - onGrid) <= tick)
        length = onGrid;

    const auto startOnGrid = std::floor ((now + tick) / grid) * grid;
    const auto start = now - startOnGrid < played - tick ? startOnGrid : now;
    loop = Range { start, start + length };
    return now - start;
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
