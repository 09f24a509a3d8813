#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// Keeps a listener registered with a change broadcaster, adding and removing it
// only on the message thread or under the message manager's lock, as the
// broadcaster's listener list requires. A host may build and destroy a plug-in on
// a thread of its own while the message thread runs: built there, the listener is
// added by a message to the message thread (or never, when this object is gone
// before the message runs); destroyed there, it is removed under the lock.
class ChangeListenerRegistration
{
public:
    ChangeListenerRegistration (juce::ChangeBroadcaster& broadcaster, juce::ChangeListener& listener);
    ~ChangeListenerRegistration();

private:
    enum class State
    {
        pending,
        registered,
        cancelled
    };

    juce::ChangeBroadcaster& broadcaster;
    juce::ChangeListener& listener;
    // Shared with the message that registers, which may run after this object is gone.
    std::shared_ptr<std::atomic<State>> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangeListenerRegistration)
};
