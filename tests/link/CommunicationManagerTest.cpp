#include "link/CommunicationManager.h"

#include "link/LinkFiles.h"
#include "support/LinkFixture.h"
#include "support/TestSiblingProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <thread>

namespace
{
VireonMessage stateReply (int finalValue)
{
    VireonMessage message;
    message.kind = VireonMessage::kindStateResponse;
    message.stateResponse.finalValue = finalValue;
    return message;
}

VireonMessage settingsReply (const juce::String& text)
{
    VireonMessage message;
    message.kind = VireonMessage::kindSettings;
    message.clientSettings = text;
    return message;
}

AvailableClient sibling (ProductType type, int id, bool clientOutdated = false, bool hostOutdated = false)
{
    return { type, id, id, clientOutdated, hostOutdated };
}

// What the processor keeps of the sibling's replies, filled on the link's thread.
struct Replies
{
    void attach (CommunicationManager& manager)
    {
        manager.setStateResponseCallback ([this] (const VireonMessage::StateResponseMessage& reply)
        {
            const juce::ScopedLock sl (lock);
            states.add (reply);
        });
        manager.setOnConnectionLost ([this] { ++losses; });
    }

    int stateCount() const
    {
        const juce::ScopedLock sl (lock);
        return states.size();
    }

    VireonMessage::StateResponseMessage state (int index) const
    {
        const juce::ScopedLock sl (lock);
        return states[index];
    }

    juce::CriticalSection lock;
    juce::Array<VireonMessage::StateResponseMessage> states;
    std::atomic<int> losses { 0 };
};

// The threads this process runs now.
int threadCount()
{
    int count = 0;

    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;

        closedir (tasks);
    }

    return count;
}
} // namespace

//==============================================================================
TEST (CommunicationManager, RepliesReachTheProcessorOnlyInTheConnectingRole)
{
    CommunicationManager manager;
    Replies replies;
    replies.attach (manager);

    manager.handleIncomingMessage (stateReply (3));
    EXPECT_EQ (replies.stateCount(), 0);

    manager.role = CommunicationManager::connectingRole;
    manager.handleIncomingMessage (stateReply (4));
    ASSERT_EQ (replies.stateCount(), 1);
    EXPECT_EQ (replies.state (0).finalValue, 4);

    for (const auto kind : { 0, 1, 3, 9, 11, 99, -1 })
    {
        auto other = stateReply (5);
        other.kind = kind;
        manager.handleIncomingMessage (other);
    }

    EXPECT_EQ (replies.stateCount(), 1);
}

TEST (CommunicationManager, SettingsGoToTheOneShotReceiverOnce)
{
    CommunicationManager manager;
    manager.role = CommunicationManager::connectingRole;
    juce::StringArray received;

    manager.handleIncomingMessage (settingsReply ("<Before/>"));
    manager.requestClientSettings ([&] (const juce::String& text) { received.add (text); });
    manager.handleIncomingMessage (settingsReply ("<First/>"));
    manager.handleIncomingMessage (settingsReply ("<Second/>"));

    EXPECT_EQ (received, juce::StringArray { "<First/>" });
}

TEST (CommunicationManager, DiscoveryResultsMergeInOrderOfFirstAppearance)
{
    CommunicationManager manager;
    const auto a = sibling (productSaltmere, 1), b = sibling (productKelpfold, 2), c = sibling (productSaltmere, 3);

    manager.setDiscoveredClients ({ b, c });
    manager.setDiscoveredClients ({ a, b });
    EXPECT_EQ (manager.getDiscoveredClients(), (juce::Array<AvailableClient> { b, a }));

    // The same sibling under another product is another entry.
    manager.setDiscoveredClients ({ sibling (productSaltmere, 2) });
    ASSERT_EQ (manager.getDiscoveredClients().size(), 1);
    EXPECT_EQ (manager.getDiscoveredClients()[0].productType, productSaltmere);

    // An entry keeps the flags it was first listed with until a result lacks it.
    manager.setDiscoveredClients ({ sibling (productKelpfold, 4, true, false) });
    manager.setDiscoveredClients ({ sibling (productKelpfold, 4, false, true) });
    ASSERT_EQ (manager.getDiscoveredClients().size(), 1);
    EXPECT_TRUE (manager.getDiscoveredClients()[0].clientOutdated);
    EXPECT_FALSE (manager.getDiscoveredClients()[0].hostOutdated);
    manager.setDiscoveredClients ({});
    manager.setDiscoveredClients ({ sibling (productKelpfold, 4, false, true) });
    EXPECT_FALSE (manager.getDiscoveredClients()[0].clientOutdated);
    EXPECT_TRUE (manager.getDiscoveredClients()[0].hostOutdated);

    manager.disconnect();
    EXPECT_TRUE (manager.getDiscoveredClients().isEmpty());
}

TEST (CommunicationManager, IsConnectedAsksTheFlagOfItsRole)
{
    CommunicationManager manager;
    manager.ipcManager.serverConnected = true;
    EXPECT_TRUE (manager.isConnected());

    manager.role = CommunicationManager::connectingRole;
    EXPECT_FALSE (manager.isConnected());
    manager.ipcManager.clientConnected = true;
    EXPECT_TRUE (manager.isConnected());

    // Before the role is taken, a link this side made counts too.
    manager.role = 0;
    manager.ipcManager.serverConnected = false;
    EXPECT_TRUE (manager.isConnected());

    manager.ipcManager.clientConnected = false;
    EXPECT_FALSE (manager.isConnected());
}

//==============================================================================
class CommunicationManagerLink : public LinkFixture
{
protected:
    CommunicationManagerLink()
    {
        configure (manager.ipcManager);
        manager.role = CommunicationManager::connectingRole;
        replies.attach (manager);
    }

    // Discovers the sibling through the manager's own list and connects to it.
    bool connectTo (TestSiblingProcess& process, int id)
    {
        if (! process.start())
            return false;

        manager.startDiscoveringClients (-1);
        const auto listed = [&] { return manager.getDiscoveredClients().contains (sibling (productSaltmere, id)); };

        if (! waitUntil (listed))
            return false;

        std::atomic<int> result { -1 };
        manager.connectToClient (sibling (productSaltmere, id), [this] (ProductType type)
        {
            connectedProduct = type;
            connectedWhenMade = manager.isConnected();
        },
                                 [&] (bool connected) { result = connected ? 1 : 0; });

        return waitUntil ([&] { return result.load() >= 0; }) && result == 1 && connectedWhenMade;
    }

    CommunicationManager manager;
    Replies replies;
    std::atomic<int> connectedProduct { -1 };
    std::atomic<bool> connectedWhenMade { false };
};

TEST_F (CommunicationManagerLink, DrivesASiblingEndToEnd)
{
    TestSiblingProcess process (pipeFolder, appData, 7);
    ASSERT_TRUE (connectTo (process, 7));
    EXPECT_EQ (connectedProduct, productSaltmere);
    EXPECT_FALSE (manager.ipcManager.discovering);

    // What the processor sends once connected, in its order.
    manager.sendInstruction (modulatorAddress0, 0, 3, ModulatorProgression(), juce::MemoryBlock (448, true));
    manager.sendQuantizationSetting (true, { 7, 0, 4 });
    manager.sendSlideSetting (true, 0.25);
    manager.sendReverseSettings (juce::Array<int> { 1, 2, 0 });
    manager.sendPlaybackSyncingState (VireonMessage::PlaybackSyncMessage::stopAndReset);
    manager.sendPlaybackState (VireonMessage::PlaybackMessage::playing);

    // The other senders and their edge cases.
    manager.sendQuantizationSetting (true, {});
    manager.sendQuantizationSetting (false, {});
    manager.sendReverseSettings (juce::Array<int> { 2, 2, 1, 1, 2, 1, 2, 2, 2 });
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    manager.sendMidiBuffer (midi);
    manager.sendPresetLoad ("Tidal", "<S a=\"1\"/>");

    manager.getCurrentState();
    ASSERT_TRUE (waitUntil ([&] { return replies.stateCount() == 1; }));
    EXPECT_EQ (replies.state (0).pairs[0].block.getSize(), 448u);
    EXPECT_EQ (replies.state (0).finalValue, 4);

    std::atomic<bool> settingsArrived { false };
    juce::String settings;
    manager.requestClientSettings ([&] (const juce::String& text)
    {
        settings = text;
        settingsArrived = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return settingsArrived.load(); }));
    EXPECT_EQ (settings, "<SiblingSettings loopers=\"7\" id=\"7\"/>");

    EXPECT_EQ (process.messages(), (juce::StringArray {
                                       "message 0 address=0 type=3 style=2 synced=1 noteValue=9 seconds=0.5 lanes=0,0,0,0,0,0,0 data=448",
                                       "message 6 enabled=1 pitches=0,4,7",
                                       "message 5 enabled=1 seconds=0.25",
                                       "message 4 directions=1,2,0,0,0,0,0",
                                       "message 8 sync=2",
                                       "message 7 status=0",
                                       "message 6 enabled=0 pitches=",
                                       "message 4 directions=2,2,1,1,2,1,2",
                                       "message 3 bytes=0,0,0,0,3,0,144,60,100",
                                       "message 11 name=Tidal data=<S a=\"1\"/>",
                                       "message 1",
                                       "message 9",
                                   }));

    manager.disconnect();
    EXPECT_FALSE (manager.isConnected());
    EXPECT_TRUE (manager.getDiscoveredClients().isEmpty());
    EXPECT_EQ (replies.losses, 1);
    EXPECT_TRUE (process.waitForLine ("disconnect"));
}

TEST_F (CommunicationManagerLink, HostileRepliesAreBoundedAndTheLinkStays)
{
    TestSiblingProcess process (pipeFolder, appData, 8, { "--hostile-replies", "--bad-settings" });
    ASSERT_TRUE (connectTo (process, 8));
    ASSERT_TRUE (process.waitForLine ("hostile-sent"));

    manager.getCurrentState();
    ASSERT_TRUE (waitUntil ([&] { return replies.stateCount() == 2; }));

    // A block claiming 2 GB decodes to nothing; an envelope claiming more payload
    // than it carries gives what it carries.
    EXPECT_EQ (replies.state (0).pairs[0].value, 1);
    EXPECT_EQ (replies.state (0).pairs[0].block.getSize(), 0u);
    EXPECT_EQ (replies.state (0).finalValue, 0);
    EXPECT_EQ (replies.state (1).finalValue, -99);

    std::atomic<bool> settingsArrived { false };
    juce::String settings;
    manager.requestClientSettings ([&] (const juce::String& text)
    {
        settings = text;
        settingsArrived = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return settingsArrived.load(); }));
    EXPECT_EQ (settings, "<<not xml & \"unterminated");
    EXPECT_EQ (juce::parseXML (settings), nullptr);

    EXPECT_TRUE (manager.isConnected());
    EXPECT_EQ (replies.losses, 0);
}

TEST_F (CommunicationManagerLink, SendsNeverWaitOnTheLink)
{
    // Sends the way the audio thread does, many times, from a thread of its own;
    // true once all of them returned.
    const auto sendBlocks = [this] (int blocks)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            juce::MidiBuffer midi;

            for (int i = 0; i < 64; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i);

            for (int i = 0; i < blocks; ++i)
            {
                manager.sendMidiBuffer (midi);
                manager.sendSlideSetting (true, 0.5);
            }

            done = true;
        });

        const auto finished = waitUntil ([&] { return done.load(); }, 20000);
        audio.join();
        return finished;
    };

    // While a handshake waits for an acknowledgement that never comes.
    auto timings = fastTimings();
    timings.acknowledgementTimeoutMs = 60000;
    manager.ipcManager.setTimings (timings);

    TestSiblingProcess silent (pipeFolder, appData, 9, { "--no-ack" });
    ASSERT_TRUE (silent.start());
    manager.startDiscoveringClients (-1);
    ASSERT_TRUE (waitUntil ([&] { return manager.getDiscoveredClients().size() == 1; }));

    std::atomic<int> result { -1 };
    manager.connectToClient (sibling (productSaltmere, 9), {}, [&] (bool connected) { result = connected ? 1 : 0; });
    ASSERT_TRUE (silent.waitForLine ("connect-request"));
    EXPECT_TRUE (sendBlocks (2000));
    EXPECT_EQ (result, -1); // the handshake is still waiting
    manager.ipcManager.shutdown();
    EXPECT_NE (result, 1);
}

TEST_F (CommunicationManagerLink, SendsNeverWaitForASiblingThatStopsReading)
{
    TestSiblingProcess stuck (pipeFolder, appData, 10, { "--stop-reading" });
    ASSERT_TRUE (connectTo (stuck, 10));

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < 64; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);

        // Each block is several kilobytes: far more than the pipe holds.
        for (int i = 0; i < 5000; ++i)
            manager.sendMidiBuffer (midi);

        done = true;
    });

    EXPECT_TRUE (waitUntil ([&] { return done.load(); }, 20000));
    audio.join();

    // The local close does not hang on the full pipe either.
    manager.disconnect();
    EXPECT_FALSE (manager.isConnected());
}

TEST_F (CommunicationManagerLink, ALinkMadeBeforeTheProcessorIsPreparedCountsAndIsWatched)
{
    // As a restored state links before the host prepares the processor: no role
    // and no own product type yet.
    manager.role = 0;
    manager.ipcManager.ownProductType = productNone;
    auto timings = fastTimings();
    timings.watchdogTimeoutMs = 3000;
    manager.ipcManager.setTimings (timings);

    const auto stopHeartbeats = root.getChildFile ("stop-heartbeats");
    TestSiblingProcess process (pipeFolder, appData, 12, { "--heartbeat-stop-file", stopHeartbeats.getFullPathName() });
    ASSERT_TRUE (connectTo (process, 12));
    ASSERT_TRUE (process.waitForLine ("sent heartbeat "));
    EXPECT_TRUE (manager.isConnected());

    // The sibling stops its heartbeats: the watchdog ends the link.
    ASSERT_TRUE (stopHeartbeats.create());
    EXPECT_TRUE (waitUntil ([&] { return replies.losses.load() > 0; }));
    EXPECT_FALSE (manager.isConnected());
    EXPECT_FALSE (manager.ipcManager.serverConnected);
}

//==============================================================================
using CommunicationManagerEnd = LinkFixture;

TEST_F (CommunicationManagerEnd, ALinkDestroyedWhileDiscoveryIsSlowLeavesNothingRunning)
{
    // What a discovery pass can be slow in when the plug-in is unloaded. Each stall
    // holds the pass until the link is gone; none may touch the link afterwards
    // (the sanitizer build catches any read of freed memory), and every thread the
    // link started ends once the stall does.
    enum class Stall
    {
        folderLockHeldElsewhere, // another process of this user in the middle of a rewrite
        manyStaleLockLines,
        fileSystem // a stand-in for a file system that does not answer: the clock
    };

    const struct
    {
        const char* name;
        Stall stall;
    } cases[] { { "the shared files' lock held by another holder", Stall::folderLockHeldElsewhere },
                { "12,000 stale lock lines", Stall::manyStaleLockLines },
                { "a file system that stalls", Stall::fileSystem } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto threadsBefore = threadCount();
        auto link = std::make_unique<CommunicationManager>();
        configure (link->ipcManager);
        makePipe ("marrowvale_saltmere_1_2_5", juce::Time::currentTimeMillis());

        std::unique_ptr<LinkFiles::ScopedFolderLock> heldElsewhere;
        juce::WaitableEvent clockEntered, releaseClock;
        lockFile().deleteFile();

        if (c.stall == Stall::folderLockHeldElsewhere)
        {
            heldElsewhere = std::make_unique<LinkFiles::ScopedFolderLock> (productFolder());
            ASSERT_TRUE (heldElsewhere->isLocked());
        }
        else if (c.stall == Stall::manyStaleLockLines)
        {
            juce::StringArray stale;

            for (int i = 0; i < 12000; ++i)
                stale.add ("marrowvale_saltmere_" + juce::String (100000 + i) + "_2_5");

            ASSERT_TRUE (LinkFiles::writeLines (lockFile(), stale));
        }
        else
        {
            link->ipcManager.setClock ([&clockEntered, &releaseClock]
            {
                clockEntered.signal();
                releaseClock.wait (60000);
                return juce::Time::currentTimeMillis();
            });
        }

        link->startDiscoveringClients (-1);

        // The pass is under way: it has made the lock file and goes on to wait for
        // the lock; it has started on the stale lines; it is in the clock.
        if (c.stall == Stall::folderLockHeldElsewhere)
            ASSERT_TRUE (waitUntil ([this] { return lockFile().exists(); }));
        else if (c.stall == Stall::manyStaleLockLines)
            ASSERT_TRUE (waitUntil ([this] { return LinkFiles::readLines (lockFile()).size() < 12000; }));
        else
            ASSERT_TRUE (clockEntered.wait (60000));

        link.reset();

        heldElsewhere.reset();
        releaseClock.signal();
        EXPECT_TRUE (waitUntil ([&] { return threadCount() <= threadsBefore; }))
            << threadCount() - threadsBefore << " threads still running";
        EXPECT_TRUE (pipeFilesExist ("marrowvale_saltmere_1_2_5"));
        pipeFolder.deleteRecursively();
        pipeFolder.createDirectory();
    }
}

TEST_F (CommunicationManagerEnd, AProgramEndingRightAfterALinkWasDestroyedWaitsForItsDeletion)
{
    // A host that quits right after unloading the plug-in in the middle of a stalled
    // discovery pass: the deletion the link left to a thread of its own still runs
    // as the program ends, and must end before the framework's own objects it uses
    // go (the sanitizer build reads freed memory and the leak check fails otherwise).
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto destroyTheLinkAndEnd = [this]
    {
        auto link = std::make_unique<CommunicationManager>();
        configure (link->ipcManager);
        juce::WaitableEvent clockEntered, releaseClock;
        link->ipcManager.setClock ([&clockEntered, &releaseClock]
        {
            clockEntered.signal();
            releaseClock.wait (60000);
            return juce::Time::currentTimeMillis();
        });

        link->startDiscoveringClients (-1);

        if (! clockEntered.wait (60000))
            std::_Exit (2);

        link.reset();
        releaseClock.signal();
        std::exit (0);
    };

    EXPECT_EXIT (destroyTheLinkAndEnd(), ::testing::ExitedWithCode (0), "");
}
