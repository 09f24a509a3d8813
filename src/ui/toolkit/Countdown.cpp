/*
 * Keeps one end time on the editor's clock and derives every answer from its distance to now,
 * through millisecondsLeft, so nothing has to be counted down per tick.
 */
#include "ui/toolkit/Countdown.h"

#include "ui/toolkit/EditorClock.h"

#include <algorithm>

namespace
{
// A tick due at the very end counts as after it, whatever the rounding of the sums of
// the clock's steps.
constexpr double toleranceMs = 0.001;
} // namespace

Countdown::Countdown (double seconds) noexcept : lengthMs (std::max (0.0, seconds) * 1000.0) {}

void Countdown::start() noexcept
{
    endMs = EditorClock::now() + lengthMs;
    started = true;
}

void Countdown::restart() noexcept
{
    const auto now = EditorClock::now();

    // With a length of 500 that ended at 1000, a restart at 1030 ends at 1500, but one at 1500
    // ends at 2000.
    if (! started || endMs + lengthMs <= now + toleranceMs)
        endMs = now + lengthMs;
    else
        endMs += lengthMs;

    started = true;
}

void Countdown::stop() noexcept
{
    started = false;
}

double Countdown::millisecondsLeft() const noexcept
{
    if (! started)
        return 0.0;

    const auto left = endMs - EditorClock::now();
    return left > toleranceMs ? left : 0.0;
}

bool Countdown::isRunning() const noexcept
{
    return millisecondsLeft() > 0.0;
}

bool Countdown::hasRunOut() const noexcept
{
    return started && millisecondsLeft() <= 0.0;
}

double Countdown::secondsLeft() const noexcept
{
    return millisecondsLeft() / 1000.0;
}

float Countdown::fractionLeft() const noexcept
{
    // A restart while still running can leave more than one length, hence the cap at 1; a zero
    // length must not divide.
    return lengthMs > 0.0 ? (float) std::min (1.0, millisecondsLeft() / lengthMs) : 0.0f;
}
