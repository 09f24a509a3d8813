#pragma once

#include <juce_core/juce_core.h>

// Ends a thread pool's threads before the pool is destroyed. The framework's pool
// gives each thread half a second to stop once told and then kills it, which can
// leave a lock held: on a loaded machine an idle thread that was woken did not get to
// run in that time. Here every thread is waited for until it has stopped.
namespace PoolThreads
{
// Waits for the jobs the pool runs, then has each thread end itself and waits for
// it, at most timeoutMs in all (-1 waits as long as that takes). Returns true when
// every thread has stopped; the pool then takes no more jobs.
bool end (juce::ThreadPool&, int timeoutMs);
} // namespace PoolThreads
