#pragma once

#include <cstdint>
#include <optional>

// How finely a host places its musical position: what a position it gives can
// differ from the chain's own count without the host having moved. Some hosts cut
// their position to ticks (Ardour 7: 1920 a quarter note; JACK timebase masters
// and VST3 hosts to 960 or 192), so that every position lies on a grid of them;
// others give it off any grid but jittering about where they play (a position
// read off a clock that runs apart from the audio). The resolution is one tick
// of the coarsest grid every position given lies on; off any grid, twice the
// most the host's position strayed from where it led itself while playing on at
// a steady tempo, the other way than the time before (the chain's count may lie
// at either end of the jitter; a host straying one way block after block
// drifts, and is followed); never
// less than one of Ardour's ticks, nor more than a limit past which a difference
// is a move whatever the host.
//
// Used on the audio thread only; it allocates nothing.
class HostPositionResolution
{
public:
    // Every position the host gives, in quarter notes, playing or not.
    void heardPosition (double quarterNotes) noexcept;

    // A host playing on at a steady tempo: where it led itself to and where it
    // says it is.
    void heardPlayingOn (double ledTo, double now) noexcept;

    // The distance in quarter notes within which the host's position says no more
    // than the chain's own count.
    double quarterNotes() const noexcept;

    // Whether the host's positions lie on no grid and, heard playing on for a few
    // blocks, never strayed from where it led itself by more than a double's
    // rounding (a jittering host strays at once): such a position shows to the
    // sample where the host is, under a tempo ramp too, where a coarser one hides
    // whether the host played the ramp inside its blocks or held each block's
    // tempo through it.
    bool isExact() const noexcept;

    // Whether the host's positions lie on no grid and never strayed by more than
    // half of Ardour's tick: finer than any host's tick.
    bool isFinerThanAnyTick() const noexcept;

    void reset() noexcept;

    // Ardour's tick, the least resolution; and the most a host's position may
    // stray and still be read as the host's resolution rather than a move.
    static constexpr double leastQuarterNotes = 1.0 / 1920.0;
    static constexpr double mostQuarterNotes = 1.0 / 160.0;
    static constexpr double roundingQuarterNotes = 1.0e-9;

private:
    // Ticks a quarter note of the grids hosts cut their positions to, coarsest
    // first; bit i of onGrids is set while every position lay on grid i.
    static constexpr int gridTicks[] { 96, 192, 240, 384, 480, 960, 1920 };
    static constexpr uint32_t allGrids = (1u << 7) - 1;
    uint32_t onGrids = allGrids;
    // A host standing at one position tells nothing of its grid: the grid is taken
    // once it gave another. (An exact host's positions leave every grid at once;
    // where the host's tempo steps, its position is followed to Ardour's tick
    // whatever its grid.)
    static constexpr int positionsShowingGrid = 1;
    int positionsMoved = 0;
    std::optional<double> firstHeard;
    double strayed = 0.0;
    double lastStray = 0.0; // where the host last strayed to from where it led itself
    static constexpr int playingOnShowingExact = 4;
    int playingOnHeard = 0;
};
