/*
 * Takes the message manager lock for the calling thread unless it needs none.
 */
#include "plugin/MessageThreadHold.h"

void MessageThreadHold::holdMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
        return;

    // Blocks until the message thread finishes its current message.
    hold.emplace();
}
