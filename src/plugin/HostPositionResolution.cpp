#include "plugin/HostPositionResolution.h"

#include <algorithm>
#include <cmath>

void HostPositionResolution::heardPosition (double quarterNotes) noexcept
{
    if (! std::isfinite (quarterNotes))
        return;

    // A host standing at one position says nothing of its grid yet.
    if (! firstHeard.has_value())
        firstHeard = quarterNotes;

    if (quarterNotes != *firstHeard && positionsMoved < positionsShowingGrid)
        ++positionsMoved;

    for (int i = 0; i < (int) std::size (gridTicks); ++i)
    {
        const auto ticks = quarterNotes * gridTicks[i];

        if (std::abs (ticks - std::round (ticks)) > 1.0e-6 * std::max (1.0, std::abs (ticks) * 1.0e-6))
            onGrids &= ~(1u << i);
    }
}

void HostPositionResolution::heardPlayingOn (double ledTo, double now) noexcept
{
    // A difference past the limit is a move, and tells nothing of the jitter; so is
    // one the same way as the one before (a host whose beat drifts from its tempo
    // strays one way block after block, a jittering one either way).
    const auto difference = now - ledTo;

    if (std::isfinite (difference) && std::abs (difference) <= mostQuarterNotes)
    {
        playingOnHeard = std::min (playingOnHeard + 1, playingOnShowingExact);

        if (difference * lastStray <= 0.0)
            strayed = std::max (strayed, std::abs (difference));
    }

    lastStray = std::isfinite (difference) ? difference : 0.0;
}

double HostPositionResolution::quarterNotes() const noexcept
{
    if (positionsMoved >= positionsShowingGrid && onGrids != 0)
        for (int i = 0; i < (int) std::size (gridTicks); ++i)
            if ((onGrids & (1u << i)) != 0)
                return std::max (leastQuarterNotes, 1.0 / gridTicks[i]);

    return std::clamp (2.0 * strayed, leastQuarterNotes, mostQuarterNotes);
}

bool HostPositionResolution::isExact() const noexcept
{
    return positionsMoved >= positionsShowingGrid && onGrids == 0 && playingOnHeard >= playingOnShowingExact && strayed <= roundingQuarterNotes;
}

bool HostPositionResolution::isFinerThanAnyTick() const noexcept
{
    return positionsMoved >= positionsShowingGrid && onGrids == 0 && 2.0 * strayed <= leastQuarterNotes;
}

void HostPositionResolution::reset() noexcept
{
    onGrids = allGrids;
    positionsMoved = 0;
    firstHeard.reset();
    strayed = 0.0;
    lastStray = 0.0;
    playingOnHeard = 0;
}
