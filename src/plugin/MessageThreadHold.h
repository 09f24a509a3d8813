#pragma once

#include <juce_events/juce_events.h>

#include <optional>

// Holds the message thread between two of its messages while an object whose
// timers and listeners run there is destroyed on another thread, as some hosts
// destroy a plug-in: a timer callback already running when the destruction began
// would go on reading members as they go. Listed as the object's first base, the
// hold is let go only once the rest of the object is gone. On the message thread,
// or without a message manager, it holds nothing.
class MessageThreadHold
{
protected:
    MessageThreadHold() = default;
    ~MessageThreadHold() = default;

    // Called first in the destructor of the class listing this base.
    void holdMessageThread();

private:
    std::optional<juce::MessageManagerLock> hold;
};
