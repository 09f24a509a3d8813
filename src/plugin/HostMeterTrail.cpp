#include "plugin/HostMeterTrail.h"

#include <algorithm>
#include <cmath>
#include <iterator>

std::pair<double, HostMeterTrail::Meter> HostMeterTrail::countedDownbeatOf (int64_t bar) const
{
    if (count == 0)
        return { 0.0, Meter {} };

    // The last stretch that begins at or before the bar; the first one for a bar
    // before every stretch.
    const auto end = stretches.begin() + count;
    const auto after = std::upper_bound (stretches.begin(), end, bar, [] (int64_t b, const Stretch& stretch) { return b < stretch.bar; });
    const auto& stretch = after == stretches.begin() ? stretches[0] : *(after - 1);
    return { stretch.quarterNotes + (double) (bar - stretch.bar) * stretch.meter.quartersPerBar(), stretch.meter };
}

double HostMeterTrail::downbeatOf (int64_t bar, Meter meter, bool playedInto)
{
    if (count == 0)
    {
        stretches[0] = { 0, 0.0, meter };
        count = 1;
    }

    const auto end = stretches.begin() + count;
    auto [downbeat, counted] = countedDownbeatOf (bar);

    if (! (meter == counted))
    {
        if (! playedInto)
            downbeat = std::round (downbeat);

        // What was kept from this bar on was counted in a meter the host no longer
        // gives here: it is heard again as the host plays on.
        const auto from = std::lower_bound (stretches.begin(), end, bar, [] (const Stretch& s, int64_t b) { return s.bar < b; });
        count = (int) std::distance (stretches.begin(), from);

        if (count == capacity)
        {
            std::move (stretches.begin() + 1, stretches.end(), stretches.begin());
            --count;
        }

        stretches[(size_t) count++] = { bar, downbeat, meter };
    }

    return downbeat;
}

bool HostMeterTrail::holdsChangeBetween (int64_t afterBar, int64_t uptoBar) const noexcept
{
    const auto end = stretches.begin() + count;
    return std::any_of (stretches.begin(), end, [afterBar, uptoBar] (const Stretch& s) { return s.bar > afterBar && s.bar <= uptoBar; });
}

void HostMeterTrail::forgetChangesBetween (int64_t afterBar, int64_t uptoBar, double laterBy) noexcept
{
    const auto end = stretches.begin() + count;
    const auto kept = std::remove_if (stretches.begin(), end, [afterBar, uptoBar] (const Stretch& s) { return s.bar > afterBar && s.bar <= uptoBar; });
    count = (int) std::distance (stretches.begin(), kept);

    for (auto i = 0; i < count; ++i)
        if (stretches[(size_t) i].bar > uptoBar)
            stretches[(size_t) i].quarterNotes += laterBy;
}
