#include "host/HostJitterCentre.h"

#include <algorithm>
#include <cmath>

void HostJitterCentre::heard (double lead) noexcept
{
    if (! std::isfinite (lead))
        return;

    ++count;
    sum += lead;
    sumOfSquares += lead * lead;
}

std::optional<double> HostJitterCentre::offCentreBy (double least) const noexcept
{
    if (count < leastHeard)
        return std::nullopt;

    const auto mean = sum / count;
    const auto variance = std::max (0.0, (sumOfSquares - sum * mean) / (count - 1));

    // The mean of so many positions errs by the spread of one over the root of
    // their count: off by three times that, the count lies elsewhere than the
    // host's beat.
    if (std::abs (mean) < least || mean * mean <= 9.0 * variance / count)
        return std::nullopt;

    return mean;
}

void HostJitterCentre::reset() noexcept
{
    count = 0;
    sum = sumOfSquares = 0.0;
}
