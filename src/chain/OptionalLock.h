#pragma once

#include <juce_core/juce_core.h>

// Takes a lock only when asked to, for operations whose callers may already hold it.
struct OptionalLock
{
    OptionalLock (juce::CriticalSection& l, bool take) : lock (l), taken (take)
    {
        if (taken)
            lock.enter();
    }

    ~OptionalLock()
    {
        if (taken)
            lock.exit();
    }

    juce::CriticalSection& lock;
    const bool taken;
};
