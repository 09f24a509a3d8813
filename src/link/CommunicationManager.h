#pragma once

#include "link/AvailableClient.h"
#include "link/IpcManager.h"
#include "link/VireonMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>

// The link's face to the rest of the plug-in: one sender per message kind, the
// routing of a sibling's replies to the processor's callbacks, and the list of
// siblings that discovery found.
//
// Senders take plain values and never wait: a message sent while the link is
// down is dropped, so callers test isConnected first. They may be called from the
// audio thread: each encodes straight into the send queue's reserved storage,
// without allocating.
class CommunicationManager
{
public:
    using StateResponseCallback = std::function<void (const VireonMessage::StateResponseMessage&)>;
    using ClientSettingsCallback = std::function<void (const juce::String&)>;

    static constexpr int connectingRole = 1;

    CommunicationManager();
    ~CommunicationManager();

    //==============================================================================
    void sendInstruction (ModulatorAddress address, int addressIndex, int sequencerType,
                          const ModulatorProgression& progression, const juce::MemoryBlock& moduleData);

    // The state request; the reply reaches the state-response callback.
    void getCurrentState();

    // The first seven directions; missing ones travel as 0 ("Auto").
    template <typename Setting>
    void sendReverseSettings (const juce::Array<Setting>& settings)
    {
        std::array<int, VireonMessage::numLoopers> directions {};

        for (int i = 0; i < juce::jmin (settings.size(), VireonMessage::numLoopers); ++i)
            directions[(size_t) i] = (int) settings.getUnchecked (i);

        sendLooperDirections (directions);
    }

    void sendLooperDirections (const std::array<int, VireonMessage::numLoopers>& directions);
    void sendSlideSetting (bool enabled, double seconds);

    // Nothing is sent for an enabled, empty set; the set travels sorted (the
    // caller's set is left as it is).
    void sendQuantizationSetting (bool enabled, const juce::Array<int>& pitchClasses);

    void sendPlaybackState (VireonMessage::PlaybackMessage::PlaybackStatus status);
    void sendPlaybackSyncingState (VireonMessage::PlaybackSyncMessage::PlaybackSyncType type);

    // The host block's incoming MIDI, byte for byte.
    void sendMidiBuffer (const juce::MidiBuffer& buffer);

    // Installs the one-shot receiver of the sibling's settings, then asks for them.
    void requestClientSettings (ClientSettingsCallback onSettings);

    // A preset's name and its sibling settings.
    void sendPresetLoad (const juce::String& presetName, const juce::String& clientSettings);

    //==============================================================================
    bool isConnected() const;

    // Empties the list and starts discovery: -1 for any sibling, else the id of the
    // sibling to reconnect to.
    void startDiscoveringClients (int clientId);

    // Merges one discovery result into the list (pool thread).
    void setDiscoveredClients (const juce::Array<AvailableClient>& clients);

    juce::Array<AvailableClient> getDiscoveredClients() const;
    void clearDiscoveredClients();

    // Connects on the link's pool, never on the calling thread; onConnected runs
    // there once the handshake succeeded, onFinished with the result.
    void connectToClient (const AvailableClient& client, std::function<void (ProductType)> onConnected,
                          std::function<void (bool)> onFinished = {});

    // Closes the link from this side and empties the list.
    void disconnect();

    //==============================================================================
    void setStateResponseCallback (StateResponseCallback callback);
    void setClientSettingsCallback (ClientSettingsCallback callback);
    void setOnConnectionLost (std::function<void()> callback);

    // Routes one received message; the link calls it on its connection thread.
    void handleIncomingMessage (const VireonMessage& message);

    //==============================================================================
private:
    // Released, not deleted: a link job still running when the processor goes keeps
    // the manager until it ends.
    IpcManager::Owner ipcManagerOwner { new IpcManager() };

public:
    IpcManager& ipcManager { *ipcManagerOwner };

    // 0 until the processor is prepared, then connectingRole.
    std::atomic<int> role { 0 };

private:
    void send (const VireonMessage& message);

    juce::CriticalSection callbackLock;
    StateResponseCallback stateResponseCallback;
    ClientSettingsCallback clientSettingsCallback;

    mutable juce::CriticalSection discoveredClientsLock;
    juce::Array<AvailableClient> discoveredClients;

    JUCE_DECLARE_NON_COPYABLE (CommunicationManager)
};
