#include "link/IpcManager.h"

bool IpcManager::connectToClient (AvailableClient client, std::function<void (ProductType)> onConnected)
{
    return connect (client, onConnected, false);
}

void IpcManager::connectToClientAsync (AvailableClient client, std::function<void (ProductType)> onConnected,
                                       std::function<void (bool)> onFinished)
{
    if (closing)
        return;

    threadPool->addJob ([this, client, onConnected = std::move (onConnected), onFinished = std::move (onFinished)]
    {
        const auto succeeded = connect (client, onConnected, false);

        if (onFinished)
            runCallback ([&] { onFinished (succeeded); });
    });
}

bool IpcManager::connect (const AvailableClient& client, const std::function<void (ProductType)>& onConnected,
                          bool fromDiscoveryJob)
{
    if (clientConnected || closing)
        return false;

    juce::String pipeName;
    {
        const juce::ScopedLock sl (discoveredPipesLock);

        for (const auto& pipe : discoveredPipes)
        {
            if (pipe.clientId == client.clientId)
            {
                pipeName = pipe.pipeName;
                break;
            }
        }
    }

    if (pipeName.isEmpty())
        return false;

    if (! fromDiscoveryJob && discovering)
    {
        stopDiscovery = true;
        discoverySleepEvent.signal();
    }

    const juce::ScopedLock sl (discoveryLock);

    if (clientConnected || closing)
        return false;

    acknowledgementEvent.reset();
    acknowledgementHeld = false;
    disconnect (-1, true);

    // From here on the connection is this side's own: its envelopes are never
    // taken as a peer connecting to us.
    expectedProductType = (int) client.productType;
    {
        const juce::ScopedLock hl (handshakeLock);
        peerEndedHandshake = false;
        awaitingAcknowledgement = true;
    }

    if (! connectToPipe (getPipeFolder().getChildFile (pipeName)))
    {
        awaitingAcknowledgement = false;

        DiscoveryCallback callback;
        {
            const juce::ScopedLock cl (callbackLock);
            callback = discoveryCallback;
        }

        if (callback)
            startDiscoveringClients (callback, -1);

        return false;
    }

    clientId = client.displayId;
    sendEnvelope (IpcMessage::connectRequest, 0, 0);

    const auto acknowledged = acknowledgementEvent.wait (getTimings().acknowledgementTimeoutMs);

    if (! acknowledged || closing || ! isConnected())
    {
        awaitingAcknowledgement = false;
        disconnect (-1, true);
        return false;
    }

    addPipeToLockFile (pipeName);
    bool made = false;
    {
        // Made unless the peer ended it already; a disconnect from now on ends it.
        const juce::ScopedLock hl (handshakeLock);

        if (! peerEndedHandshake)
        {
            {
                const juce::ScopedLock stl (stateLock);
                connectedPipeName = pipeName;
            }
            ++connectionGeneration;
            linkedConnectionNumber = getConnectionNumber();
            clientConnected = true;
            made = true;
        }

        awaitingAcknowledgement = false;
    }

    if (! made)
    {
        removePipeFromLockFile (pipeName);
        disconnect (-1, true);
        return false;
    }

    if (onConnected)
        runCallback ([&] { onConnected (client.productType); });

    startHeartbeatSending();

    // The watchdog of this side's own connection watches it whatever the own
    // product type: hosts often restore a linked state, which connects, before
    // they prepare the plug-in, which sets that type.
    startHeartbeatListener (true);
    return true;
}

void IpcManager::closeConnection()
{
    if (! isConnected() || ! clientConnected)
        return;

    endClientConnection (true, true, false);
}

//==============================================================================
void IpcManager::startHeartbeatSending()
{
    if (closing || heartbeatSending.exchange (true))
        return;

    // Heartbeats belong to an established link: a sender left from an earlier
    // link must not write into the handshake of the next one (a write to a peer
    // that has just gone would end the new connection before it is made).
    const auto linked = [this] { return isConnected() && (clientConnected || serverConnected); };

    threadPool->addJob ([this, linked]
    {
        for (;;)
        {
            while (! heartbeatSenderStopEvent.wait (getTimings().heartbeatIntervalMs) && linked())
                sendEnvelope (IpcMessage::heartbeat, 0, 0);

            heartbeatSending = false;

            // A link made while this job was on its way out keeps it.
            if (closing || ! linked() || heartbeatSending.exchange (true))
                return;
        }
    });
}

void IpcManager::startHeartbeatListener (bool watchingClient)
{
    if (closing)
        return;

    const int generation = connectionGeneration;

    threadPool->addJob ([this, generation, watchingClient]
    {
        for (;;)
        {
            if (! (watchingClient ? clientConnected : serverConnected) || closing || connectionGeneration != generation)
                return;

            if (heartbeatEvent.wait (getTimings().watchdogTimeoutMs))
            {
                if (closing || ! isConnected())
                    return;

                continue;
            }

            if (closing || connectionGeneration != generation)
                return;

            if (watchingClient)
            {
                endClientConnection (true, false, false);
            }
            else if (serverConnected.exchange (false))
            {
                if (ownPipeName.isNotEmpty())
                    removePipeFromLockFile (ownPipeName);

                reportConnectionLost();
            }

            return;
        }
    });
}

void IpcManager::queueListenerDelay()
{
    if (closing)
        return;

    threadPool->addJob ([this]
    {
        if (! listenerDelayStopEvent.wait (getTimings().listenerDelayMs) && ! closing)
            startHeartbeatListener (false);
    });
}

//==============================================================================
