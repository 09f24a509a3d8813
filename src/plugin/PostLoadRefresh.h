#pragma once

#include "common/MessageThreadTimer.h"

#include <atomic>
#include <functional>

// After a load, hosts are told a few times, a second apart, that the assignable
// parameters' names changed, since some re-read them only later. Each pass runs
// on the message thread: hosts tear down their side of the plug-in there, and a
// notice sent from another thread could reach a host object while it is being
// destroyed.
class PostLoadRefresh
{
public:
    static constexpr int numPasses = 5;
    static constexpr int passIntervalMs = 1000;

    explicit PostLoadRefresh (std::function<void (int pass)> passToRun) : runPass (std::move (passToRun)) {}

    // Starts again from the first pass, which runs as soon as the message thread
    // is free. Callable from any thread.
    void start()
    {
        nextPass = 0;
        timer.startTimer (1);
    }

    // The passes end for good: none runs once this returns.
    void stop() { timer.end(); }

    // Whether the passes of the last start have all run.
    bool finished() const noexcept { return nextPass.load() >= numPasses; }

private:
    void timerCallback()
    {
        const auto pass = nextPass++;

        if (pass >= numPasses - 1)
            timer.stopTimer();
        else if (pass == 0)
            timer.startTimer (passIntervalMs);

        if (pass < numPasses)
            runPass (pass);
    }

    std::function<void (int pass)> runPass;
    std::atomic<int> nextPass { 0 };
    MessageThreadTimer timer { [this] { timerCallback(); } };
};
