#pragma once

#include "host/HostTicks.h"

#include <array>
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
// drifts, and is followed); never less than one of Ardour's ticks, nor more than
// a limit past which a difference is a move whatever the host. A host cutting
// some of its positions to a coarser grid than the rest places those within that
// grid's tick (coarserTickAt). What it learns is drawn from the last positions
// only, so that it fades; a single stray position never widens it; and reset()
// starts afresh where the host stops or moves, or the plug-in is prepared again.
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

    // The position the host gave last, playing on at a steady tempo or ramping,
    // lies back of where the chain's count (finer than the host's) stands by so
    // much; for a host placing every position on a grid, the count may lie ahead
    // of the beat by up to `slack` (it moves by whole samples), which no position
    // shows.
    void heardBack (double quarterNotes, double back, bool steady, double slack = 0.0) noexcept;

    // Where a position the host gives says no more than the chain's count within
    // one tick of a coarser grid than its resolution, that tick (0 elsewhere): where
    // the positions the host lately gave back of the chain's count by more than
    // its resolution and no more than that tick all lie on that grid, as do this
    // one and a third of its last positions or more (a host cutting every other
    // position to a coarser grid than the rest: back by up to that grid's tick in
    // one block, on again in the next).
    double coarserTickAt (double quarterNotes) const noexcept;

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

    // The tick of the coarsest grid a position lies on (0 where it lies on none):
    // where a host gives its own position rather than one played on into finely
    // (an LV2 host's, where it jumped), it lies within that tick of where the host
    // is.
    static double coarsestTickOf (double quarterNotes) noexcept;

    // Whether every position the host gave lately lies on a grid of ticks.
    bool liesOnGrid() const noexcept { return gridsOfAll() != 0; }

    void reset() noexcept;

    // Ardour's tick, the least resolution; and the most a host's position may
    // stray and still be read as the host's resolution rather than a move.
    static constexpr double leastQuarterNotes = HostTicks::quarterTick;
    static constexpr double mostQuarterNotes = 1.0 / 160.0;
    static constexpr double roundingQuarterNotes = 1.0e-9;

private:
    // What the last positions showed: bit i of onGrids[k] set where position k lay
    // on grid i, of backOnGrids[k] where it lay back on that grid within its tick;
    // how far each position heard playing on strayed from where the host led
    // itself (the other way than the one before; one the same way drifts).
    static constexpr int window = 24;
    static constexpr uint32_t allGrids = (1u << HostTicks::numGrids) - 1;

    // How far, in quarter notes, a position given as a float beat may lie off the
    // tick it was cut or rounded to (a beat of a bar up to 16 long).
    static constexpr double floatBeat = 1.0e-6;

    std::array<uint32_t, window> onGrids {}, backOnGrids {};
    int gridsHeard = 0, gridsNext = 0, positionsLyingBack = 0;
    std::optional<double> firstHeard;
    bool moved = false;
    std::array<double, window> strays {}, differences {};
    static constexpr double hair = 0.01 * leastQuarterNotes;
    int straysHeard = 0, straysNext = 0, differencesHeard = 0, differencesNext = 0, suddenInARow = 0;
    double lastStray = 0.0;
    static constexpr int playingOnShowingExact = 4;
    int playingOnHeard = 0;

    // The most the host strayed lately. (A single stray position is taken as the
    // host's jitter as it comes, so that the chain does not follow it; it is
    // forgotten once it has left the window.)
    double strayed() const noexcept;
    uint32_t gridsOfAll() const noexcept;
    uint32_t gridsLyingBack() const noexcept;
    static uint32_t gridsOf (double quarterNotes) noexcept;
};
