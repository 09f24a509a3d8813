#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// A timer whose callback runs on the message thread, for an object that a host may
// destroy on a thread of its own while the message thread runs. The framework's
// timer lives apart from its owner and is let go on the message thread, so a
// callback the framework is about to make never finds it gone; the owner's callback
// never runs once end() has returned, and end() waits only for a callback already
// running, never for the message thread itself. The owner calls end() before it
// takes apart anything the callback uses; destruction ends it too.
class MessageThreadTimer
{
public:
    explicit MessageThreadTimer (std::function<void()> callback);
    ~MessageThreadTimer();

    // As the framework's timer: callable from any thread.
    void startTimer (int intervalMs);
    void stopTimer();

    // Takes the callback back for good: it never runs once this returns (a timer
    // started after it runs to no effect). Call it holding no lock that the
    // callback takes.
    void end();

private:
    class Core;
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTimer)
};
