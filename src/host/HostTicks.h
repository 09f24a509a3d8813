#pragma once

// How hosts count their musical position: in ticks of a quarter note, the finest
// of them Ardour 7's 1920. Every reading of a host's time that speaks of a tick,
// or of a tempo ramping, takes it from here.
namespace HostTicks
{
// One of Ardour's ticks, in quarter notes: the finest tick a host cuts its
// position to.
inline constexpr double quarterTick = 1.0 / 1920.0;

// The counts a quarter note (or a beat) of the grids hosts cut positions to,
// coarsest first: JACK timebase masters and VST3 hosts count 96 to 960 a quarter
// note or a beat, Ardour 1920.
inline constexpr int gridTicks[] { 96, 192, 240, 384, 480, 960, 1920 };
inline constexpr int numGrids = (int) (sizeof (gridTicks) / sizeof (gridTicks[0]));

// A tempo that moves by at most this share of itself from one block to the next
// ramps (a host's continuous ramp); by more, it stepped (a map's change). A ramp
// moves a tempo the host gives by as much more as the block it played is longer
// than rampBlock samples (or the blocks, where it dropped periods): the limit over
// that many samples.
inline constexpr double rampLimit = 0.001;
inline constexpr double rampBlock = 256.0;

inline constexpr double rampLimitOver (double samples) noexcept { return rampLimit * (samples > rampBlock ? samples / rampBlock : 1.0); }
} // namespace HostTicks
