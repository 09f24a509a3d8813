#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Lets go of an object that the message thread may still reach (a timer or an
// asynchronous update that the framework is about to call): at once on the message
// thread, otherwise from a message posted there, which runs only after whatever the
// message thread is doing now. Never waits for the message thread. Without a message
// manager, or once it takes no more messages, the object goes at once: nothing runs
// there any more.
template <typename Object>
void releaseOnMessageThread (std::shared_ptr<Object> object)
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (object == nullptr || messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    juce::MessageManager::callAsync ([held = std::move (object)] {});
}
