#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// After a load, hosts are told a few times, a second apart, that the assignable
// parameters' names changed, since some re-read them only later. Each pass runs
// on the message thread: hosts tear down their side of the plug-in there, and a
// notice sent from another thread could reach a host object while it is being
// destroyed.
class PostLoadRefresh : private juce::Timer
{
public:
    static constexpr int numPasses = 5;
    static constexpr int passIntervalMs = 1000;

    explicit PostLoadRefresh (std::function<void (int pass)> passToRun) : runPass (std::move (passToRun)) {}
    ~PostLoadRefresh() override { stop(); }

    // Starts again from the first pass, which runs as soon as the message thread
    // is free. Callable from any thread.
    void start()
    {
        nextPass = 0;
        startTimer (1);
    }

    void stop() { stopTimer(); }

private:
    void timerCallback() override
    {
        const auto pass = nextPass++;

        if (pass >= numPasses - 1)
            stopTimer();
        else if (pass == 0)
            startTimer (passIntervalMs);

        if (pass < numPasses)
            runPass (pass);
    }

    std::function<void (int pass)> runPass;
    std::atomic<int> nextPass { 0 };
};
