#include "host/HostPositionResolution.h"

#include <algorithm>
#include <cmath>

void HostPositionResolution::heardPosition (double quarterNotes) noexcept
{
    if (! std::isfinite (quarterNotes))
        return;

    // A host standing at one position says nothing of its grid yet: the grid is
    // taken once it gave another.
    if (! firstHeard.has_value())
        firstHeard = quarterNotes;

    if (quarterNotes != *firstHeard)
        moved = true;

    onGrids[(size_t) gridsNext] = gridsOf (quarterNotes);
    positionsLyingBack -= backOnGrids[(size_t) gridsNext] != 0 ? 1 : 0;
    backOnGrids[(size_t) gridsNext] = 0;
    gridsNext = (gridsNext + 1) % window;
    gridsHeard = std::min (gridsHeard + 1, window);
}

void HostPositionResolution::heardPlayingOn (double ledTo, double now) noexcept
{
    // A difference past the limit is a move, and tells nothing of the jitter; so is
    // one the same way as the one before (a host whose beat drifts from its tempo
    // strays one way block after block, a jittering one either way); so is one far
    // past how far the host's positions lately lay from where it led them (a single
    // stray position, or one moved on once): the chain follows such a position, and
    // back, rather than take the host for coarser than it is.
    const auto difference = now - ledTo;

    if (! std::isfinite (difference) || std::abs (difference) > mostQuarterNotes)
    {
        lastStray = 0.0;
        return;
    }

    playingOnHeard = std::min (playingOnHeard + 1, playingOnShowingExact);

    if (differencesHeard >= 6)
    {
        std::array<double, window> sorted {};
        std::copy (differences.begin(), differences.begin() + differencesHeard, sorted.begin());
        std::nth_element (sorted.begin(), sorted.begin() + differencesHeard / 2, sorted.begin() + differencesHeard);

        // (Three in a row are no single stray: the host places its positions so.)
        if (std::abs (difference) > 4.0 * sorted[(size_t) differencesHeard / 2] + 0.25 * leastQuarterNotes && ++suddenInARow < 3)
            return;
    }

    suddenInARow = 0;

    differences[(size_t) differencesNext] = std::abs (difference);
    differencesNext = (differencesNext + 1) % window;
    differencesHeard = std::min (differencesHeard + 1, window);

    // (A difference of a hair, a count rounded apart from the chain's under a ramp,
    // shows no way: one far past it after it is a stray either way. A drift grows
    // by as much at every block, never from a hair to many at once.)
    const auto otherWay = difference * lastStray <= 0.0 || (std::abs (lastStray) < hair && std::abs (difference) >= 10.0 * hair);
    strays[(size_t) straysNext] = otherWay ? std::abs (difference) : 0.0;
    straysNext = (straysNext + 1) % window;
    straysHeard = std::min (straysHeard + 1, window);
    lastStray = difference;
}

uint32_t HostPositionResolution::gridsOf (double quarterNotes) noexcept
{
    uint32_t mask = 0;

    for (int i = 0; i < HostTicks::numGrids; ++i)
    {
        const auto ticks = quarterNotes * HostTicks::gridTicks[i];

        if (std::abs (ticks - std::round (ticks)) <= 1.0e-6 * std::max (1.0, std::abs (ticks) * 1.0e-6))
            mask |= 1u << i;
    }

    return mask;
}

double HostPositionResolution::coarsestTickOf (double quarterNotes) noexcept
{
    // (Within what a float holds of a beat: an LV2 host gives its beat as one.)
    for (int i = 0; i < HostTicks::numGrids; ++i)
        if (const auto ticks = quarterNotes * HostTicks::gridTicks[i]; std::abs (ticks - std::round (ticks)) <= floatBeat * HostTicks::gridTicks[i])
            return 1.0 / HostTicks::gridTicks[i];

    return 0.0;
}

uint32_t HostPositionResolution::gridsOfAll() const noexcept
{
    if (gridsHeard == 0 || ! moved)
        return 0;

    auto all = allGrids;

    for (int i = 0; i < gridsHeard; ++i)
        all &= onGrids[(size_t) i];

    return all;
}

double HostPositionResolution::strayed() const noexcept
{
    auto most = 0.0;

    for (int i = 0; i < straysHeard; ++i)
        most = std::max (most, strays[(size_t) i]);

    return most;
}

double HostPositionResolution::quarterNotes() const noexcept
{
    if (const auto grids = gridsOfAll(); grids != 0)
        for (int i = 0; i < HostTicks::numGrids; ++i)
            if ((grids & (1u << i)) != 0)
                return std::max (leastQuarterNotes, 1.0 / HostTicks::gridTicks[i]);

    return std::clamp (2.0 * strayed(), leastQuarterNotes, mostQuarterNotes);
}

void HostPositionResolution::heardBack (double quarterNotes, double back, bool steady, double slack) noexcept
{
    if (gridsHeard == 0)
        return;

    auto& lyingBack = backOnGrids[(size_t) ((gridsNext + window - 1) % window)];
    const auto layBack = lyingBack != 0;

    // Under a ramp the chain's count strays from the host's a little at every
    // block, whatever its grid: what steady blocks showed is kept through it,
    // unless a host placing its positions finely gives one back by more than a
    // ramp strays (two of Ardour's ticks).
    const auto ahead = liesOnGrid() ? slack : 0.0;
    const auto liesBack = std::isfinite (back) && back > leastQuarterNotes + ahead && back > this->quarterNotes() + ahead;
    const auto backPastRamp = back > 2.0 * leastQuarterNotes && this->quarterNotes() < 2.0 * leastQuarterNotes;

    if (liesBack && (steady || backPastRamp))
    {
        // The grids the position lies on whose tick is as long as it lay back.
        const auto grids = gridsOf (quarterNotes);

        for (int i = 0; i < HostTicks::numGrids; ++i)
            if ((grids & (1u << i)) != 0 && back <= (1.0 + 1.0e-9) / HostTicks::gridTicks[i] + ahead)
                lyingBack |= 1u << i;
    }
    else if (! steady)
    {
        lyingBack = gridsLyingBack();
    }

    positionsLyingBack += (lyingBack != 0 ? 1 : 0) - (layBack ? 1 : 0);
}

uint32_t HostPositionResolution::gridsLyingBack() const noexcept
{
    auto all = allGrids;
    auto any = false;

    for (int k = 0; k < gridsHeard; ++k)
    {
        if (backOnGrids[(size_t) k] != 0)
        {
            all &= backOnGrids[(size_t) k];
            any = true;
        }
    }

    return any ? all : 0;
}

double HostPositionResolution::coarserTickAt (double quarterNotes) const noexcept
{
    if (positionsLyingBack == 0 || ! moved || ! std::isfinite (quarterNotes))
        return 0.0;

    // The coarsest grid every position that lay back lies on, where the host gave
    // a third of its last positions or more on it, and this position lies on it.
    const auto lyingBack = gridsLyingBack();
    const auto resolution = this->quarterNotes();
    const auto grids = gridsOf (quarterNotes);

    for (int i = 0; i < HostTicks::numGrids; ++i)
    {
        const auto tick = 1.0 / HostTicks::gridTicks[i];

        if (tick <= resolution)
            break;

        if ((lyingBack & (1u << i)) == 0)
            continue;

        auto on = 0;

        for (int k = 0; k < gridsHeard; ++k)
            on += (onGrids[(size_t) k] & (1u << i)) != 0 ? 1 : 0;

        return (grids & (1u << i)) != 0 && 3 * on >= gridsHeard ? tick : 0.0;
    }

    return 0.0;
}

bool HostPositionResolution::isExact() const noexcept
{
    return moved && gridsOfAll() == 0 && playingOnHeard >= playingOnShowingExact && strayed() <= roundingQuarterNotes;
}

bool HostPositionResolution::isFinerThanAnyTick() const noexcept
{
    return moved && gridsOfAll() == 0 && 2.0 * strayed() <= leastQuarterNotes;
}

void HostPositionResolution::reset() noexcept
{
    gridsHeard = gridsNext = 0;
    backOnGrids.fill (0);
    positionsLyingBack = 0;
    firstHeard.reset();
    moved = false;
    straysHeard = straysNext = 0;
    differencesHeard = differencesNext = 0;
    suddenInARow = 0;
    lastStray = 0.0;
    playingOnHeard = 0;
}
