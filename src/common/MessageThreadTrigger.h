#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// An asynchronous update on the message thread (the framework's AsyncUpdater: any
// number of triggers before it runs give one call), for an object that a host may
// destroy on a thread of its own while the message thread runs. As with
// MessageThreadTimer, the framework's part is let go on the message thread and the
// callback never runs once end() has returned.
class MessageThreadTrigger
{
public:
    explicit MessageThreadTrigger (std::function<void()> callback);
    ~MessageThreadTrigger();

    // As the framework's triggerAsyncUpdate: callable from any thread.
    void trigger();

    // Takes the callback back for good: it never runs once this returns. Call it
    // holding no lock that the callback takes.
    void end();

private:
    class Core;
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTrigger)
};
