#include "common/MessageThreadTimer.h"

#include "common/CallbackGate.h"
#include "common/MessageThreadRelease.h"

class MessageThreadTimer::Core : public juce::Timer,
                                 public std::enable_shared_from_this<Core>
{
public:
    explicit Core (std::function<void()> callbackToRun) : callback (std::move (callbackToRun)) {}
    ~Core() override { stopTimer(); }

    void timerCallback() override
    {
        // An owner that ends its timer from inside the callback may let go of the
        // last other reference; this one keeps the core until the callback is over.
        const auto self = weak_from_this().lock();
        gate.run (callback);
    }

    CallbackGate gate;

private:
    const std::function<void()> callback;
};

MessageThreadTimer::MessageThreadTimer (std::function<void()> callback)
    : core (std::make_shared<Core> (std::move (callback)))
{
}

MessageThreadTimer::~MessageThreadTimer()
{
    end();
    releaseOnMessageThread (std::move (core));
}

void MessageThreadTimer::startTimer (int intervalMs)
{
    core->startTimer (intervalMs);
}

void MessageThreadTimer::stopTimer()
{
    core->stopTimer();
}

void MessageThreadTimer::end()
{
    core->gate.close();
    core->stopTimer();
}
