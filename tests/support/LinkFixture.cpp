/*
 * Gives a link test its own directory tree and the helpers that fill it with pipes, registry lines
 * and file times. The fixture's constructor builds the tree, configure points an IpcManager at it,
 * makePipe and setPipeFilesTime shape what lies there, and the destructor removes it. Waiting is
 * polling: AudioBlockDriver::advances and linkToSibling both go through waitUntil, which runs the
 * condition on the calling thread.
 */
#include "support/LinkFixture.h"

#include "link/CommunicationManager.h"
#include "link/LinkFiles.h"
#include "support/TestSiblingProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        // The signed difference stays right when the 32-bit counter wraps: at 0xFFFFFFF0 with a
        // deadline of 5 it is -21, so not yet due. The condition is asked once more at the
        // deadline, as it may have come true during the last sleep.
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
            return condition();

        juce::Thread::sleep (5);
    }

    return true;
}

AudioBlockDriver::AudioBlockDriver (std::function<void()> sendBlock) : send (std::move (sendBlock))
{
    // Started in the body, once send, running and count are initialised, because the thread uses
    // all three at once.
    thread = std::thread ([this]
    {
        while (running)
        {
            send();
            ++count;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

AudioBlockDriver::~AudioBlockDriver()
{
    // The flag must fall before the join, or the loop would never end. A block in progress is
    // finished first, so whatever sendBlock refers to has to outlive the driver.
    running = false;
    thread.join();
}

bool AudioBlockDriver::advances (int moreBlocks, int timeoutMs) const
{
    // Counted from the call: at 40 blocks, advances (10) waits for 50.
    const auto target = blocks() + moreBlocks;
    return waitUntil ([&] { return blocks() >= target; }, timeoutMs);
}

LinkFixture::LinkFixture()
{
    // Unique across test processes running at the same time.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // createDirectory also succeeds for a folder that already exists, so only an empty one is
    // accepted; otherwise another random name is tried.
    do
        root = temp.getChildFile ("lumivane-link-" + juce::String ((int) getpid()) + "-"
                                  + juce::String::toHexString (juce::Random().nextInt64()));
    while (! root.createDirectory() || root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 0);

    pipeFolder = root.getChildFile ("pipes");
    appData = root.getChildFile ("appdata");
    pipeFolder.createDirectory();
    appData.createDirectory();
}

LinkFixture::~LinkFixture()
{
    // The pipe folder may hold names that are not UTF-8, which the framework's
    // listing cannot take: they go first, by the system's own calls.
    if (auto* folder = opendir (pipeFolder.getFullPathName().toRawUTF8()))
    {
        // d_name goes back to the system byte for byte, relative to the open folder, so no name is
        // ever converted to a juce::String.
        while (const auto* entry = readdir (folder))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                unlinkat (dirfd (folder), entry->d_name, 0);

        closedir (folder);
    }

    root.deleteRecursively();
}

IpcManager::Timings LinkFixture::fastTimings()
{
    IpcManager::Timings timings;
    timings.heartbeatIntervalMs = 100;
    // Fifteen heartbeat intervals long, which leaves room for late heartbeats on a loaded machine.
    timings.watchdogTimeoutMs = 1500;
    timings.discoveryIntervalMs = 100;
    return timings;
}

void LinkFixture::configure (IpcManager& ipc) const
{
    ipc.setPipeFolder (pipeFolder);
    ipc.setApplicationDataFolder (appData);
    ipc.setTimings (fastTimings());
    ipc.ownProductType = productKelpfold;
}

juce::File LinkFixture::productFolder() const
{
    // Only names the path; makePipe creates the folder when it has a registry line to write.
    return appData.getChildFile ("Application Support").getChildFile ("Marrowvale").getChildFile ("Lumivane");
}

juce::File LinkFixture::registryFile() const
{
    return productFolder().getChildFile (".connections.registry");
}

juce::File LinkFixture::lockFile() const
{
    return productFolder().getChildFile (".connections.lock");
}

void LinkFixture::makePipe (const juce::String& name, std::optional<juce::int64> registryTime, int mode) const
{
    for (const auto* suffix : { "_in", "_out" })
    {
        const auto path = pipeFolder.getChildFile (name + suffix).getFullPathName();
        // The umask cuts the mode given to mkfifo, so chmod sets the exact one: 0666 under a umask
        // of 022 would otherwise end up as 0644. A name that already exists fails the assertion.
        ASSERT_EQ (mkfifo (path.toRawUTF8(), 0600), 0);
        ASSERT_EQ (chmod (path.toRawUTF8(), (mode_t) mode), 0);
    }

    if (registryTime.has_value())
    {
        productFolder().createDirectory();
        LinkFiles::updateLines (registryFile(), [&] (LinkFiles::Lines& lines)
        {
            lines.push_back ((name + " " + juce::String (*registryTime)).toStdString());
            return true;
        });
    }
}

bool LinkFixture::pipeFilesExist (const juce::String& name) const
{
    // One half is enough, so false means that both are gone.
    return pipeFolder.getChildFile (name + "_in").exists() || pipeFolder.getChildFile (name + "_out").exists();
}

void LinkFixture::setPipeFilesTime (const juce::String& name, juce::int64 millis) const
{
    // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns. The two
    // entries are the access and the modification time.
    const timespec time { (time_t) (millis / 1000), (long) (millis % 1000) * 1000000 };
    const timespec times[] { time, time };

    for (const auto* suffix : { "_in", "_out" })
        ASSERT_EQ (utimensat (AT_FDCWD, pipeFolder.getChildFile (name + suffix).getFullPathName().toRawUTF8(), times,
                              AT_SYMLINK_NOFOLLOW),
                   0);
}

::testing::AssertionResult linkToSibling (CommunicationManager& link, TestSiblingProcess& sibling, int id)
{
    // Generous deadlines: on a loaded machine a child process can take seconds to start.
    constexpr int stepTimeoutMs = 30000;
    const auto failure = [&] (const char* step)
    {
        return ::testing::AssertionFailure() << step << "; the sibling's log:\n" << sibling.lines().joinIntoString ("\n");
    };

    if (! sibling.start())
        return failure ("the sibling did not announce its pipe");

    link.startDiscoveringClients (-1);
    const AvailableClient client { productSaltmere, id, id, false, false };

    if (! waitUntil ([&] { return link.getDiscoveredClients().contains (client); }, stepTimeoutMs))
        return failure ("discovery did not list the sibling");

    // -1 while the attempt is pending, then 0 for failed or 1 for connected, so any value from 0
    // up ends the wait below.
    std::atomic<int> result { -1 };
    link.connectToClient (client, [] (ProductType) {}, [&] (bool ok) { result = ok ? 1 : 0; });

    if (! waitUntil ([&] { return result.load() >= 0; }, stepTimeoutMs))
        return failure ("the connection attempt did not finish");

    if (result != 1)
        return failure ("the connection attempt failed");

    return ::testing::AssertionSuccess();
}
