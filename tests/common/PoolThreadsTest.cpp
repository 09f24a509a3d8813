/*
 * Checks that ending a pool waits for its threads and running jobs, and reports false when its
 * bound passes first. The tests get hold of the pool's threads from inside jobs, since a job can
 * ask which thread it is on, and question those threads after the call. Events keep the jobs at
 * known points, so the outcomes do not hang on timing.
 */
#include "common/PoolThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The pool's threads: one job per thread, each holding its thread until all have
// started, so that no thread takes two.
std::vector<juce::Thread*> everyThreadOf (juce::ThreadPool& pool)
{
    struct Started
    {
        juce::CriticalSection lock;
        std::vector<juce::Thread*> threads;
        // Manual reset, so one signal lets every waiting job and the caller through; an automatic
        // one would free a single waiter.
        juce::WaitableEvent all { true };
    };

    const auto count = (size_t) pool.getNumThreads();
    // Each job shares ownership, because jobs may still be leaving their wait after this function
    // has returned.
    const auto started = std::make_shared<Started>();

    for (size_t i = 0; i < count; ++i)
    {
        pool.addJob ([started, count]
                     {
                         {
                             const juce::ScopedLock sl (started->lock);
                             started->threads.push_back (juce::Thread::getCurrentThread());

                             if (started->threads.size() == count)
                                 started->all.signal();
                         }

                         // The wait is outside the lock's scope; holding the lock here would keep
                         // the other jobs from registering, and the count would never be reached.
                         started->all.wait (30000);
                     });
    }

    EXPECT_TRUE (started->all.wait (30000));
    const juce::ScopedLock sl (started->lock);
    return started->threads;
}
} // namespace

TEST (PoolThreadsTest, EveryThreadHasStoppedWhenItReturns)
{
    for (const auto threadCount : { 1, 3 })
    {
        SCOPED_TRACE (threadCount);
        juce::ThreadPool pool (threadCount);
        const auto threads = everyThreadOf (pool);
        ASSERT_EQ (threads.size(), (size_t) threadCount);
        EXPECT_TRUE (PoolThreads::end (pool, -1));

        for (auto* thread : threads)
            EXPECT_FALSE (thread->isThreadRunning());
    }
}

TEST (PoolThreadsTest, AJobStillRunningIsWaitedFor)
{
    juce::ThreadPool pool (1);
    juce::WaitableEvent release;
    std::atomic<bool> finished { false };

    pool.addJob ([&]
                 {
                     release.wait (30000);
                     finished = true;
                 });

    // The release comes from another thread because the call below blocks this one. A signal sent
    // before the job waits is kept, so either order works.
    std::thread releaser ([&] { release.signal(); });
    EXPECT_TRUE (PoolThreads::end (pool, -1));
    EXPECT_TRUE (finished.load());
    releaser.join();
}

TEST (PoolThreadsTest, GivesUpAtItsBoundAndTheThreadStillEndsAfterTheJob)
{
    juce::ThreadPool pool (1);
    juce::WaitableEvent started, release;
    std::atomic<juce::Thread*> thread { nullptr };

    pool.addJob ([&]
                 {
                     thread = juce::Thread::getCurrentThread();
                     started.signal();
                     release.wait (30000);
                 });

    // Once this returns, the thread pointer is set and the job is running, not merely queued.
    ASSERT_TRUE (started.wait (30000));
    EXPECT_FALSE (PoolThreads::end (pool, 20));

    release.signal();
    EXPECT_TRUE (thread.load()->waitForThreadToExit (30000));
}
