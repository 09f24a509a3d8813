#include "host/HostMeterTrail.h"

#include <algorithm>
#include <cmath>
#include <iterator>

int HostMeterTrail::stretchOf (int64_t bar) const noexcept
{
    const auto end = stretches.begin() + count;
    const auto after = std::upper_bound (stretches.begin(), end, bar, [] (int64_t b, const Stretch& stretch) { return b < stretch.bar; });
    return after == stretches.begin() ? 0 : (int) std::distance (stretches.begin(), after) - 1;
}

bool HostMeterTrail::forgotten (int64_t bar, int stretch) const noexcept
{
    if (bar <= stretches[(size_t) stretch].bar)
        return false;

    return stretch + 1 < count ? stretches[(size_t) stretch + 1].forgottenBefore : forgottenBeyondLast;
}

std::pair<double, HostMeterTrail::Meter> HostMeterTrail::countedDownbeatOf (int64_t bar) const
{
    if (count == 0)
        return { 0.0, Meter {} };

    const auto& stretch = stretches[(size_t) stretchOf (bar)];
    return { stretch.quarterNotes + (double) (bar - stretch.bar) * stretch.meter.quartersPerBar(), stretch.meter };
}

double HostMeterTrail::downbeatOf (int64_t bar, Meter meter, bool playedInto)
{
    if (count == 0)
    {
        stretches[0] = { 0, 0.0, meter, ++heardCount, false };
        count = 1;
        forgottenBeyondLast = false;
    }

    auto index = stretchOf (bar);
    auto counted = countedDownbeatOf (bar);
    auto unknown = forgotten (bar, index);

    // A jump into a meter other than the one heard for this stretch: the map has
    // changed since, and what was heard from there on no longer holds.
    if (! (meter == counted.second) && ! playedInto && ! unknown && index > 0)
    {
        count = index;
        forgottenBeyondLast = stretches[(size_t) index].forgottenBefore;
        index = stretchOf (bar);
        counted = countedDownbeatOf (bar);
        unknown = forgotten (bar, index);
    }

    if (meter == counted.second)
    {
        stretches[(size_t) index].lastHeard = ++heardCount;
        return counted.first;
    }

    const auto downbeat = playedInto ? counted.first : std::round (counted.first);

    // What was kept from this bar on was counted in a meter the host no longer
    // gives here: it is heard again as the host plays on. Among bars forgotten,
    // nothing was counted from here: the stretches past them stand.
    const auto from = (int) std::distance (stretches.begin(), std::lower_bound (stretches.begin(), stretches.begin() + count, bar,
                                                                                [] (const Stretch& s, int64_t b) { return s.bar < b; }));
    const auto to = unknown ? index + 1 : count;
    std::move (stretches.begin() + to, stretches.begin() + count, stretches.begin() + from);
    count -= to - from;

    if (! unknown)
        forgottenBeyondLast = false;

    insert (from, { bar, downbeat, meter, ++heardCount, unknown });
    return downbeat;
}

void HostMeterTrail::insert (int at, Stretch stretch) noexcept
{
    if (count == capacity)
    {
        const auto oldest = (int) std::distance (stretches.begin(), std::min_element (stretches.begin() + 1, stretches.begin() + count,
                                                                                      [] (const Stretch& a, const Stretch& b) { return a.lastHeard < b.lastHeard; }));

        // The bars it held are forgotten: they lie before whichever stretch comes
        // after it once it is gone.
        if (oldest + 1 == at)
            stretch.forgottenBefore = true;
        else if (oldest + 1 < count)
            stretches[(size_t) oldest + 1].forgottenBefore = true;
        else
            forgottenBeyondLast = true;

        std::move (stretches.begin() + oldest + 1, stretches.begin() + count, stretches.begin() + oldest);
        --count;

        if (oldest < at)
            --at;
    }

    std::move_backward (stretches.begin() + at, stretches.begin() + count, stretches.begin() + count + 1);
    stretches[(size_t) at] = stretch;
    ++count;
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
