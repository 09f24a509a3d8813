#pragma once

#include <juce_core/juce_core.h>

// Lets an object that may be destroyed on any thread take back a callback it gave
// the message thread. The callback runs through the gate, holding it, and once the
// gate is closed it never runs again. Closing waits for a callback running on
// another thread to return, so the closing thread must hold no lock that the
// callback takes; closed from inside the callback, on its own thread, it returns at
// once and the callback ends as it was.
class CallbackGate
{
public:
    template <typename Callback>
    void run (Callback&& callback)
    {
        const juce::ScopedLock lock (gateLock);

        if (open)
            callback();
    }

    void close()
    {
        const juce::ScopedLock lock (gateLock);
        open = false;
    }

private:
    juce::CriticalSection gateLock;
    bool open = true;
};
