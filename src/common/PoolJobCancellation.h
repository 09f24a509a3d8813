#pragma once

#include <juce_core/juce_core.h>

// Cancels a web stream's connect or read when the thread pool job running it is told
// to exit, as a processor being destroyed tells its jobs: a slow server would
// otherwise hold the job, and the destructor waiting for it, for as long as it keeps
// sending. On a thread that runs no pool job it does nothing.
class PoolJobCancellation : private juce::Thread::Listener
{
public:
    explicit PoolJobCancellation (juce::WebInputStream& stream);
    ~PoolJobCancellation() override;

    // Whether the job was told to exit: what the stream delivered since is incomplete.
    bool jobShouldExit() const;

private:
    void exitSignalSent() override;

    juce::WebInputStream& stream;
    juce::ThreadPoolJob* const job;

    JUCE_DECLARE_NON_COPYABLE (PoolJobCancellation)
};
