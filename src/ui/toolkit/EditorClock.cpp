/*
 * Holds the one installed clock in a function-local static, built at first use, so now() and get()
 * find a clock however early they are called.
 */
#include "ui/toolkit/EditorClock.h"

#include <juce_core/juce_core.h>

namespace
{
class FrameworkClock : public EditorClock
{
public:
    double getMilliseconds() const override { return juce::Time::getMillisecondCounterHiRes(); }
};

std::shared_ptr<EditorClock>& installedClock()
{
    static std::shared_ptr<EditorClock> clock = std::make_shared<FrameworkClock>();
    return clock;
}
} // namespace

double EditorClock::now()
{
    return get().getMilliseconds();
}

EditorClock& EditorClock::get()
{
    return *installedClock();
}

std::shared_ptr<EditorClock> EditorClock::install (std::shared_ptr<EditorClock> clock)
{
    // Moved out before the slot is refilled, so the caller owns the old clock and can install it
    // again.
    auto before = std::move (installedClock());
    installedClock() = clock != nullptr ? std::move (clock) : std::make_shared<FrameworkClock>();
    return before;
}
