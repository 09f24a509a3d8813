#include "link/IpcManager.h"

#include <climits>

namespace
{
juce::int64 ageOf (juce::int64 now, juce::int64 timestamp)
{
    juce::int64 age = 0;
    return __builtin_sub_overflow (now, timestamp, &age) ? (timestamp < 0 ? LLONG_MAX : LLONG_MIN) : age;
}
} // namespace

void IpcManager::startDiscoveringClients (DiscoveryCallback callback, int requestedClientId)
{
    if (closing || (discovering && requestedClientId == -1))
        return;

    {
        const juce::ScopedLock sl (callbackLock);
        discoveryCallback = callback;
    }

    // A new request supersedes a running job and any earlier request to stop.
    const auto token = ++discoveryToken;
    stopDiscovery = false;
    discoverySleepEvent.signal();

    threadPool->addJob ([this, callback = std::move (callback), requestedClientId, token]
    {
        runDiscoveryJob (callback, requestedClientId, token);
    });
}

void IpcManager::stopDiscovering()
{
    if (discovering)
    {
        stopDiscovery = true;
        discoverySleepEvent.signal();
    }
}

void IpcManager::runDiscoveryJob (const DiscoveryCallback& callback, int requestedClientId, int token)
{
    const juce::ScopedLock sl (discoveryLock);

    if (token != discoveryToken || closing)
        return;

    discoverySleepEvent.reset();
    discovering = true;
    {
        const juce::ScopedLock pl (discoveredPipesLock);
        discoveredPipes.clear();
    }

    const auto keepGoing = [this, token] { return token == discoveryToken && ! stopDiscovery && ! clientConnected && ! closing; };

    while (keepGoing())
    {
        const auto clients = runDiscoveryPass (requestedClientId);

        if (clients.has_value() && callback)
            runCallback ([&] { callback (*clients); });

        if (! keepGoing())
            break;

        discoverySleepEvent.wait (getTimings().discoveryIntervalMs);
    }

    // Siblings' lines written into registries that the last passes replaced would
    // wait for the next job otherwise.
    {
        const juce::ScopedLock ml (passMemoryLock);
        replacedRegistries.passOn (true);
    }

    discovering = false;
}

std::optional<juce::Array<AvailableClient>> IpcManager::runDiscoveryPass (int& requestedClientId)
{
    // One pass at a time: each compares what it reads with what the one before read.
    const juce::ScopedLock dl (discoveryLock);

    auto pipes = getAvailableNamedPipes();
    const auto locked = getLockedPipes (pipes);
    const auto entries = getPipeEntries (pipes);
    const auto currentTime = now();
    const auto staleAge = getTimings().staleEntryAgeMs;
    juce::StringArray freshNow, freshBefore;
    {
        const juce::ScopedLock ml (passMemoryLock);
        freshBefore = freshInPreviousPass;
    }

    // A pass that a stop cuts short has judged only some of the pipes: it changes
    // neither the list nor what the next pass compares with, and reports nothing.
    const auto cutShort = [this] { return stopDiscovery || closing; };

    for (int i = pipes.size(); --i >= 0;)
    {
        if (cutShort())
            return std::nullopt;

        const auto name = pipes[i];
        bool fresh = false, unknown = false;

        for (const auto& entry : entries)
        {
            if (entry.pipeName != name)
                continue;

            if (entry.unreadable)
                unknown = true;
            else if (ageOf (currentTime, entry.timestamp) < staleAge)
                fresh = true;
        }

        if (fresh)
            freshNow.add (name);

        if (! fresh)
        {
            pipes.remove (i);

            // Siblings write the registry without the lock, so a read can miss a
            // live sibling's line or catch it cut short. The files go only on what
            // could be read, and not when the line was fresh at the previous pass
            // or the files were written since an entry would have gone stale.
            if (! unknown && ! freshBefore.contains (name) && ageOf (currentTime, pipeFilesWritten (name)) >= staleAge)
                deletePipeFile (name);
        }
        else if (locked.contains (name))
        {
            pipes.remove (i);
        }
    }

    {
        const juce::ScopedLock ml (passMemoryLock);
        freshInPreviousPass = freshNow;
    }

    juce::StringArray superseded;
    {
        const juce::ScopedLock sl (discoveredPipesLock);

        for (int i = discoveredPipes.size(); --i >= 0;)
            if (! pipes.contains (discoveredPipes.getReference (i).pipeName))
                discoveredPipes.remove (i);

        for (const auto& name : pipes)
        {
            const auto parsed = DiscoveredClientPipe::parse (name);

            if (! parsed.has_value())
                continue;

            DiscoveredClientPipe* sameClient = nullptr;

            for (auto& record : discoveredPipes)
            {
                if (record.clientId == parsed->clientId)
                {
                    sameClient = &record;
                    break;
                }
            }

            if (sameClient == nullptr)
            {
                discoveredPipes.add (*parsed);
            }
            else if (! (*sameClient == *parsed))
            {
                // Two pipes of one client: the newer one stays.
                if (parsed->timestamp > sameClient->timestamp)
                {
                    superseded.add (sameClient->pipeName);
                    *sameClient = *parsed;
                }
                else
                {
                    superseded.add (parsed->pipeName);
                }
            }
        }
    }

    for (const auto& name : superseded)
        deletePipeFile (name);

    juce::Array<AvailableClient> clients;

    for (const auto& record : getDiscoveredPipes())
    {
        if (cutShort())
            return std::nullopt;

        AvailableClient client;

        if (record.productIndex == 1)
            client.productType = productSaltmere;
        else if (record.productIndex == 2)
            client.productType = productKelpfold;
        else
            continue;

        client.clientId = record.clientId;
        client.displayId = record.clientId;
        client.clientOutdated = record.protocolVersion < currentProtocolVersion;
        client.hostOutdated = record.protocolVersion > currentProtocolVersion;

        if (requestedClientId >= 0 && requestedClientId == record.clientId)
        {
            if (connect (client, {}, true))
            {
                stopDiscovery = true;
                break;
            }

            requestedClientId = -1;
        }

        clients.add (client);
    }

    return clients;
}

juce::Array<IpcManager::DiscoveredClientPipe> IpcManager::getDiscoveredPipes() const
{
    const juce::ScopedLock sl (discoveredPipesLock);
    return discoveredPipes;
}

//==============================================================================
