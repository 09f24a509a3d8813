#include "common/PoolJobCancellation.h"

PoolJobCancellation::PoolJobCancellation (juce::WebInputStream& s)
    : stream (s), job (juce::ThreadPoolJob::getCurrentThreadPoolJob())
{
    if (job == nullptr)
        return;

    job->addListener (this);

    // Told before it listened.
    if (job->shouldExit())
        stream.cancel();
}

PoolJobCancellation::~PoolJobCancellation()
{
    // The job calls its listeners under the lock that removing one takes: once
    // removed, no call into this object, or the stream, is still running.
    if (job != nullptr)
        job->removeListener (this);
}

bool PoolJobCancellation::jobShouldExit() const
{
    return job != nullptr && job->shouldExit();
}

void PoolJobCancellation::exitSignalSent()
{
    // Called on the thread that tells the job; the stream's cancel may be called from
    // any thread, and ends a blocking connect or read.
    stream.cancel();
}
