#pragma once

#include <optional>

// Where a host's beat lies amid positions that jitter about it: the mean of how
// far the positions given lead the chain's count while the two play on together.
// One position says no more than the jitter, and the chain keeps its own count
// within it (HostPositionResolution); many say where the beat lies, the more
// closely the more they are. Where their mean lies off the chain's count by more
// than three times the error such a mean has, the count is moved there, and the
// positions after are heard afresh about it: a single stray position, as far as
// it may lie, moves nothing.
//
// Quarter notes throughout; a lead is how far a position lies ahead of the
// chain's count. Used on the audio thread only; it allocates nothing.
class HostJitterCentre
{
public:
    // A position's lead over the chain's count, the two playing on together.
    void heard (double lead) noexcept;

    // How far to move the chain's count to the positions' centre: where it lies off
    // it by more than their mean's error, and by least or more; else nothing.
    std::optional<double> offCentreBy (double least) const noexcept;

    // The chain or the host moved otherwise, or the host stopped: the positions are
    // heard afresh.
    void reset() noexcept;

    // The fewest positions a centre is read from.
    static constexpr int leastHeard = 48;

private:
    int count = 0;
    double sum = 0.0, sumOfSquares = 0.0;
};
