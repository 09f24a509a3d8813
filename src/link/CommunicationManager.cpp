/*
 * Turns plain values into messages for a linked sibling and hands the sibling's replies to
 * callbacks. Short fixed messages are filled in as a VireonMessage and go through send, while
 * instructions, pitch sets and MIDI are written from the caller's data directly into the space
 * ipcManager gives. Replies come back through handleIncomingMessage, which acts on them only in
 * connectingRole. The callbacks and the discovered list are shared between threads, each under its
 * own lock, and neither lock is held while a callback runs.
 */
#include "link/CommunicationManager.h"

#include <algorithm>

CommunicationManager::CommunicationManager()
{
    // The handler captures this, so it may only run while the manager exists; the destructor's
    // shutdown depends on that.
    ipcManager.setMessageCallback ([this] (const VireonMessage& message) { handleIncomingMessage (message); });
}

CommunicationManager::~CommunicationManager()
{
    // No message may reach the dispatch once the members below start to go.
    ipcManager.shutdown();
}

//==============================================================================
void CommunicationManager::send (const VireonMessage& message)
{
    // Encoded in place in the send queue's storage, which is reserved up front.
    ipcManager.sendMessageExternal (message.getEncodedSize(), [&message] (char* dest) { message.writeTo (dest); });
}

void CommunicationManager::sendInstruction (ModulatorAddress address, int addressIndex, int sequencerType,
                                            const ModulatorProgression& progression, const juce::MemoryBlock& moduleData)
{
    // The size comes from the same data the writer then gets, so the two VireonMessage functions
    // must agree to the byte: too small a size would let the writer run past the space asked for.
    ipcManager.sendMessageExternal (VireonMessage::getInstructionPayloadSize (moduleData.getSize()), [&] (char* dest)
    {
        VireonMessage::writeInstructionPayload (dest, address, addressIndex, sequencerType, progression,
                                                moduleData.getData(), moduleData.getSize());
    });
}

void CommunicationManager::getCurrentState()
{
    VireonMessage message;
    message.kind = VireonMessage::kindStateRequest;
    send (message);
}

void CommunicationManager::sendLooperDirections (const std::array<int, VireonMessage::numLoopers>& directions)
{
    VireonMessage message;
    message.kind = VireonMessage::kindLooperDirections;
    message.reverseSettings = directions;
    send (message);
}

void CommunicationManager::sendSlideSetting (bool enabled, double seconds)
{
    VireonMessage message;
    message.kind = VireonMessage::kindGlide;
    message.slideEnabled = enabled;
    message.slideSeconds = seconds;
    send (message);
}

void CommunicationManager::sendQuantizationSetting (bool enabled, const juce::Array<int>& pitchClasses)
{
    const auto count = pitchClasses.size();

    // Only an enabled empty set stops here. A disabled one goes on with a count of 0, so that
    // switching quantization off still reaches the sibling.
    if (enabled && count == 0)
        return;

    // Sorted in a copy of the caller's set; a scale's set fits on the stack.
    std::array<int, 128> local;
    juce::HeapBlock<int> large;
    auto* sorted = local.data();

    // 128 entries still fit in local; 129 take the heap block, which is freed on return.
    if ((size_t) count > local.size())
    {
        large.malloc ((size_t) count);
        sorted = large.get();
    }

    std::copy (pitchClasses.begin(), pitchClasses.end(), sorted);
    // Duplicates stay, as the count was fixed before: 7, 0, 7 travels as 0, 7, 7 with a count of
    // 3.
    std::sort (sorted, sorted + count);

    ipcManager.sendMessageExternal (VireonMessage::getQuantizationPayloadSize (count), [&] (char* dest)
    { VireonMessage::writeQuantizationPayload (dest, enabled, sorted, count); });
}

void CommunicationManager::sendPlaybackState (VireonMessage::PlaybackMessage::PlaybackStatus status)
{
    VireonMessage message;
    message.kind = VireonMessage::kindPlaybackStatus;
    message.playbackStatus = status;
    send (message);
}

void CommunicationManager::sendPlaybackSyncingState (VireonMessage::PlaybackSyncMessage::PlaybackSyncType type)
{
    VireonMessage message;
    message.kind = VireonMessage::kindTransportSyncing;
    message.playbackSyncType = type;
    send (message);
}

void CommunicationManager::sendMidiBuffer (const juce::MidiBuffer& buffer)
{
    ipcManager.sendMessageExternal (VireonMessage::getRawMidiPayloadSize (buffer),
                                    [&buffer] (char* dest) { VireonMessage::writeRawMidiPayload (buffer, dest); });
}

void CommunicationManager::requestClientSettings (ClientSettingsCallback onSettings)
{
    // Installed before the request goes out, so that even an immediate reply finds its receiver. A
    // second request made before the first reply replaces the first receiver, which is then never
    // called.
    setClientSettingsCallback (std::move (onSettings));

    VireonMessage message;
    message.kind = VireonMessage::kindSettingsRequest;
    send (message);
}

void CommunicationManager::sendPresetLoad (const juce::String& presetName, const juce::String& clientSettings)
{
    VireonMessage message;
    message.kind = VireonMessage::kindPresetLoad;
    message.presetName = presetName;
    message.presetClientData = clientSettings;
    send (message);
}

//==============================================================================
bool CommunicationManager::isConnected() const
{
    // A link this side made counts before the processor has taken its role: hosts
    // often restore a linked state, which reconnects, before they prepare.
    if (role == connectingRole)
        return ipcManager.clientConnected.load();

    // In any other role a link made from either side counts; in connectingRole one the sibling
    // made does not.
    return ipcManager.clientConnected.load() || ipcManager.serverConnected.load();
}

void CommunicationManager::startDiscoveringClients (int clientId)
{
    clearDiscoveredClients();
    ipcManager.startDiscoveringClients ([this] (juce::Array<AvailableClient> clients) { setDiscoveredClients (clients); },
                                        clientId);
}

void CommunicationManager::setDiscoveredClients (const juce::Array<AvailableClient>& clients)
{
    // Held over both passes, so that no reader sees the list half merged. With A and B listed and
    // a result of B and C, the first pass gives A, B, C and the second removes A. An empty result
    // empties the list.
    const juce::ScopedLock sl (discoveredClientsLock);

    // An entry keeps the flags it was first listed with until a result lacks it.
    for (const auto& client : clients)
        if (! discoveredClients.contains (client))
            discoveredClients.add (client);

    // Runs from the end, so that a removal shifts only entries already checked.
    for (int i = discoveredClients.size(); --i >= 0;)
        if (! clients.contains (discoveredClients.getReference (i)))
            discoveredClients.remove (i);
}

juce::Array<AvailableClient> CommunicationManager::getDiscoveredClients() const
{
    const juce::ScopedLock sl (discoveredClientsLock);
    // The copy is made before the lock is released, so the caller can walk it while discovery
    // changes the list.
    return discoveredClients;
}

void CommunicationManager::clearDiscoveredClients()
{
    const juce::ScopedLock sl (discoveredClientsLock);
    discoveredClients.clear();
}

void CommunicationManager::connectToClient (const AvailableClient& client, std::function<void (ProductType)> onConnected,
                                            std::function<void (bool)> onFinished)
{
    ipcManager.connectToClientAsync (client, std::move (onConnected), std::move (onFinished));
}

void CommunicationManager::disconnect()
{
    if (isConnected())
        ipcManager.closeConnection();

    // The list goes even when there was no link to close.
    clearDiscoveredClients();
}

//==============================================================================
void CommunicationManager::setStateResponseCallback (StateResponseCallback callback)
{
    const juce::ScopedLock sl (callbackLock);
    stateResponseCallback = std::move (callback);
}

void CommunicationManager::setClientSettingsCallback (ClientSettingsCallback callback)
{
    // An empty callback withdraws a receiver still waiting for its reply.
    const juce::ScopedLock sl (callbackLock);
    clientSettingsCallback = std::move (callback);
}

void CommunicationManager::setOnConnectionLost (std::function<void()> callback)
{
    ipcManager.setOnConnectionLost (std::move (callback));
}

void CommunicationManager::handleIncomingMessage (const VireonMessage& message)
{
    // A message dropped here leaves a waiting settings receiver installed for a later reply.
    if (role != connectingRole)
        return;

    if (message.kind == VireonMessage::kindStateResponse)
    {
        StateResponseCallback callback;
        {
            const juce::ScopedLock sl (callbackLock);
            // Copied, so that it stays for the next reply and the call below runs without the
            // lock. A callback replaced meanwhile still finishes this call from the copy.
            callback = stateResponseCallback;
        }

        if (callback)
            callback (message.stateResponse);
    }
    else if (message.kind == VireonMessage::kindSettings)
    {
        ClientSettingsCallback callback;
        {
            const juce::ScopedLock sl (callbackLock);
            // Swapped with an empty function, so that one reply uses the receiver up and a second
            // finds none. As this comes before the call, a receiver that requests the settings
            // again keeps its new callback.
            std::swap (callback, clientSettingsCallback);
        }

        if (callback)
            callback (message.clientSettings);
    }
}
