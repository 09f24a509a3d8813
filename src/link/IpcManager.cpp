#include "link/IpcManager.h"

#include "common/PoolThreads.h"
#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "link/LinkFiles.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Decimal digits as a C int, saturating instead of overflowing.
int digitsToInt (const juce::String& digits)
{
    juce::int64 value = 0;

    for (auto c : digits)
    {
        value = value * 10 + (c - '0');

        if (value > INT_MAX)
            return INT_MAX;
    }

    return (int) value;
}

juce::int64 toInt64 (const juce::String& text)
{
    return (juce::int64) std::strtoll (text.toRawUTF8(), nullptr, 10);
}

// Splits at every separator; empty tokens count.
juce::StringArray splitKeepingEmpty (const juce::String& text, const juce::String& separators)
{
    juce::StringArray tokens;
    auto start = text.getCharPointer();

    for (auto p = start;; ++p)
    {
        if (p.isEmpty() || separators.containsChar (*p))
        {
            tokens.add (juce::String (start, p));

            if (p.isEmpty())
                break;

            start = p + 1;
        }
    }

    return tokens;
}
} // namespace

//==============================================================================
juce::MemoryBlock IpcManager::IpcMessage::toMemoryBlock() const
{
    juce::MemoryBlock block (headerSize + payload.getSize());
    writeEnvelopeHeader (static_cast<char*> (block.getData()), type, senderId, productType, payload.getSize(), extra);
    block.copyFrom (payload.getData(), (int) headerSize, payload.getSize());
    return block;
}

std::optional<IpcManager::IpcMessage> IpcManager::IpcMessage::fromMemoryBlock (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in (block, false);
    IpcMessage message;

    message.type = in.readInt();

    if (message.type < connectRequest || message.type > payloadMessage)
        return std::nullopt;

    message.senderId = in.readInt();
    message.productType = in.readInt();

    if (message.productType < 0 || message.productType > productKelpfold)
        return std::nullopt;

    message.extra = in.readInt();
    const auto size = in.readInt();

    if (size > 0)
    {
        const auto present = (int) juce::jmin ((juce::int64) size, in.getNumBytesRemaining());

        if (present > 0)
        {
            message.payload.setSize ((size_t) present);
            in.read (message.payload.getData(), present);
        }
    }

    return message;
}

void IpcManager::writeEnvelopeHeader (char* dest, int type, int senderId, int productType, size_t payloadSize,
                                      int extra) noexcept
{
    const juce::int32 fields[] { type, senderId, productType, extra, (juce::int32) (juce::uint32) payloadSize };

    for (size_t i = 0; i < 5; ++i)
        juce::writeUnaligned (dest + i * 4, juce::ByteOrder::swapIfBigEndian ((juce::uint32) fields[i]));
}

//==============================================================================
std::optional<IpcManager::DiscoveredClientPipe> IpcManager::DiscoveredClientPipe::parse (const juce::String& pipeName)
{
    if (! pipeName.startsWith (pipeNamePrefix))
        return std::nullopt;

    const auto fields = splitKeepingEmpty (pipeName.substring (pipeNamePrefix.length()), "_");

    if (fields.size() != 5)
        return std::nullopt;

    DiscoveredClientPipe pipe;
    pipe.pipeName = pipeName;

    if (fields[1].equalsIgnoreCase (saltmereWord))
        pipe.productIndex = 1;
    else if (fields[1].equalsIgnoreCase (kelpfoldWord))
        pipe.productIndex = 2;
    else
        return std::nullopt;

    static const juce::String digits { "0123456789" };

    if (! fields[2].containsOnly (digits) || ! fields[3].containsOnly (digits))
        return std::nullopt;

    pipe.clientId = digitsToInt (fields[2]);
    pipe.protocolVersion = digitsToInt (fields[3]);
    pipe.timestamp = toInt64 (fields[4]);
    return pipe;
}

bool IpcManager::DiscoveredClientPipe::isPipeFileName (const char* name, size_t length) noexcept
{
    static constexpr char suffix[] = "_in";
    const auto prefixLength = (size_t) pipeNamePrefix.length();

    if (length < prefixLength + 3 || std::memcmp (name + length - 3, suffix, 3) != 0)
        return false;

    for (size_t i = 0; i < length; ++i)
        if (name[i] < 0x21 || name[i] > 0x7e || name[i] == '/')
            return false;

    return strncasecmp (name, pipeNamePrefix.toRawUTF8(), prefixLength) == 0;
}

//==============================================================================
namespace
{
// The managers being deleted on threads of their own. When the program ends or the
// library is unloaded, this goes before the framework's own objects those
// deletions still use (it is made at the first such deletion, after them), and
// waits for the deletions first, for a bounded time: a job stuck for good in the
// file system must not hang the host's exit.
class DeletionsLeftRunning
{
public:
    static DeletionsLeftRunning& get()
    {
        static DeletionsLeftRunning deletions;
        return deletions;
    }

    ~DeletionsLeftRunning()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ended.wait_for (lock, std::chrono::milliseconds (waitAtExitMs), [this] { return running == 0; });
    }

    void begin()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++running;
    }

    // Notified under the lock: the waiting destructor can go on only once this
    // thread has let go of it and touches nothing here any more.
    void end()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        --running;
        ended.notify_all();
    }

private:
    static constexpr int waitAtExitMs = 10000;

    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};
} // namespace

IpcManager::IpcManager()
    : applicationDataFolder (SystemPaths::applicationData())
{
}

IpcManager::~IpcManager()
{
    shutdown();

    // A job left running by the shutdown ends once whatever held it returns: the
    // members go only after it, and so does any connection it made meanwhile.
    threadPool->removeAllJobs (true, -1);
    PoolThreads::end (*threadPool, -1);
    disconnect (-1, false);
}

void IpcManager::Release::operator() (IpcManager* manager) const
{
    if (manager == nullptr)
        return;

    manager->shutdown();

    if (! manager->jobsLeftRunning && manager->threadPool->getNumJobs() == 0)
    {
        delete manager;
        return;
    }

    auto& deletions = DeletionsLeftRunning::get();
    deletions.begin();

    std::thread ([manager, &deletions]
                 {
                     delete manager;
                     deletions.end();
                 })
        .detach();
}

void IpcManager::shutdown()
{
    if (shutDown.exchange (true))
        return;

    if (clientConnected)
        removePipeFromLockFile (getConnectedPipeName());

    closing = true;
    heartbeatSenderStopEvent.signal();
    listenerDelayStopEvent.signal();
    discoverySleepEvent.signal();
    acknowledgementEvent.signal();
    serverConnected = false;
    clientConnected = false;
    stopDiscovery = true;
    heartbeatEvent.signal();

    // Every job ends once it sees these signals; one that was not yet waiting when
    // they came is woken again. A job still running when the time is up is stuck
    // (in the file system): it is left running rather than hang the host's thread,
    // and the destructor waits for it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) shutdownTimeoutMs;

    while (! threadPool->removeAllJobs (true, 10))
    {
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
        {
            jobsLeftRunning = true;
            break;
        }

        heartbeatEvent.signal();
        heartbeatSenderStopEvent.signal();
        listenerDelayStopEvent.signal();
        discoverySleepEvent.signal();
        acknowledgementEvent.signal();
    }

    disconnect (250, true);

    // No callback starts from here on; one that runs uses its owner, which may go
    // once this returns.
    const auto ownCallbacks = [this]
    {
        const std::lock_guard<std::mutex> guard (callbackThreadsLock);
        return (int) std::count (callbackThreads.begin(), callbackThreads.end(), std::this_thread::get_id());
    }();

    while (callbacksRunning.load() > ownCallbacks)
        juce::Thread::sleep (1);
}

void IpcManager::markCallbackOnThisThread (bool running)
{
    const std::lock_guard<std::mutex> guard (callbackThreadsLock);

    if (running)
        callbackThreads.push_back (std::this_thread::get_id());
    else
        callbackThreads.erase (std::find (callbackThreads.begin(), callbackThreads.end(), std::this_thread::get_id()));
}

//==============================================================================
void IpcManager::setPipeFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (stateLock);
    pipeFolder = folder;
}

void IpcManager::setApplicationDataFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (stateLock);
    applicationDataFolder = folder;
}

juce::File IpcManager::getPipeFolder() const
{
    const juce::ScopedLock sl (stateLock);
    return pipeFolder;
}

juce::File IpcManager::getProductFolder() const
{
    const juce::ScopedLock sl (stateLock);

    if (applicationDataFolder == juce::File())
        return {};

    return applicationDataFolder.getChildFile (applicationSupportFolderName)
        .getChildFile (makerFolderName)
        .getChildFile (productFolderName);
}

void IpcManager::setTimings (const Timings& newTimings)
{
    const juce::ScopedLock sl (stateLock);
    timings = newTimings;
}

IpcManager::Timings IpcManager::getTimings() const
{
    const juce::ScopedLock sl (stateLock);
    return timings;
}

void IpcManager::setClock (std::function<juce::int64()> newClock)
{
    const juce::ScopedLock sl (stateLock);
    clock = std::move (newClock);
}

juce::int64 IpcManager::now() const
{
    std::function<juce::int64()> current;
    {
        const juce::ScopedLock sl (stateLock);
        current = clock;
    }
    return current ? current() : juce::Time::currentTimeMillis();
}

void IpcManager::setMessageCallback (MessageCallback callback)
{
    const juce::ScopedLock sl (callbackLock);
    messageCallback = std::move (callback);
}

void IpcManager::setOnConnectionLost (std::function<void()> callback)
{
    const juce::ScopedLock sl (callbackLock);
    onConnectionLost = std::move (callback);
}

void IpcManager::reportConnectionLost()
{
    std::function<void()> callback;
    {
        const juce::ScopedLock sl (callbackLock);
        callback = onConnectionLost;
    }

    if (callback)
        runCallback (callback);
}

juce::String IpcManager::getConnectedPipeName() const
{
    const juce::ScopedLock sl (stateLock);
    return connectedPipeName;
}

//==============================================================================
void IpcManager::sendMessageExternal (const juce::MemoryBlock& payload)
{
    sendMessageExternal (payload.getSize(), [&payload] (char* dest)
    {
        if (payload.getSize() > 0)
            std::memcpy (dest, payload.getData(), payload.getSize());
    });
}

void IpcManager::sendEnvelope (int type, int senderId, int productType)
{
    sendMessage (IpcMessage::headerSize, [=] (char* dest) { writeEnvelopeHeader (dest, type, senderId, productType, 0); });
}

void IpcManager::messageReceived (const juce::MemoryBlock& message)
{
    if (closing)
        return;

    if (const auto envelope = IpcMessage::fromMemoryBlock (message))
        handleEnvelope (*envelope);

    // A held acknowledgement wakes the handshake once the rest of its write is handled.
    if (acknowledgementHeld && ! isInputWaiting() && acknowledgementHeld.exchange (false))
        acknowledgementEvent.signal();
}

void IpcManager::handleEnvelope (const IpcMessage& message)
{
    switch (message.type)
    {
        case IpcMessage::connectRequest:
            // The plug-in only ever connects; a peer cannot turn it into the
            // accepting side of its own connection, whatever the own product type
            // is yet.
            if (ownProductType == productKelpfold || isOwnConnection())
                return;

            sendEnvelope (IpcMessage::acknowledgement, clientId, ownProductType);
            serverConnected = true;
            startHeartbeatSending();
            queueListenerDelay();
            return;

        case IpcMessage::acknowledgement:
            // What the peer wrote behind it (a disconnect, say) is handled before the
            // handshake goes on, however fast that side wakes.
            if (awaitingAcknowledgement && message.productType == expectedProductType)
            {
                if (isInputWaiting())
                    acknowledgementHeld = true;
                else
                    acknowledgementEvent.signal();
            }

            return;

        case IpcMessage::disconnect:
        {
            // The peer ends a link that is not made yet: the handshake fails.
            const juce::ScopedLock sl (handshakeLock);

            if (! clientConnected && awaitingAcknowledgement)
            {
                peerEndedHandshake = true;
                return;
            }
        }

            // The peer ends the link: it is over at once and reported once.
            if (clientConnected)
            {
                endClientConnection (true, false, false);
            }
            else if (serverConnected.exchange (false))
            {
                if (ownPipeName.isNotEmpty())
                    removePipeFromLockFile (ownPipeName);

                reportConnectionLost();
                heartbeatEvent.signal();
            }

            return;

        case IpcMessage::heartbeat:
            if (serverConnected || clientConnected)
            {
                heartbeatEvent.signal();
            }
            else if (ownProductType != productKelpfold && ! isOwnConnection())
            {
                serverConnected = true;
                startHeartbeatListener (false);
                startHeartbeatSending();
            }

            return;

        case IpcMessage::payloadMessage:
        {
            const auto decoded = VireonMessage::fromMemoryBlock (message.payload);
            MessageCallback callback;
            {
                const juce::ScopedLock sl (callbackLock);
                callback = messageCallback;
            }

            if (callback)
                runCallback ([&] { callback (decoded); });

            return;
        }

        case IpcMessage::ping:
        case IpcMessage::pong:
        default:
            return;
    }
}

void IpcManager::connectionLost()
{
    if (serverConnected.exchange (false))
    {
        if (ownPipeName.isNotEmpty())
            removePipeFromLockFile (ownPipeName);

        reportConnectionLost();
    }

    endClientConnection (false, false, true);
}

void IpcManager::endClientConnection (bool closeFramework, bool tellPeer, bool forgetClientId)
{
    // Read while the flag still holds: no newer connection can exist yet.
    const auto endingConnection = linkedConnectionNumber.load();

    if (! clientConnected.exchange (false))
        return;

    if (tellPeer)
        sendEnvelope (IpcMessage::disconnect, 0, 0);

    juce::String name;
    {
        const juce::ScopedLock sl (stateLock);
        name = connectedPipeName;
        connectedPipeName.clear();
    }

    removePipeFromLockFile (name);

    if (forgetClientId)
        clientId = -1;

    ++connectionGeneration;
    heartbeatEvent.signal();

    if (closeFramework)
        disconnectConnection (endingConnection, getTimings().closeTimeoutMs, true);

    reportConnectionLost();
}

//==============================================================================

juce::File IpcManager::getConfigFile (const juce::String& fileName)
{
    // No home folder known: the link has no shared files.
    if (closing || getProductFolder() == juce::File())
        return {};

    // Every level this side makes is owner-only; the product folder is made so
    // even when an earlier version left it open to others.
    const auto productFolder = getProductFolder();
    PrivateFiles::makeFolder (productFolder.getParentDirectory().getParentDirectory());
    PrivateFiles::makeFolder (productFolder.getParentDirectory());
    PrivateFiles::makeFolder (productFolder, true);

    const auto file = productFolder.getChildFile (fileName);
    PrivateFiles::makeFile (file);
    return file;
}

juce::StringArray IpcManager::getAvailableNamedPipes() const
{
    juce::StringArray names;
    const auto folder = getPipeFolder();

    for (const auto& name : PrivateFiles::listNames (folder, &DiscoveredClientPipe::isPipeFileName))
        if (LinkFiles::isOwnFifo (folder.getChildFile (name)))
            names.add (name.dropLastCharacters (3));

    return names;
}

namespace
{
// Reads the registry's entries of the pipes that exist and decides which lines
// stay. A line naming an existing pipe stays. A line naming none goes once its pipe
// has gone since the previous pass, or the previous pass found the line too:
// siblings write the registry without the lock, and one may write its line before
// it makes its pipe. A registry too large to read whole goes down at once to the
// newest line of each existing pipe.
class RegistryFilter : public LinkFiles::LineFilter
{
public:
    RegistryFilter (const juce::StringArray& existing, const IpcManager::RegistryMemory& previousPass)
        : pipes (existing), before (previousPass)
    {
        for (const auto& pipe : pipes)
            pipeNames.insert (pipe.toStdString());
    }

    void start (size_t fileBytes) override
    {
        entries.clearQuick();
        now.goneLines.clear();
        newestLines.clear();
        tooLarge = fileBytes > LinkFiles::maxFileBytes;
    }

    void add (std::string line, LinkFiles::Lines& kept) override
    {
        // A line that is not plain text tells only which pipes it might be about,
        // and stays as it is.
        if (! LinkFiles::isPlainLine (line))
        {
            for (const auto& pipe : pipes)
                if (line.find (pipe.toStdString()) != std::string::npos)
                    entries.add ({ pipe, 0, true });

            if (! tooLarge)
                kept.push_back (std::move (line));

            return;
        }

        const auto tokens = splitKeepingEmpty (juce::String (line.data(), line.size()), " \t\r\n");
        const auto name = tokens[0].toStdString();

        if (tokens.size() >= 2 && pipeNames.count (name) > 0)
        {
            const ClientPipeEntry entry { tokens[0], toInt64 (tokens[1]) };
            entries.add (entry);

            if (! tooLarge)
            {
                kept.push_back (std::move (line));
                return;
            }

            const auto [newest, first] = newestLines.try_emplace (entry.pipeName.toStdString(), kept.size(), entry.timestamp);

            if (first)
            {
                kept.push_back (std::move (line));
            }
            else if (entry.timestamp > newest->second.second)
            {
                kept[newest->second.first] = std::move (line);
                newest->second.second = entry.timestamp;
            }

            return;
        }

        if (! tooLarge && before.pipes.count (name) == 0 && before.goneLines.count (line) == 0)
        {
            now.goneLines.insert (line);
            kept.push_back (std::move (line));
        }
    }

    // What the next pass goes by.
    IpcManager::RegistryMemory memory()
    {
        now.pipes.insert (pipeNames.begin(), pipeNames.end());
        return std::move (now);
    }

    juce::Array<IpcManager::ClientPipeEntry> entries;

private:
    using ClientPipeEntry = IpcManager::ClientPipeEntry;

    const juce::StringArray& pipes;
    std::unordered_set<std::string> pipeNames;
    const IpcManager::RegistryMemory& before;
    IpcManager::RegistryMemory now;
    bool tooLarge = false;

    // Where the newest line of each pipe is kept, and its time stamp.
    std::unordered_map<std::string, std::pair<size_t, juce::int64>> newestLines;
};
} // namespace

juce::Array<IpcManager::ClientPipeEntry> IpcManager::getPipeEntries (const juce::StringArray& pipes)
{
    const auto registry = getConfigFile (registryFileName);

    if (registry != juce::File())
    {
        const juce::ScopedLock ml (passMemoryLock);
        RegistryFilter filter (pipes, registryInPreviousPass);

        if (LinkFiles::trimLines (registry, filter, replacedRegistries, &closing))
        {
            registryInPreviousPass = filter.memory();
            return filter.entries;
        }
    }

    // With no registry to read, nothing is known of any pipe.
    juce::Array<ClientPipeEntry> entries;

    for (const auto& pipe : pipes)
        entries.add ({ pipe, 0, true });

    return entries;
}

juce::StringArray IpcManager::getLockedPipes (const juce::StringArray& pipes)
{
    const auto lockFile = getConfigFile (lockFileName);

    if (closing || lockFile == juce::File())
        return {};

    juce::StringArray locked;

    // Lines naming pipes that are gone all go in one rewrite.
    LinkFiles::updateLines (lockFile, [&] (LinkFiles::Lines& lines)
    {
        locked.clearQuick();
        LinkFiles::Lines kept;

        for (auto& line : lines)
        {
            // A line that is not plain text stays, and hides every pipe it might name.
            if (! LinkFiles::isPlainLine (line))
            {
                for (const auto& pipe : pipes)
                    if (line.find (pipe.toStdString()) != std::string::npos)
                        locked.addIfNotAlreadyThere (pipe);

                kept.push_back (std::move (line));
                continue;
            }

            const juce::String name (line.data(), line.size());

            if (pipes.contains (name))
            {
                locked.add (name);
                kept.push_back (std::move (line));
            }
        }

        const auto dropped = kept.size() != lines.size();
        lines = std::move (kept);
        return dropped;
    }, &closing);

    return locked;
}

void IpcManager::addPipeToLockFile (const juce::String& name)
{
    const auto lockFile = getConfigFile (lockFileName);

    if (lockFile != juce::File())
        LinkFiles::updateLines (lockFile, [line = name.toStdString()] (LinkFiles::Lines& lines)
        {
            lines.push_back (line);
            return true;
        }, &closing);
}

void IpcManager::removePipeFromLockFile (const juce::String& name)
{
    const auto lockFile = getConfigFile (lockFileName);

    if (lockFile != juce::File())
        LinkFiles::updateLines (lockFile, [line = name.toStdString()] (LinkFiles::Lines& lines)
        {
            lines.erase (std::remove (lines.begin(), lines.end(), line), lines.end());
            return true;
        }, &closing);
}

juce::int64 IpcManager::pipeFilesWritten (const juce::String& name) const
{
    auto written = std::numeric_limits<juce::int64>::min();
    const auto folder = getPipeFolder();

    for (const auto* suffix : { "_in", "_out" })
    {
        struct stat status {};

        if (lstat (folder.getChildFile (name + suffix).getFullPathName().toRawUTF8(), &status) == 0)
            written = juce::jmax (written, (juce::int64) status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1000000);
    }

    return written;
}

void IpcManager::deletePipeFile (const juce::String& name)
{
    // Only names of files directly inside the pipe folder.
    if (name.isEmpty() || name.containsChar ('/'))
        return;

    const auto folder = getPipeFolder();
    LinkFiles::deleteOwnFifo (folder.getChildFile (name + "_in"));
    LinkFiles::deleteOwnFifo (folder.getChildFile (name + "_out"));
}
