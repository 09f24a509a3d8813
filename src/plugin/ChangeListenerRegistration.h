#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Keeps a listener registered with a change broadcaster, adding and removing it
// only on the message thread, as the broadcaster's listener list requires, and
// never waiting for the message thread: a host may build and destroy a plug-in on
// a thread of its own while its message thread waits for that thread. The
// broadcaster calls a go-between that this object shares with the message thread;
// the go-between keeps the broadcaster until it has left its list there.
//
// Built away from the message thread, the registration is made by a message to
// it (or never, when this object is gone before the message runs). Once this
// object is destroyed the listener is never called again: its destructor waits for
// a call running on another thread, so destroy it holding no lock that the
// listener takes.
class ChangeListenerRegistration
{
public:
    ChangeListenerRegistration (std::shared_ptr<juce::ChangeBroadcaster> broadcaster, juce::ChangeListener& listener);
    ~ChangeListenerRegistration();

private:
    class GoBetween;
    std::shared_ptr<GoBetween> goBetween;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangeListenerRegistration)
};
