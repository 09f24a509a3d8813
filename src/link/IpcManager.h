#pragma once

#include "link/AvailableClient.h"
#include "link/LinkFiles.h"
#include "link/PipeConnection.h"
#include "link/ProductType.h"
#include "link/VireonMessage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The transport of the link to a sibling looper: finds siblings through their
// pipe pairs and the shared registry, connects to one with a handshake, keeps the
// link alive with heartbeats and a watchdog, and carries link messages inside a
// five-integer envelope. The plug-in is always the connecting side; the accepting
// side's rules act only when a peer sends such envelopes over our connection.
//
// Threads: received envelopes are handled on the connection thread; discovery,
// the heartbeat sender, the watchdog and connection attempts run on a pool of
// three; sends from any thread only queue. discoveryLock comes before every lock
// of the processor and the chain manager; the other locks here are innermost.
class IpcManager : public PipeConnection
{
public:
    //==============================================================================
    struct IpcMessage
    {
        enum Type : int
        {
            connectRequest = 0,
            acknowledgement = 1,
            disconnect = 2,
            heartbeat = 3,
            ping = 4,
            pong = 5,
            payloadMessage = 6
        };

        static constexpr size_t headerSize = 20;

        int type = 0;
        int senderId = 0;
        int productType = 0;
        int extra = 0;
        juce::MemoryBlock payload;

        // The five integers (the last being the payload size), then the payload.
        juce::MemoryBlock toMemoryBlock() const;

        // Nothing for an envelope to be ignored: a type outside 0..6 or a product
        // type outside 0..3. Short integers read as 0; a payload size of 0 or less
        // gives no payload, a larger one the bytes actually present, at most.
        static std::optional<IpcMessage> fromMemoryBlock (const juce::MemoryBlock& block);
    };

    // One sibling pipe found in the pipe folder.
    struct DiscoveredClientPipe
    {
        juce::String pipeName;
        int productIndex = 0; // 1 Saltmere, 2 Kelpfold
        int clientId = 0;
        int protocolVersion = 0;
        juce::int64 timestamp = 0;

        // Nothing when the name does not follow the pipe-name rules.
        static std::optional<DiscoveredClientPipe> parse (const juce::String& pipeName);

        // Whether a file name in the pipe folder, as bytes, can be the "_in" file of
        // a pipe: the prefix (in any case), then only printable ASCII other than
        // "/", ending with "_in". Anyone can name files there; every other name is
        // passed over before it becomes text.
        static bool isPipeFileName (const char* name, size_t length) noexcept;

        bool operator== (const DiscoveredClientPipe& other) const
        {
            return pipeName == other.pipeName && productIndex == other.productIndex && clientId == other.clientId
                   && timestamp == other.timestamp;
        }
    };

    // One registry line that names an existing pipe.
    struct ClientPipeEntry
    {
        juce::String pipeName;
        juce::int64 timestamp = 0; // wall-clock milliseconds since 1970

        // The pipe is named in a line that could not be read, or the registry could
        // not be read at all: nothing is known of it but that its files must stay.
        bool unreadable = false;
    };

    // What a discovery pass leaves for the next one to judge the registry by.
    struct RegistryMemory
    {
        std::set<std::string> pipes;     // the pipes that existed
        std::set<std::string> goneLines; // the lines left that named none of them
    };

    // The link's intervals; tests shorten them.
    struct Timings
    {
        int acknowledgementTimeoutMs = 3000;
        int heartbeatIntervalMs = 1000;
        int watchdogTimeoutMs = 2500;
        int discoveryIntervalMs = 2000;
        int listenerDelayMs = 5000;
        int closeTimeoutMs = 500;
        juce::int64 staleEntryAgeMs = 180000;
    };

    using DiscoveryCallback = std::function<void (juce::Array<AvailableClient>)>;
    using MessageCallback = std::function<void (const VireonMessage&)>;

    static constexpr int currentProtocolVersion = 2;

    inline static const juce::String pipeNamePrefix { "marrowvale" };
    inline static const juce::String saltmereWord { "saltmere" };
    inline static const juce::String kelpfoldWord { "kelpfold" };
    inline static const juce::String applicationSupportFolderName { "Application Support" };
    inline static const juce::String makerFolderName { "Marrowvale" };
    inline static const juce::String productFolderName { "Lumivane" };
    inline static const juce::String registryFileName { ".connections.registry" };
    inline static const juce::String lockFileName { ".connections.lock" };

    IpcManager();

    // Shuts the link down, then waits for every job to end however long that
    // takes: a job never outlives the members it reads. Owners that must not wait
    // (a plug-in being unloaded) hold the manager through an Owner instead.
    ~IpcManager() override;

    // How long a shutdown waits for the pool's jobs.
    static constexpr int shutdownTimeoutMs = 250;

    // Ends everything the destructor ends, in its order, short of destroying the
    // members: once it returns no callback runs, and one that was running has
    // returned. Safe to call more than once. Jobs get shutdownTimeoutMs to end; one
    // that is stuck (in the file system) is left running, so that a host unloading
    // the plug-in never hangs on it.
    void shutdown();

    // Deletes a manager without waiting for its jobs: after the bounded shutdown,
    // a manager that still has a job running is deleted on a thread of its own once
    // that job has ended, so the job keeps everything it reads.
    struct Release
    {
        void operator() (IpcManager* manager) const;
    };

    using Owner = std::unique_ptr<IpcManager, Release>;

    //==============================================================================
    // Where pipes and shared files live; by default "/tmp" and the user's
    // application data folder. Set before the link is used.
    void setPipeFolder (const juce::File& folder);
    void setApplicationDataFolder (const juce::File& folder);
    juce::File getPipeFolder() const;
    juce::File getProductFolder() const;

    void setTimings (const Timings& newTimings);
    Timings getTimings() const;

    // The wall clock discovery ages registry entries by.
    void setClock (std::function<juce::int64()> newClock);

    void setMessageCallback (MessageCallback callback);
    void setOnConnectionLost (std::function<void()> callback);

    //==============================================================================
    // Sends a payload envelope around the block while the connection is up; drops
    // it otherwise. Never waits.
    void sendMessageExternal (const juce::MemoryBlock& payload);

    // The same for a payload of payloadSize bytes that fill writes in place.
    template <typename Fill>
    void sendMessageExternal (size_t payloadSize, Fill&& fill)
    {
        if (! isConnected())
            return;

        sendMessage (IpcMessage::headerSize + payloadSize, [&] (char* dest)
        {
            writeEnvelopeHeader (dest, IpcMessage::payloadMessage, 0, 0, payloadSize);
            fill (dest + IpcMessage::headerSize);
        });
    }

    // The handshake: opens the client's pipe pair, sends a connect request and
    // waits for an acknowledgement from a peer of the client's product type. True
    // when connected. Blocks the calling thread (up to one discovery pass and the
    // acknowledgement time-out): never call it on the message or audio thread.
    bool connectToClient (AvailableClient client, std::function<void (ProductType)> onConnected);

    // Runs connectToClient on the link's pool and reports the result to onFinished
    // there; returns at once.
    void connectToClientAsync (AvailableClient client, std::function<void (ProductType)> onConnected,
                               std::function<void (bool)> onFinished);

    // Closes a connection this side made: tells the peer, takes the pipe out of
    // the lock file and reports the loss once.
    void closeConnection();

    //==============================================================================
    // Starts a discovery job reporting every whole pass to callback; with clientId
    // 0 or more it connects to that client when it appears. Does nothing while a
    // job runs and clientId is -1.
    void startDiscoveringClients (DiscoveryCallback callback, int clientId);

    // Asks a running discovery job to end.
    void stopDiscovering();

    // One discovery pass, as the job makes it; requestedClientId is set to -1 when
    // connecting to it failed. A pass compares what it reads with what the pass
    // before read: see getPipeEntries, and a pipe not found fresh loses its files
    // only when the previous pass did not find it fresh either and its files were
    // last written at least an entry's stale age ago. Nothing when a stop or a
    // shutdown cut the pass short (a connection attempt stops discovery): what it
    // had found is not the folder's whole state, and the list it would give is
    // not reported.
    std::optional<juce::Array<AvailableClient>> runDiscoveryPass (int& requestedClientId);

    juce::Array<DiscoveredClientPipe> getDiscoveredPipes() const;

    juce::File getConfigFile (const juce::String& fileName);
    juce::StringArray getAvailableNamedPipes() const;
    // The registry's entries of the given pipes, from a registry of any size. A line
    // of no given pipe is removed once its pipe has gone since the previous pass or
    // that pass found the line too; a registry too large to read whole keeps only
    // the newest line of each given pipe.
    juce::Array<ClientPipeEntry> getPipeEntries (const juce::StringArray& pipes);

    // The lock file's lines that name the given pipes; the other lines all go in
    // one rewrite.
    juce::StringArray getLockedPipes (const juce::StringArray& pipes);
    void addPipeToLockFile (const juce::String& name);
    void removePipeFromLockFile (const juce::String& name);
    void deletePipeFile (const juce::String& name);

    juce::String getConnectedPipeName() const;

    //==============================================================================
    std::atomic<bool> serverConnected { false }; // a peer connected to this side
    std::atomic<bool> clientConnected { false }; // this side connected and was acknowledged
    std::atomic<int> ownProductType { productNone };
    std::atomic<int> clientId { -1 };            // the linked client's id
    std::atomic<bool> discovering { false };
    std::atomic<bool> stopDiscovery { false };
    std::atomic<bool> closing { false };

protected:
    void connectionMade() override {}
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    // Every envelope this side makes carries extra 0.
    static void writeEnvelopeHeader (char* dest, int type, int senderId, int productType, size_t payloadSize,
                                     int extra = 0) noexcept;

    void sendEnvelope (int type, int senderId, int productType);
    bool connect (const AvailableClient& client, const std::function<void (ProductType)>& onConnected, bool fromDiscoveryJob);
    void handleEnvelope (const IpcMessage& message);
    void endClientConnection (bool closeFramework, bool tellPeer, bool forgetClientId);
    void startHeartbeatSending();
    void startHeartbeatListener (bool watchClientConnection);
    void queueListenerDelay();
    void runDiscoveryJob (const DiscoveryCallback& callback, int requestedClientId, int token);
    void reportConnectionLost();
    juce::int64 now() const;

    // When the pipe's files were last written, in wall-clock milliseconds; the
    // lowest value when neither can be examined.
    juce::int64 pipeFilesWritten (const juce::String& name) const;

    // Runs one of the owner's callbacks unless the link is shutting down. A
    // shutdown waits for a callback that runs: it may use anything of its owner.
    template <typename Callback>
    void runCallback (Callback&& callback)
    {
        ++callbacksRunning;

        if (! closing)
        {
            markCallbackOnThisThread (true);
            callback();
            markCallbackOnThisThread (false);
        }

        --callbacksRunning;
    }

    // Notes that one of this manager's callbacks starts or ends on this thread: a
    // shutdown called from inside it does not wait for itself.
    void markCallbackOnThisThread (bool running);

    // This side opened the connection (or is opening it): the accepting side's
    // rules never act on it.
    bool isOwnConnection() const noexcept { return clientConnected || awaitingAcknowledgement; }

    juce::String ownPipeName;

    mutable juce::CriticalSection discoveredPipesLock;
    juce::Array<DiscoveredClientPipe> discoveredPipes;

    mutable juce::CriticalSection stateLock;
    juce::String connectedPipeName;
    juce::File pipeFolder { "/tmp" };
    juce::File applicationDataFolder;
    Timings timings;
    std::function<juce::int64()> clock;

    mutable juce::CriticalSection callbackLock;
    MessageCallback messageCallback;
    std::function<void()> onConnectionLost;
    DiscoveryCallback discoveryCallback;

    std::atomic<int> callbacksRunning { 0 };

    // The thread of each of this manager's callbacks that runs, one entry each.
    std::mutex callbackThreadsLock;
    std::vector<std::thread::id> callbackThreads;

    juce::WaitableEvent acknowledgementEvent;
    std::atomic<bool> awaitingAcknowledgement { false };

    // An acknowledgement that came with more of the peer's write behind it: it is
    // signalled once that has been handled.
    std::atomic<bool> acknowledgementHeld { false };
    std::atomic<int> expectedProductType { productNone };

    // A disconnect that came before the handshake was done (in the same write as
    // the acknowledgement, say): the connection is not made.
    juce::CriticalSection handshakeLock;
    bool peerEndedHandshake = false;

    // What the previous discovery pass found: the pipes that existed, the registry
    // lines it left there that named none of them, and the pipes that had a fresh
    // line.
    juce::CriticalSection passMemoryLock;
    RegistryMemory registryInPreviousPass;
    juce::StringArray freshInPreviousPass;

    // The registries that rewrites replaced lately, whose late lines the next passes,
    // or the end of the job, carry over.
    LinkFiles::ReplacedFiles replacedRegistries;

    juce::WaitableEvent heartbeatEvent, heartbeatSenderStopEvent, listenerDelayStopEvent, discoverySleepEvent;
    std::atomic<bool> heartbeatSending { false };

    // The newest discovery request; an older job ends once it is superseded.
    std::atomic<int> discoveryToken { 0 };

    // Counts connections, so a watchdog left from an earlier one never watches the next.
    std::atomic<int> connectionGeneration { 0 };

    // The pipe connection the linked client uses.
    std::atomic<int> linkedConnectionNumber { -1 };

    std::unique_ptr<juce::ThreadPool> threadPool = std::make_unique<juce::ThreadPool> (3);
    std::atomic<bool> jobsLeftRunning { false };
    juce::CriticalSection discoveryLock;
    std::atomic<bool> shutDown { false };

    JUCE_DECLARE_NON_COPYABLE (IpcManager)
};
