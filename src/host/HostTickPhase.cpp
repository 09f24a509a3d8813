#include "host/HostTickPhase.h"

#include <algorithm>
#include <cmath>

void HostTickPhase::heardPlayingOn (double lead) noexcept
{
    if (putting || ! std::isfinite (lead))
        return;

    lowest = heard == 0 ? lead : std::min (lowest, lead);
    highest = heard == 0 ? lead : std::max (highest, lead);
    heard = std::min (heard + 1, leastHeard);
}

void HostTickPhase::steppedOff (double lead, double tick, double slack) noexcept
{
    putting = false;

    if (heard < leastHeard || ! std::isfinite (lead) || ! (tick > 0.0))
        return;

    // Only a band no position led the chain's count in tells where the count lies:
    // on the beat of a host that cuts its positions down. Where some led it, the
    // chain stood back of a host cutting down, or on the beat of one rounding,
    // which a band cannot tell apart: the chain is followed as before.
    if (highest > slack)
        return;

    // Blocks lasting whole ticks, or nearly, show a position always at one place in
    // its tick: such a band tells too little of where in the tick the count lies.
    // One wider than a tick is no tick's (a host cutting some positions to a
    // coarser grid than the rest).
    if (highest - lowest < 0.5 * tick || highest - lowest > tick * (1.0 + 1.0e-6))
        return;

    // The band is the whole tick back of the count, where the blocks showed part of
    // it. The count moved by this much would see the position lead it within it.
    lowest = highest - tick;
    fewest = lead - highest;
    most = lead - lowest;
    putting = true;
}

double HostTickPhase::narrowedBy (double lead) noexcept
{
    if (! putting || ! std::isfinite (lead))
        return 0.0;

    const auto newFewest = std::max (fewest, lead - highest);
    const auto newMost = std::min (most, lead - lowest);

    // A position the band does not hold (the host moved by a little otherwise)
    // has the count go no further than that position has it.
    if (newFewest > newMost)
        fewest = most = lead - highest > most ? lead - highest : lead - lowest;
    else
    {
        fewest = newFewest;
        most = newMost;
    }

    // A count that may lie where it stands stays there; one that may not goes no
    // further than to where it may.
    return std::clamp (0.0, fewest, most);
}

void HostTickPhase::countMoved (double by) noexcept
{
    fewest -= by;
    most -= by;
}

void HostTickPhase::endWithin (double quarterNotes) noexcept
{
    if (putting && most - fewest <= quarterNotes)
        putting = false;
}

void HostTickPhase::reset() noexcept
{
    lowest = highest = 0.0;
    heard = 0;
    putting = false;
    fewest = most = 0.0;
}
