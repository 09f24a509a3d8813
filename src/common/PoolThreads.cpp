#include "common/PoolThreads.h"

#include <memory>
#include <vector>

namespace PoolThreads
{
namespace
{
// Where the jobs that end the threads note which thread ran them. Shared with the
// jobs, so a wait that gives up leaves nothing a job still writes to.
struct Ending
{
    juce::CriticalSection lock;
    std::vector<juce::Thread*> threads;
    juce::WaitableEvent noted;
};
} // namespace

bool end (juce::ThreadPool& pool, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    const auto remainingMs = [&]() -> int
    {
        if (timeoutMs < 0)
            return -1;

        return juce::jmax (0, timeoutMs - (int) (juce::Time::getMillisecondCounter() - start));
    };

    const auto ending = std::make_shared<Ending>();
    const auto threadCount = (size_t) pool.getNumThreads();

    // A pool thread looks for its exit signal after each job: a job that raises it on
    // its own thread ends that thread, which then takes no further job. So each of
    // these jobs runs on a different thread, once the jobs before it are done.
    for (size_t i = 0; i < threadCount; ++i)
    {
        pool.addJob ([ending]
                     {
                         auto* thread = juce::Thread::getCurrentThread();
                         thread->signalThreadShouldExit();
                         const juce::ScopedLock lock (ending->lock);
                         ending->threads.push_back (thread);
                         ending->noted.signal();
                     });
    }

    for (;;)
    {
        {
            const juce::ScopedLock lock (ending->lock);

            if (ending->threads.size() == threadCount)
                break;
        }

        const auto left = remainingMs();

        if (left == 0)
            return false;

        ending->noted.wait (left < 0 ? 100 : juce::jmin (left, 100));
    }

    // The threads belong to the pool, which outlives this call.
    for (auto* thread : ending->threads)
        if (! thread->waitForThreadToExit (remainingMs()))
            return false;

    return true;
}
} // namespace PoolThreads
