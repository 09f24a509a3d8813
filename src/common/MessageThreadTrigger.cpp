/*
 * Core is the framework's updater, owned apart from the trigger so that it can outlive it until
 * the message thread is done with it.
 */
#include "common/MessageThreadTrigger.h"

#include "common/CallbackGate.h"
#include "common/MessageThreadRelease.h"

class MessageThreadTrigger::Core : public juce::AsyncUpdater,
                                   public std::enable_shared_from_this<Core>
{
public:
    explicit Core (std::function<void()> callbackToRun) : callback (std::move (callbackToRun)) {}
    ~Core() override { cancelPendingUpdate(); }

    void handleAsyncUpdate() override
    {
        // Holds the core, and with it the gate being run, if the callback destroys the trigger.
        const auto self = weak_from_this().lock();
        gate.run (callback);
    }

    CallbackGate gate;

private:
    const std::function<void()> callback;
};

MessageThreadTrigger::MessageThreadTrigger (std::function<void()> callback)
    : core (std::make_shared<Core> (std::move (callback)))
{
}

MessageThreadTrigger::~MessageThreadTrigger()
{
    end();
    releaseOnMessageThread (std::move (core));
}

void MessageThreadTrigger::trigger()
{
    core->triggerAsyncUpdate();
}

void MessageThreadTrigger::end()
{
    // The gate closes first: cancelling cannot recall an update already being delivered.
    core->gate.close();
    core->cancelPendingUpdate();
}
