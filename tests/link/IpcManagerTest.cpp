#include "link/IpcManager.h"

#include "link/LinkFiles.h"
#include "support/LinkFixture.h"
#include "support/OtherUser.h"
#include "support/TestSiblingProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <future>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Exposes the connection thread's entry so envelopes can be handed in directly.
struct ExposedIpcManager : IpcManager
{
    using IpcManager::messageReceived;
};

juce::MemoryBlock ints (std::initializer_list<int> values, const juce::MemoryBlock& tail = {})
{
    juce::MemoryOutputStream out;

    for (auto value : values)
        out.writeInt (value);

    out << tail;
    return out.getMemoryBlock();
}

constexpr juce::int64 fixedNow = 1'700'000'000'000;

juce::String saltmerePipe (int id, const juce::String& version = "2", juce::int64 timestamp = 5)
{
    return "marrowvale_saltmere_" + juce::String (id) + "_" + version + "_" + juce::String (timestamp);
}

// Counts the loss reports of one manager.
struct LossCounter
{
    void attach (IpcManager& ipc)
    {
        ipc.setOnConnectionLost ([this] { ++count; });
    }

    std::atomic<int> count { 0 };
};
} // namespace

//==============================================================================
TEST (IpcManagerEnvelope, IsFiveLittleEndianIntegersThenThePayload)
{
    IpcManager::IpcMessage message;
    message.type = 6;
    message.senderId = 0x01020304;
    message.productType = 3;
    message.extra = 9;
    message.payload = juce::MemoryBlock ("xyz", 3);

    EXPECT_EQ (message.toMemoryBlock(), ints ({ 6, 0x01020304, 3, 9, 3 }, juce::MemoryBlock ("xyz", 3)));
    EXPECT_EQ (IpcManager::IpcMessage().toMemoryBlock(), ints ({ 0, 0, 0, 0, 0 }));
}

TEST (IpcManagerEnvelope, ReceivedEnvelopesAreCheckedAndBounded)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        bool accepted;
        size_t payloadSize;
    } cases[] {
        { "type 7", ints ({ 7, 0, 0, 0, 0 }), false, 0 },
        { "type -1", ints ({ -1, 0, 0, 0, 0 }), false, 0 },
        { "product type 4", ints ({ 3, 0, 4, 0, 0 }), false, 0 },
        { "product type -1", ints ({ 3, 0, -1, 0, 0 }), false, 0 },
        { "product type 0", ints ({ 3, 0, 0, 0, 0 }), true, 0 },
        { "product type 1", ints ({ 3, 0, 1, 0, 0 }), true, 0 },
        { "product type 2", ints ({ 3, 0, 2, 0, 0 }), true, 0 },
        { "product type 3", ints ({ 3, 0, 3, 0, 0 }), true, 0 },
        { "payload size 0", ints ({ 6, 0, 0, 0, 0 }, juce::MemoryBlock ("ab", 2)), true, 0 },
        { "negative payload size", ints ({ 6, 0, 0, 0, -3 }, juce::MemoryBlock ("ab", 2)), true, 0 },
        { "payload size beyond the bytes", ints ({ 6, 0, 0, 0, 0x7fffffff }, juce::MemoryBlock ("abc", 3)), true, 3 },
        { "only the type", ints ({ 6 }), true, 0 },
        { "empty block", {}, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto envelope = IpcManager::IpcMessage::fromMemoryBlock (c.block);
        ASSERT_EQ (envelope.has_value(), c.accepted);

        if (envelope.has_value())
        {
            EXPECT_EQ (envelope->payload.getSize(), c.payloadSize);
        }
    }
}

TEST (IpcManagerEnvelope, ConnectingSideActsOnlyOnEnvelopesMeantForIt)
{
    ExposedIpcManager ipc;
    ipc.ownProductType = productKelpfold;
    LossCounter losses;
    losses.attach (ipc);

    std::atomic<int> delivered { 0 };
    VireonMessage lastMessage;
    ipc.setMessageCallback ([&] (const VireonMessage& message)
    {
        lastMessage = message;
        ++delivered;
    });

    // A bare payload type delivers a message decoded from nothing.
    ipc.messageReceived (ints ({ 6 }));
    EXPECT_EQ (delivered, 1);
    EXPECT_EQ (lastMessage.kind, 0);
    EXPECT_EQ (lastMessage.moduleData.getSize(), 0u);

    // Payloads with out-of-range envelope fields never arrive.
    ipc.messageReceived (ints ({ 6, 0, 4, 0, 4 }, ints ({ 1 })));
    ipc.messageReceived (ints ({ 8, 0, 0, 0, 4 }, ints ({ 1 })));
    EXPECT_EQ (delivered, 1);

    // An acknowledgement nobody waits for, heartbeats and connect requests
    // while idle, and a disconnect while idle change nothing.
    for (auto type : { 1, 3, 0, 2, 4, 5 })
        ipc.messageReceived (ints ({ type, 0, 2, 0, 0 }));

    EXPECT_FALSE (ipc.serverConnected);
    EXPECT_FALSE (ipc.clientConnected);
    EXPECT_EQ (losses.count, 0);

    // Once closing, nothing is handled at all.
    ipc.closing = true;
    ipc.messageReceived (ints ({ 6 }));
    EXPECT_EQ (delivered, 1);
}

TEST (IpcManagerEnvelope, AnyOtherOwnProductTypeTakesAHeartbeatAsAnIncomingConnection)
{
    ExposedIpcManager ipc;
    ipc.ownProductType = productSaltmere;
    LossCounter losses;
    losses.attach (ipc);

    ipc.messageReceived (ints ({ 3, 0, 0, 0, 0 }));
    EXPECT_TRUE (ipc.serverConnected);

    ipc.messageReceived (ints ({ 2, 0, 0, 0, 0 }));
    EXPECT_FALSE (ipc.serverConnected);
    EXPECT_EQ (losses.count, 1);
}

//==============================================================================
TEST (IpcManagerPipeName, FollowsTheFiveFieldRules)
{
    const struct
    {
        const char* name;
        bool valid;
        int productIndex, clientId, version;
        juce::int64 timestamp;
    } cases[] {
        { "marrowvale_saltmere_4711_2_1700000000123", true, 1, 4711, 2, 1700000000123 },
        { "marrowvale_kelpfold_12_3_9", true, 2, 12, 3, 9 },
        { "marrowvale_SALTMERE_12_2_9", true, 1, 12, 2, 9 },
        { "marrowvaleanything_KelpFold_0__x", true, 2, 0, 0, 0 },
        { "marrowvale_saltmere_12_2_-5", true, 1, 12, 2, -5 },
        { "marrowvale_saltmere_99999999999_2_9", true, 1, INT_MAX, 2, 9 },
        { "marrowvale_saltmere1_12_2_9", false, 0, 0, 0, 0 },
        { "marrowvale_looper_12_2_9", false, 0, 0, 0, 0 },
        { "marrowvale_saltmere_12_2", false, 0, 0, 0, 0 },
        { "marrowvale_saltmere_12_2_9_1", false, 0, 0, 0, 0 },
        { "marrowvale_saltmere_-12_2_9", false, 0, 0, 0, 0 },
        { "marrowvale_saltmere_12_v2_9", false, 0, 0, 0, 0 },
        { "other_saltmere_12_2_9", false, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pipe = IpcManager::DiscoveredClientPipe::parse (c.name);
        ASSERT_EQ (pipe.has_value(), c.valid);

        if (! c.valid)
            continue;

        EXPECT_EQ (pipe->pipeName, c.name);
        EXPECT_EQ (pipe->productIndex, c.productIndex);
        EXPECT_EQ (pipe->clientId, c.clientId);
        EXPECT_EQ (pipe->protocolVersion, c.version);
        EXPECT_EQ (pipe->timestamp, c.timestamp);
    }
}

//==============================================================================
class IpcManagerDiscovery : public LinkFixture
{
protected:
    IpcManagerDiscovery()
    {
        configure (ipc);
        ipc.setClock ([] { return fixedNow; });
    }

    juce::Array<AvailableClient> pass()
    {
        int requested = -1;
        return ipc.runDiscoveryPass (requested).value();
    }

    IpcManager ipc;
};

TEST_F (IpcManagerDiscovery, AFreshRegisteredPipeIsListed)
{
    makePipe (saltmerePipe (12), fixedNow);

    const auto clients = pass();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0].productType, productSaltmere);
    EXPECT_EQ (clients[0].clientId, 12);
    EXPECT_EQ (clients[0].displayId, 12);
    EXPECT_FALSE (clients[0].clientOutdated);
    EXPECT_FALSE (clients[0].hostOutdated);

    // The shared files were made where they belong.
    EXPECT_TRUE (registryFile().existsAsFile());
    EXPECT_TRUE (lockFile().existsAsFile());
}

TEST_F (IpcManagerDiscovery, StaleOrUnregisteredPipesLoseTheirFiles)
{
    const struct
    {
        const char* name;
        std::optional<juce::int64> registryTime;
        bool stays;
    } cases[] {
        { "marrowvale_saltmere_1_2_5", fixedNow - 180000, false },
        { "marrowvale_saltmere_2_2_5", fixedNow - 179999, true },
        { "marrowvale_saltmere_3_2_5", fixedNow + 60000, true },
        { "marrowvale_saltmere_4_2_5", std::nullopt, false },
        { "marrowvale_saltmere_5_2_5", std::numeric_limits<juce::int64>::min(), false },
    };

    for (const auto& c : cases)
        makePipe (c.name, c.registryTime);

    // Two separators in a row leave the time stamp empty: a stale entry.
    makePipe ("marrowvale_saltmere_6_2_5", std::nullopt);

    // Files untouched for as long as an entry stays fresh.
    for (const auto* name : { "marrowvale_saltmere_1_2_5", "marrowvale_saltmere_2_2_5", "marrowvale_saltmere_3_2_5",
                              "marrowvale_saltmere_4_2_5", "marrowvale_saltmere_5_2_5", "marrowvale_saltmere_6_2_5" })
        setPipeFilesTime (name, fixedNow - 180000);

    LinkFiles::updateLines (registryFile(), [] (LinkFiles::Lines& lines)
    {
        lines.push_back (("marrowvale_saltmere_6_2_5  " + juce::String (fixedNow)).toStdString());
        lines.push_back (("marrowvale_saltmere_77_2_5 " + juce::String (fixedNow)).toStdString()); // no such pipe
        return true;
    });

    juce::StringArray listed;

    for (const auto& client : pass())
        listed.add (juce::String (client.clientId));

    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString (","), "2,3");

    for (const auto& c : cases)
        EXPECT_EQ (pipeFilesExist (c.name), c.stays) << c.name;

    EXPECT_FALSE (pipeFilesExist ("marrowvale_saltmere_6_2_5"));

    // Registry lines of pipes that are gone disappear at the next pass.
    pass();
    const auto registry = LinkFiles::readLines (registryFile());
    EXPECT_EQ (registry.size(), 2);

    for (const auto& line : registry)
        EXPECT_TRUE (line.startsWith ("marrowvale_saltmere_2_") || line.startsWith ("marrowvale_saltmere_3_")) << line;
}

TEST_F (IpcManagerDiscovery, ALiveSiblingKeepsItsLineAndItsPipeThroughReadsThatMissThem)
{
    // Siblings write the registry without the lock, so one read can miss a live
    // sibling's line: a sibling rewriting it in place leaves it empty or cut short
    // for a moment, and a new sibling may write its line before or after its pipe.
    // A line seen fresh in the previous pass, or pipe files younger than an entry
    // stays fresh, keep the files; only a pipe missing from two passes in a row
    // loses its line.
    const auto name = saltmerePipe (1);
    const auto line = (name + " " + juce::String (fixedNow)).toStdString();
    using Registry = std::vector<std::string>;

    const struct
    {
        const char* name;
        bool pipeBefore;          // the pipe exists at the first read
        juce::int64 filesTime;    // when its files were last written
        Registry first, second;   // what the first and the second read find
        bool listedFirst, listedSecond, filesStay;
    } cases[] {
        { "an empty read after a fresh one", true, fixedNow - 180000, { line }, {}, true, false, true },
        { "a read cut inside the time", true, fixedNow - 180000, { line }, { line.substr (0, line.size() - 9) }, true, false, true },
        { "a read cut inside the name", true, fixedNow - 180000, { line }, { line.substr (0, 12) }, true, false, true },
        { "no line yet, young files", true, fixedNow - 179999, {}, {}, false, false, true },
        { "no line, files as old as a stale entry", true, fixedNow - 180000, {}, {}, false, false, false },
        { "the line before the pipe", false, fixedNow, { line }, { line }, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IpcManager manager;
        configure (manager);
        manager.setClock ([] { return fixedNow; });
        const auto listed = [&manager]
        {
            int requested = -1;
            const auto clients = manager.runDiscoveryPass (requested).value();
            return std::any_of (clients.begin(), clients.end(), [] (const AvailableClient& a) { return a.clientId == 1; });
        };

        productFolder().createDirectory();
        ASSERT_TRUE (LinkFiles::writeLineBytes (registryFile(), c.first));

        if (c.pipeBefore)
        {
            makePipe (name, std::nullopt);
            setPipeFilesTime (name, c.filesTime);
        }

        EXPECT_EQ (listed(), c.listedFirst);

        if (! c.pipeBefore)
        {
            makePipe (name, std::nullopt);
            setPipeFilesTime (name, c.filesTime);
        }

        ASSERT_TRUE (LinkFiles::writeLineBytes (registryFile(), c.second));
        EXPECT_EQ (listed(), c.listedSecond);
        EXPECT_EQ (pipeFilesExist (name), c.filesStay);
        EXPECT_EQ (*LinkFiles::readLineBytes (registryFile()), c.second);

        for (const auto* suffix : { "_in", "_out" })
            pipeFolder.getChildFile (name + suffix).deleteFile();
    }
}

TEST_F (IpcManagerDiscovery, ALineOfAGonePipeGoesAtTheSecondPassThatFindsItWhateverSiblingsWriteMeanwhile)
{
    // A line whose pipe is missing may be a sibling's that has not made its pipe
    // yet: it stays through the first pass that finds it, and goes at the next,
    // though siblings announce themselves between every two passes.
    makePipe (saltmerePipe (1), fixedNow);
    const auto gone = (saltmerePipe (9) + " " + juce::String (fixedNow)).toStdString();
    LinkFiles::updateLines (registryFile(), [&] (LinkFiles::Lines& lines)
    {
        lines.push_back (gone);
        return true;
    });

    const auto registryHas = [this] (const std::string& line)
    {
        const auto lines = *LinkFiles::readLineBytes (registryFile());
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    };

    // A sibling announces itself before every pass: its line, then its pipe.
    std::vector<std::string> announced;
    const auto announce = [&] (int id)
    {
        announced.push_back ((saltmerePipe (id) + " " + juce::String (fixedNow)).toStdString());
        LinkFiles::updateLines (registryFile(), [&] (LinkFiles::Lines& lines)
        {
            lines.push_back (announced.back());
            return true;
        });
        makePipe (saltmerePipe (id), std::nullopt);
    };

    announce (2);
    EXPECT_EQ (pass().size(), 2);
    EXPECT_TRUE (registryHas (gone));

    announce (3);
    EXPECT_EQ (pass().size(), 3);
    EXPECT_FALSE (registryHas (gone));

    for (const auto& line : announced)
        EXPECT_TRUE (registryHas (line)) << line;
}

TEST_F (IpcManagerDiscovery, ALineWrittenIntoARegistryThatARewriteReplacedComesBackAtALaterPassOrWhenDiscoveryEnds)
{
    // A sibling opens the registry to append its line, and writes it only once a
    // pass has moved a rewritten registry over the file it opened, even a pass after.
    makePipe (saltmerePipe (1), fixedNow);
    const auto registryHas = [this] (const juce::String& line)
    {
        const auto lines = *LinkFiles::readLineBytes (registryFile());
        return std::find (lines.begin(), lines.end(), line.toStdString()) != lines.end();
    };

    for (const auto discoveryEnds : { false, true })
    {
        SCOPED_TRACE (discoveryEnds ? "discovery ends" : "a later pass");
        const auto id = discoveryEnds ? 3 : 2;
        const auto gone = saltmerePipe (100 + id) + " 5", late = saltmerePipe (id) + " " + juce::String (fixedNow);
        LinkFiles::updateLines (registryFile(), [&] (LinkFiles::Lines& lines)
        {
            lines.push_back (gone.toStdString());
            return true;
        });
        pass(); // finds the line of the gone pipe, which stays this once

        const auto appender = open (registryFile().getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE (appender, 0);
        const auto appendLate = [&]
        {
            EXPECT_FALSE (registryHas (gone)); // the registry was rewritten
            makePipe (saltmerePipe (id), std::nullopt);
            const auto bytes = ("\r\n" + late).toStdString();
            EXPECT_EQ (::write (appender, bytes.data(), bytes.size()), (ssize_t) bytes.size());
            close (appender);
        };

        if (discoveryEnds)
        {
            std::atomic<int> passes { 0 };
            ipc.startDiscoveringClients ([&] (juce::Array<AvailableClient>)
            {
                if (passes++ == 0)
                {
                    appendLate();
                    ipc.stopDiscovering();
                }
            }, -1);
            ASSERT_TRUE (waitUntil ([&] { return passes > 0 && ! ipc.discovering.load(); }));
        }
        else
        {
            pass();
            pass();
            appendLate();
            const auto clients = pass();
            EXPECT_TRUE (std::any_of (clients.begin(), clients.end(), [id] (const AvailableClient& c) { return c.clientId == id; }));
        }

        EXPECT_TRUE (registryHas (late));
    }
}

TEST_F (IpcManagerDiscovery, ARegistryOverTheReadLimitOrWithAnOversizeLineIsTrimmedAndListsEverySibling)
{
    // Each line that cannot be a sibling's is skipped, not the whole registry, and
    // a registry too large to read whole is trimmed at once to the lines of live
    // pipes, each of those as it was.
    const auto live = [] (int id) { return (saltmerePipe (id) + " " + juce::String (fixedNow)).toStdString(); };
    using Lines = LinkFiles::Lines;

    const auto goneLines = []
    {
        Lines lines;

        for (int id = 1000; id < 41000; ++id)
            lines.push_back ((saltmerePipe (id) + " " + juce::String (fixedNow)).toStdString());

        return lines;
    };

    std::string junk (1024 * 1024 + 1, '\0');

    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = (char) ((i * 7919 + 13) % 256 == '\n' ? 'x' : (i * 7919 + 13) % 256);

    const struct
    {
        const char* what;
        Lines before, after;
    } cases[] {
        { "40,000 lines of gone pipes", [&] { auto l = goneLines(); l.insert (l.begin() + 20000, live (1)); l.push_back (live (2)); return l; }(),
          { live (1), live (2) } },
        { "a line of 1 MB of text", { live (1), std::string (1024 * 1024 + 1, 'x'), live (2) }, { live (1), live (2) } },
        { "a line of 1 MB that is not text", { live (1), junk, live (2) }, { live (1), live (2) } },
        { "a line of 1 MB naming a live pipe", { live (1), live (2) + std::string (1024 * 1024, '7') }, { live (1) } },
        { "a line of 5 kB in a small registry", { live (1), std::string (5000, 'x'), live (2) }, { live (1), live (2) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IpcManager manager;
        configure (manager);
        manager.setClock ([] { return fixedNow; });
        productFolder().createDirectory();
        ASSERT_TRUE (LinkFiles::writeLineBytes (registryFile(), c.before));
        makePipe (saltmerePipe (1), std::nullopt);
        makePipe (saltmerePipe (2), std::nullopt);

        int requested = -1;
        const auto clients = manager.runDiscoveryPass (requested).value();
        juce::StringArray listed;

        for (const auto& client : clients)
            listed.add (juce::String (client.clientId));

        // The line of 1 MB naming the second sibling is not its line: without
        // another, it is not listed, and its files stay through this pass.
        EXPECT_EQ (listed.joinIntoString (","), c.after.size() == 2 ? "1,2" : "1");
        EXPECT_TRUE (pipeFilesExist (saltmerePipe (1)) && pipeFilesExist (saltmerePipe (2)));
        EXPECT_EQ (LinkFiles::readLineBytes (registryFile()), std::optional<Lines> (c.after));

        for (const auto& name : { saltmerePipe (1), saltmerePipe (2) })
            for (const auto* suffix : { "_in", "_out" })
                pipeFolder.getChildFile (name + suffix).deleteFile();
    }
}

TEST_F (IpcManagerDiscovery, StaleLockLinesGoInOneRewrite)
{
    // The free sibling is listed by the first pass however many stale lines the
    // lock file holds: they all go in one rewrite. A watch on the folder counts the
    // rewrites by the files they write beside the lock file (its name and "_saving_").
    for (const auto staleLines : { 1000, 32000 })
    {
        SCOPED_TRACE (staleLines);
        makePipe (saltmerePipe (1), fixedNow);
        makePipe (saltmerePipe (2), fixedNow);
        juce::StringArray lines { saltmerePipe (2) };

        for (int i = 0; i < staleLines; ++i)
            lines.add ("marrowvale_saltmere_" + juce::String (100000 + i) + "_2_5");

        lines.add (saltmerePipe (2));
        ASSERT_TRUE (LinkFiles::writeLines (lockFile(), lines));

        const auto watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (inotify_add_watch (watch, productFolder().getFullPathName().toRawUTF8(), IN_CREATE), 0);

        const auto clients = pass();
        ASSERT_EQ (clients.size(), 1);
        EXPECT_EQ (clients[0].clientId, 1);
        EXPECT_EQ (LinkFiles::readLines (lockFile()), (juce::StringArray { saltmerePipe (2), saltmerePipe (2) }));

        int rewrites = 0;
        alignas (inotify_event) char events[4096];

        for (;;)
        {
            const auto count = read (watch, events, sizeof (events));

            if (count <= 0)
                break;

            for (ssize_t offset = 0; offset < count;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (events + offset);
                rewrites += (event->mask & IN_Q_OVERFLOW) != 0 ? staleLines
                            : event->len > 0 && juce::String (event->name).startsWith (".connections.lock_saving_") ? 1 : 0;
                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }

        close (watch);
        ASSERT_EQ (rewrites, 1);

        for (const auto id : { 1, 2 })
            for (const auto* suffix : { "_in", "_out" })
                pipeFolder.getChildFile (saltmerePipe (id) + suffix).deleteFile();
    }
}

TEST_F (IpcManagerDiscovery, LockedPipesAreHiddenAndStaleLockLinesRemoved)
{
    makePipe (saltmerePipe (1), fixedNow);
    makePipe (saltmerePipe (2), fixedNow);
    productFolder().createDirectory();
    ASSERT_TRUE (LinkFiles::writeLines (lockFile(), { saltmerePipe (2), saltmerePipe (9), saltmerePipe (2) }));

    const auto clients = pass();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0].clientId, 1);
    EXPECT_TRUE (pipeFilesExist (saltmerePipe (2)));
    EXPECT_EQ (LinkFiles::readLines (lockFile()), (juce::StringArray { saltmerePipe (2), saltmerePipe (2) }));
}

TEST_F (IpcManagerDiscovery, ProtocolVersionsMarkOutdatedSides)
{
    const struct
    {
        int id;
        const char* version;
        bool clientOutdated, hostOutdated;
    } cases[] { { 1, "1", true, false }, { 2, "2", false, false }, { 3, "3", false, true },
                { 4, "12", false, true }, { 5, "0", true, false }, { 6, "", true, false } };

    for (const auto& c : cases)
        makePipe (saltmerePipe (c.id, c.version), fixedNow);

    const auto clients = pass();
    ASSERT_EQ (clients.size(), (int) std::size (cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto* client = std::find_if (clients.begin(), clients.end(), [&] (const auto& a) { return a.clientId == c.id; });
        ASSERT_NE (client, clients.end());
        EXPECT_EQ (client->clientOutdated, c.clientOutdated);
        EXPECT_EQ (client->hostOutdated, c.hostOutdated);
    }
}

TEST_F (IpcManagerDiscovery, OfTwoPipesWithOneIdTheNewerStays)
{
    makePipe (saltmerePipe (12, "2", 9), fixedNow);
    makePipe (saltmerePipe (12, "2", 5), fixedNow);
    makePipe ("marrowvale_kelpfold_12_2_7", fixedNow);

    const auto clients = pass();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0].clientId, 12);
    EXPECT_EQ (ipc.getDiscoveredPipes()[0].pipeName, saltmerePipe (12, "2", 9));
    EXPECT_TRUE (pipeFilesExist (saltmerePipe (12, "2", 9)));
    EXPECT_FALSE (pipeFilesExist (saltmerePipe (12, "2", 5)));
    EXPECT_FALSE (pipeFilesExist ("marrowvale_kelpfold_12_2_7"));
}

TEST_F (IpcManagerDiscovery, FilesThatAreNotSafePipesAreNeitherListedNorDeleted)
{
    makePipe (saltmerePipe (1), std::nullopt, 0620); // group-writable, and unregistered
    makePipe (saltmerePipe (2), fixedNow, 0602);
    pipeFolder.getChildFile (saltmerePipe (3) + "_in").replaceWithText ("plain file");
    makePipe ("elsewhere", std::nullopt);
    ASSERT_TRUE (pipeFolder.getChildFile ("elsewhere_in")
                     .createSymbolicLink (pipeFolder.getChildFile (saltmerePipe (4) + "_in"), true));

    EXPECT_TRUE (pass().isEmpty());
    EXPECT_TRUE (ipc.getAvailableNamedPipes().isEmpty());
    EXPECT_TRUE (pipeFilesExist (saltmerePipe (1)));
    EXPECT_TRUE (pipeFilesExist (saltmerePipe (2)));
    EXPECT_TRUE (pipeFilesExist (saltmerePipe (3)));
    EXPECT_TRUE (pipeFolder.getChildFile (saltmerePipe (4) + "_in").isSymbolicLink());
}

TEST_F (IpcManagerDiscovery, ConfigurationFilesAreNotTouchedWhileClosing)
{
    ipc.closing = true;
    EXPECT_EQ (ipc.getConfigFile (".connections.registry"), juce::File());
    EXPECT_TRUE (ipc.getLockedPipes ({ "x" }).isEmpty());
    EXPECT_FALSE (appData.getChildFile ("Application Support").exists());
}

//==============================================================================
class IpcManagerLink : public LinkFixture
{
protected:
    IpcManagerLink()
    {
        configure (ipc);
        losses.attach (ipc);
    }

    // Starts a sibling and finds it, making passes as the discovery job does.
    std::optional<AvailableClient> startSibling (TestSiblingProcess& sibling)
    {
        if (! sibling.start())
            return std::nullopt;

        std::optional<AvailableClient> found;

        waitUntil ([&]
        {
            int requested = -1;
            const auto clients = ipc.runDiscoveryPass (requested).value();

            for (const auto& client : clients)
                if (sibling.pipeName.contains ("_" + juce::String (client.clientId) + "_"))
                    found = client;

            return found.has_value();
        });

        return found;
    }

    bool lockFileNames (const juce::String& pipeName) const
    {
        return LinkFiles::readLines (lockFile()).contains (pipeName);
    }

    // Lets any second report of a loss arrive before counting.
    void settle()
    {
        waitUntil ([this] { return losses.count.load() > 1; }, fastTimings().watchdogTimeoutMs + 500);
    }

    // Raw MIDI as the audio block forwards it.
    std::unique_ptr<AudioBlockDriver> driveAudioBlocks()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        VireonMessage message;
        message.kind = VireonMessage::kindRawMidi;
        message.setMidiData (midi);
        return std::make_unique<AudioBlockDriver> ([this, payload = message.toMemoryBlock()] { ipc.sendMessageExternal (payload); });
    }

    IpcManager ipc;
    LossCounter losses;
};

TEST_F (IpcManagerLink, HandshakeHeartbeatAndLocalClose)
{
    TestSiblingProcess sibling (pipeFolder, appData, 5);
    const auto client = startSibling (sibling);
    ASSERT_TRUE (client.has_value());

    std::atomic<int> connectedProduct { -1 };
    ASSERT_TRUE (ipc.connectToClient (*client, [&] (ProductType type) { connectedProduct = type; }));

    EXPECT_EQ (connectedProduct, productSaltmere);
    EXPECT_TRUE (ipc.clientConnected);
    EXPECT_EQ (ipc.clientId, 5);
    EXPECT_EQ (ipc.getConnectedPipeName(), sibling.pipeName);
    EXPECT_TRUE (lockFileNames (sibling.pipeName));

    // A second attempt while connected is refused at once.
    EXPECT_FALSE (ipc.connectToClient (*client, {}));

    // Our heartbeats reach the sibling, and its heartbeats keep the link up well
    // past the watchdog's limit.
    EXPECT_TRUE (sibling.waitForLines ("heartbeat", 3));
    EXPECT_TRUE (sibling.waitForLines ("sent heartbeat ", 2 * fastTimings().watchdogTimeoutMs / 100));
    EXPECT_TRUE (ipc.clientConnected);
    EXPECT_EQ (losses.count, 0);

    ipc.closeConnection();
    EXPECT_FALSE (ipc.clientConnected);
    EXPECT_FALSE (ipc.isConnected());
    EXPECT_EQ (losses.count, 1);
    EXPECT_FALSE (lockFileNames (sibling.pipeName));
    ASSERT_TRUE (sibling.waitForLine ("disconnect"));
    EXPECT_EQ (sibling.countLines ("connect-request"), 1);

    settle();
    EXPECT_EQ (losses.count, 1);
}

TEST_F (IpcManagerLink, AFailedHandshakeLeavesNoLink)
{
    // The usual time-out where the handshake must fail, far from the late
    // acknowledgement's delay; where it must succeed, a time-out no loaded machine
    // runs into.
    constexpr int usualTimeoutMs = 3000, generousTimeoutMs = 60000;

    const struct
    {
        const char* name;
        juce::StringArray arguments;
        bool connects, waitsOutTheTimeout;
        int timeoutMs;
    } cases[] {
        { "no acknowledgement", { "--no-ack" }, false, true, usualTimeoutMs },
        { "acknowledgement after the time-out", { "--ack-delay-ms", "30000" }, false, true, usualTimeoutMs },
        { "acknowledgement within the time-out", { "--ack-delay-ms", "100" }, true, false, generousTimeoutMs },
        { "acknowledgement naming another product", { "--ack-product", "3" }, false, true, usualTimeoutMs },
        { "disconnect right behind the acknowledgement", { "--disconnect-with-ack" }, false, false, usualTimeoutMs },
    };

    int id = 20;
    const auto audio = driveAudioBlocks();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto timings = fastTimings();
        timings.acknowledgementTimeoutMs = c.timeoutMs;
        ipc.setTimings (timings);

        TestSiblingProcess sibling (pipeFolder, appData, ++id, c.arguments);
        const auto client = startSibling (sibling);
        ASSERT_TRUE (client.has_value());

        // Audio blocks keep going while the handshake waits.
        const auto blocksBefore = audio->blocks();
        EXPECT_EQ (ipc.connectToClient (*client, {}), c.connects);

        if (c.waitsOutTheTimeout)
        {
            EXPECT_GT (audio->blocks() - blocksBefore, 10);
        }

        EXPECT_EQ (ipc.clientConnected.load(), c.connects);
        EXPECT_EQ (ipc.isConnected(), c.connects);
        EXPECT_EQ (lockFileNames (sibling.pipeName), c.connects);

        ipc.closeConnection();
        EXPECT_EQ (losses.count.exchange (0), c.connects ? 1 : 0);
    }
}

TEST_F (IpcManagerLink, ALeftoverPipeOfAnExitedSiblingFailsWithoutWaiting)
{
    auto timings = fastTimings();
    timings.acknowledgementTimeoutMs = 60000;
    ipc.setTimings (timings);

    TestSiblingProcess sibling (pipeFolder, appData, 31, { "--exit-at-start" });
    const auto client = startSibling (sibling);
    ASSERT_TRUE (client.has_value());

    // Only once it has gone is its pipe left without a reader.
    ASSERT_TRUE (sibling.waitForExit());

    std::atomic<int> result { -1 };
    ipc.connectToClientAsync (*client, {}, [&] (bool connected) { result = connected ? 1 : 0; });

    // Far sooner than the acknowledgement time-out.
    ASSERT_TRUE (waitUntil ([&] { return result.load() >= 0; }, 10000));
    EXPECT_EQ (result, 0);
    EXPECT_FALSE (ipc.clientConnected);
    EXPECT_EQ (sibling.countLines ("connect-request"), 0);
}

TEST_F (IpcManagerLink, ALostLinkIsReportedOnceAndLeavesTheLockFile)
{
    auto timings = fastTimings();
    timings.watchdogTimeoutMs = 800;
    ipc.setTimings (timings);

    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] {
        { "no heartbeats", { "--no-heartbeat" } },
        { "exit once linked", { "--exit-when-linked" } },
        { "disconnect from the sibling", { "--unsolicited-disconnect" } },
        { "frame declaring 2 GB", { "--hostile-frame" } },
    };

    int id = 40;
    const auto audio = driveAudioBlocks();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSiblingProcess sibling (pipeFolder, appData, ++id, c.arguments);
        const auto client = startSibling (sibling);
        ASSERT_TRUE (client.has_value());
        ASSERT_TRUE (ipc.connectToClient (*client, {}));

        ASSERT_TRUE (waitUntil ([&] { return losses.count.load() > 0; }));
        EXPECT_TRUE (audio->advances (20));
        EXPECT_FALSE (ipc.clientConnected);
        EXPECT_FALSE (lockFileNames (sibling.pipeName));
        EXPECT_TRUE (ipc.getConnectedPipeName().isEmpty());

        settle();
        EXPECT_EQ (losses.count.exchange (0), 1);
    }
}

TEST_F (IpcManagerLink, AHandshakeRequestFromTheSiblingIsIgnored)
{
    TestSiblingProcess sibling (pipeFolder, appData, 51, { "--unsolicited-handshake" });
    const auto client = startSibling (sibling);
    ASSERT_TRUE (client.has_value());
    ASSERT_TRUE (ipc.connectToClient (*client, {}));

    // The request goes out at our first heartbeat; any answer would arrive
    // before the third.
    ASSERT_TRUE (sibling.waitForLines ("heartbeat", 3));
    EXPECT_EQ (sibling.countLines ("envelope 1"), 0);
    EXPECT_FALSE (ipc.serverConnected);
    EXPECT_TRUE (ipc.clientConnected);
}

TEST_F (IpcManagerLink, SiblingsMarkedAndSupersededThroughTheirPipeNames)
{
    TestSiblingProcess outdated (pipeFolder, appData, 61, { "--version", "1" });
    TestSiblingProcess older (pipeFolder, appData, 62, { "--timestamp", "100" });
    TestSiblingProcess newer (pipeFolder, appData, 62, { "--timestamp", "200" });
    ASSERT_TRUE (outdated.start() && older.start() && newer.start());

    int requested = -1;
    const auto clients = ipc.runDiscoveryPass (requested).value();
    ASSERT_EQ (clients.size(), 2);
    EXPECT_EQ (clients[0].clientId + clients[1].clientId, 61 + 62);

    for (const auto& client : clients)
        EXPECT_EQ (client.clientOutdated, client.clientId == 61);

    EXPECT_FALSE (pipeFilesExist (older.pipeName));
    EXPECT_TRUE (pipeFilesExist (newer.pipeName));
}

TEST_F (IpcManagerLink, ADiscoveryJobAskedForAClientConnectsToItByItself)
{
    TestSiblingProcess other (pipeFolder, appData, 71);
    TestSiblingProcess wanted (pipeFolder, appData, 72);
    ASSERT_TRUE (other.start() && wanted.start());

    juce::CriticalSection lock;
    juce::Array<juce::Array<AvailableClient>> results;
    ipc.startDiscoveringClients ([&] (juce::Array<AvailableClient> clients)
    {
        const juce::ScopedLock sl (lock);
        results.add (clients);
    }, 72);

    ASSERT_TRUE (waitUntil ([&] { return ipc.clientConnected.load() && ! ipc.discovering.load(); }));
    EXPECT_EQ (ipc.clientId, 72);
    EXPECT_EQ (ipc.getConnectedPipeName(), wanted.pipeName);

    // The pass that connected reports no more than the clients before the wanted
    // one, which depends on the folder's order.
    const juce::ScopedLock sl (lock);
    ASSERT_FALSE (results.isEmpty());
    const auto& last = results.getReference (results.size() - 1);
    EXPECT_LE (last.size(), 1);

    for (const auto& client : last)
        EXPECT_EQ (client.clientId, 71);
}

TEST_F (IpcManagerLink, AConnectionThatStopsDiscoveryMidPassLeavesTheListAsTheLastWholePassFoundIt)
{
    TestSiblingProcess sibling (pipeFolder, appData, 73, { "--no-ack" });
    ASSERT_TRUE (sibling.start());
    auto timings = fastTimings();
    timings.acknowledgementTimeoutMs = 200;
    ipc.setTimings (timings);

    // The clock holds one pass where it reads the time: a slow file system, or a
    // loaded machine, leaves a pass that long between its reads and its report.
    std::atomic<bool> holdNextPass { false };
    juce::WaitableEvent held, release;
    ipc.setClock ([&]
    {
        if (holdNextPass.exchange (false))
        {
            held.signal();
            release.wait (60000);
        }

        return juce::Time::currentTimeMillis();
    });

    juce::CriticalSection lock;
    juce::Array<juce::Array<AvailableClient>> results;
    ipc.startDiscoveringClients ([&] (juce::Array<AvailableClient> clients)
    {
        const juce::ScopedLock sl (lock);
        results.add (clients);
    }, -1);

    const auto lastResult = [&]
    {
        const juce::ScopedLock sl (lock);
        return results.isEmpty() ? juce::Array<AvailableClient>() : results.getLast();
    };

    ASSERT_TRUE (waitUntil ([&] { return lastResult().size() == 1; }));
    const auto client = lastResult()[0];
    EXPECT_EQ (client.clientId, 73);

    // The page's button connects while the pass is held; the attempt asks
    // discovery to stop and waits for the pass to end.
    holdNextPass = true;
    ASSERT_TRUE (held.wait (60000));
    std::atomic<bool> finished { false };
    ipc.connectToClientAsync (client, {}, [&] (bool) { finished = true; });
    ASSERT_TRUE (waitUntil ([&] { return ipc.stopDiscovery.load(); }));
    release.signal();

    ASSERT_TRUE (waitUntil ([&] { return finished.load() && ! ipc.discovering.load(); }));
    ASSERT_TRUE (sibling.waitForLine ("connect-request"));
    EXPECT_FALSE (ipc.clientConnected);

    // The pass cut short reported nothing: the sibling is still listed.
    const juce::ScopedLock sl (lock);

    for (const auto& result : results)
    {
        ASSERT_EQ (result.size(), 1);
        EXPECT_EQ (result[0].clientId, 73);
    }
}

//==============================================================================
namespace
{
// The full path of a name of raw bytes inside a folder, for names no juce::File
// can hold.
std::string pathIn (const juce::File& folder, const std::string& name)
{
    return folder.getFullPathName().toStdString() + "/" + name;
}

bool pathExists (const std::string& path)
{
    struct stat status {};
    return lstat (path.c_str(), &status) == 0;
}

mode_t modeOf (const juce::File& file)
{
    struct stat status {};
    return lstat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// Files and folders made while it lives get the usual permissions asked for,
// whatever the test runner's own setting.
struct ScopedUmask
{
    explicit ScopedUmask (mode_t mask) : previous (umask (mask)) {}
    ~ScopedUmask() { umask (previous); }
    mode_t previous;
};
} // namespace

TEST_F (IpcManagerDiscovery, FileNamesNoPipeCanHaveAreSkippedBeforeTheyBecomeText)
{
    makePipe (saltmerePipe (12), fixedNow);

    // Anyone may name files in the pipe folder. Names a pipe cannot have: bytes
    // that are not UTF-8 (the first overflowed the framework's listing), and
    // characters outside printable ASCII, on empty files and on FIFOs of this user.
    const std::string emptyFiles[] { "marrowvale\x80" + std::string (240, 'x'), "marrowvale_saltmere_13_2_\xff_in" };
    const std::string fifos[] { "marrowvale_saltmere_14_2_5\xc3\xa9", "marrowvale_saltmere_15_2 5", "marrowvale_saltmere_16_2_5\t" };

    for (const auto& name : emptyFiles)
    {
        const auto descriptor = open (pathIn (pipeFolder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (descriptor, 0);
        close (descriptor);
    }

    for (const auto& name : fifos)
        for (const auto* suffix : { "_in", "_out" })
            ASSERT_EQ (mkfifo (pathIn (pipeFolder, name + suffix).c_str(), 0600), 0);

    EXPECT_EQ (ipc.getAvailableNamedPipes(), juce::StringArray { saltmerePipe (12) });
    const auto clients = pass();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0].clientId, 12);

    // Passed over, and so never deleted as unregistered pipes either.
    for (const auto& name : emptyFiles)
        EXPECT_TRUE (pathExists (pathIn (pipeFolder, name)));

    for (const auto& name : fifos)
        EXPECT_TRUE (pathExists (pathIn (pipeFolder, name + "_in")) && pathExists (pathIn (pipeFolder, name + "_out")));
}

TEST_F (IpcManagerDiscovery, ARegistryLineThatCannotBeReadCostsNoSiblingItsPipe)
{
    const auto line = [] (int id) { return (saltmerePipe (id) + " " + juce::String (fixedNow)).toStdString(); };
    const auto goneLine = (saltmerePipe (99) + " " + juce::String (fixedNow)).toStdString();
    using namespace std::string_literals;

    const struct
    {
        const char* name;
        std::string damaged; // the line that cannot be read
        std::string registry;
        std::vector<int> listed;
    } cases[] {
        { "a 0 byte inside a line", "marrowvale_x\0y 5"s, line (1) + "\r\nmarrowvale_x\0y 5\r\n"s + line (2) + "\r\n" + goneLine, { 1, 2 } },
        { "a UTF-16 byte-order mark first", "\xff\xfe" + line (1), "\xff\xfe" + line (1) + "\r\n" + line (2) + "\n" + goneLine, { 2 } },
        { "a byte that is not UTF-8 in the time", saltmerePipe (2).toStdString() + " \xc0" + std::to_string (fixedNow),
          line (1) + "\n" + saltmerePipe (2).toStdString() + " \xc0" + std::to_string (fixedNow) + "\n" + goneLine, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePipe (saltmerePipe (1), std::nullopt);
        makePipe (saltmerePipe (2), std::nullopt);
        productFolder().createDirectory();
        writeBytes (registryFile(), c.registry);

        std::vector<int> listed;

        for (const auto& client : pass())
            listed.push_back (client.clientId);

        std::sort (listed.begin(), listed.end());
        EXPECT_EQ (listed, c.listed);
        pass();

        // Both siblings keep their pipes, and their lines stay as they were; the
        // line of a pipe that is gone goes once the registry has stayed as it was.
        EXPECT_TRUE (pipeFilesExist (saltmerePipe (1)));
        EXPECT_TRUE (pipeFilesExist (saltmerePipe (2)));
        const auto registry = readBytes (registryFile());
        EXPECT_NE (registry.find (c.damaged), std::string::npos);
        EXPECT_EQ (registry.find (goneLine), std::string::npos);

        for (const auto id : c.listed)
            EXPECT_NE (registry.find (line (id)), std::string::npos);

        for (const auto id : { 1, 2 })
            for (const auto* suffix : { "_in", "_out" })
                pipeFolder.getChildFile (saltmerePipe (id) + suffix).deleteFile();
    }
}

TEST_F (IpcManagerDiscovery, ALockLineThatCannotBeReadHidesWhatItMayNameAndStays)
{
    for (const auto id : { 1, 2, 3 })
        makePipe (saltmerePipe (id), fixedNow);

    using namespace std::string_literals;
    const auto damaged = "\xff\xfe" + saltmerePipe (1).toStdString();
    writeBytes (lockFile(), damaged + "\r\n" + saltmerePipe (2).toStdString() + "\r\nx\0y\r\n"s + saltmerePipe (9).toStdString());

    const auto clients = pass();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0].clientId, 3);
    EXPECT_EQ (readBytes (lockFile()), damaged + "\r\n" + saltmerePipe (2).toStdString() + "\r\nx\0y"s);
}

TEST_F (IpcManagerDiscovery, SharedFilesThatAreNotRegularFilesAreNeitherWaitedOnNorReplaced)
{
    for (const auto* fileName : { ".connections.registry", ".connections.lock" })
    {
        SCOPED_TRACE (fileName);
        auto manager = std::make_unique<IpcManager>();
        configure (*manager);
        manager->setClock ([] { return fixedNow; });
        const auto pipe = saltmerePipe (juce::String (fileName).hashCode() & 0xffff);
        makePipe (pipe, fixedNow);

        const auto fifo = productFolder().getChildFile (fileName);
        fifo.deleteFile();
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        std::atomic<int> passes { 0 };
        manager->startDiscoveringClients ([&] (juce::Array<AvailableClient>) { ++passes; }, -1);
        const auto discovered = waitUntil ([&] { return passes.load() >= 2; }, 5000);

        auto ending = std::async (std::launch::async, [&] { manager.reset(); });
        const auto ended = ending.wait_for (std::chrono::seconds (5)) == std::future_status::ready;

        // A reader stuck on the FIFO is let go, so that a failure does not hang.
        while (ending.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
        {
            const auto writer = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (writer >= 0)
                close (writer);
        }

        EXPECT_TRUE (discovered);
        EXPECT_TRUE (ended);
        struct stat status {};
        ASSERT_EQ (lstat (fifo.getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_TRUE (S_ISFIFO (status.st_mode));
        EXPECT_TRUE (pipeFilesExist (pipe));
        fifo.deleteFile();
    }
}

TEST_F (IpcManagerDiscovery, AShutdownLeavesAStuckJobBehindRatherThanWaitForIt)
{
    // Stuck where nothing can wake it: the clock stands in for a file system that
    // does not answer.
    juce::WaitableEvent entered, release;
    ipc.setClock ([&]
    {
        entered.signal();
        release.wait (60000);
        return fixedNow;
    });
    ipc.startDiscoveringClients ([] (juce::Array<AvailableClient>) {}, -1);
    ASSERT_TRUE (entered.wait (60000));

    auto shutdown = std::async (std::launch::async, [this] { ipc.shutdown(); });
    const auto returned = shutdown.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    release.signal();
    shutdown.wait();
    EXPECT_TRUE (returned);

    // Once it ends after all, the pool goes with the manager.
    EXPECT_TRUE (waitUntil ([this] { return ! ipc.discovering.load(); }));
}

TEST_F (IpcManagerDiscovery, TheProductFolderAndTheSharedFilesAreOwnerOnlyFromTheStart)
{
    const ScopedUmask usual (022);
    ipc.getConfigFile (".connections.registry");
    ipc.addPipeToLockFile (saltmerePipe (1));

    const auto support = appData.getChildFile ("Application Support");
    EXPECT_EQ (modeOf (support), 0700u);
    EXPECT_EQ (modeOf (support.getChildFile ("Marrowvale")), 0700u);
    EXPECT_EQ (modeOf (productFolder()), 0700u);
    EXPECT_EQ (modeOf (registryFile()), 0600u);
    EXPECT_EQ (modeOf (lockFile()), 0600u);

    // A product folder an earlier version left open to others is closed.
    ASSERT_EQ (chmod (productFolder().getFullPathName().toRawUTF8(), 0755), 0);
    ipc.getConfigFile (".connections.registry");
    EXPECT_EQ (modeOf (productFolder()), 0700u);
}

TEST_F (IpcManagerDiscovery, AnotherUserCanNeitherReadTheSharedFilesNorHoldUpTheirRewrites)
{
    if (! OtherUser::isAvailable())
        GTEST_SKIP() << "needs root to act as another user";

    // The folder as an earlier version left it, open to others, whose lock another
    // user holds.
    const ScopedUmask usual (022);
    ASSERT_TRUE (productFolder().createDirectory());
    const OtherUser::HeldLock held (productFolder());
    ASSERT_TRUE (held.isHeld());

    {
        const LinkFiles::ScopedFolderLock lock (productFolder());
        EXPECT_TRUE (lock.isLocked());
    }

    makePipe (saltmerePipe (1), fixedNow);
    ipc.addPipeToLockFile (saltmerePipe (1));
    EXPECT_EQ (LinkFiles::readLines (lockFile()), juce::StringArray { saltmerePipe (1) });

    EXPECT_FALSE (OtherUser::canRead (productFolder()));
    EXPECT_FALSE (OtherUser::canRead (registryFile()));
    EXPECT_FALSE (OtherUser::canRead (lockFile()));
}

//==============================================================================
// Siblings busy with the registry while discovery runs, with the wall clock. How
// long they keep at it: LUMIVANE_LINK_STRESS_MS, short by default.
class IpcManagerBusyRegistry : public LinkFixture
{
protected:
    IpcManagerBusyRegistry()
    {
        configure (ipc);
    }

    static int stressMs()
    {
        const auto value = juce::SystemStats::getEnvironmentVariable ("LUMIVANE_LINK_STRESS_MS", "1500").getIntValue();
        return juce::jmax (100, value);
    }

    // Starts the discovery job, counting its passes.
    void discover (int requestedClientId = -1)
    {
        ipc.startDiscoveringClients ([this] (juce::Array<AvailableClient>) { ++passes; }, requestedClientId);
    }

    void stopDiscovering()
    {
        ipc.stopDiscovering();
        ASSERT_TRUE (waitUntil ([this] { return ! ipc.discovering.load(); }));
    }

    // The names of the registry's lines, once a read finds all of the expected
    // ones (a sibling rewriting the file in place leaves it half written at times).
    // A long flood makes a registry larger than the link reads whole.
    std::set<juce::String> registryNames (const juce::StringArray& expected)
    {
        std::set<juce::String> names;

        waitUntil ([&]
        {
            names.clear();
            juce::StringArray lines;
            registryFile().readLines (lines);

            for (const auto& line : lines)
                names.insert (line.upToFirstOccurrenceOf (" ", false, false));

            return std::all_of (expected.begin(), expected.end(), [&] (const juce::String& n) { return names.count (n) > 0; });
        }, 10000);

        return names;
    }

    // How many of the live siblings have no line in the registry, and how many
    // lost their pipe files.
    std::pair<int, int> countLost (const juce::StringArray& live)
    {
        const auto names = registryNames (live);
        int linesLost = 0, pipesLost = 0;

        for (const auto& name : live)
        {
            linesLost += names.count (name) == 0 ? 1 : 0;
            pipesLost += pipeFilesExist (name) ? 0 : 1;
        }

        return { linesLost, pipesLost };
    }

    IpcManager ipc;
    std::atomic<int> passes { 0 };
};

TEST_F (IpcManagerBusyRegistry, AFloodOfNewSiblingsCostsNoneOfThemItsLineOrItsPipe)
{
    // A new sibling every millisecond, each appending its line without the lock;
    // every tenth line names a pipe that is already gone.
    TestSiblingProcess linkable (pipeFolder, appData, 3);
    ASSERT_TRUE (linkable.start());
    discover();

    TestSiblingProcess flooder (pipeFolder, appData, 90, { "--flood-ms", juce::String (stressMs()) });
    ASSERT_TRUE (flooder.start());
    const auto floodDone = [&flooder]
    {
        juce::FileInputStream log (flooder.getLogFile());
        log.setPosition (juce::jmax ((juce::int64) 0, log.getTotalLength() - 32));
        return log.readEntireStreamAsString().contains ("flood-done");
    };
    ASSERT_TRUE (waitUntil (floodDone, stressMs() + 60000));
    const auto passesDuringFlood = passes.load();

    juce::StringArray live, dead;

    for (const auto& line : flooder.lines())
    {
        if (line.startsWith ("flooded "))
            live.add (line.fromFirstOccurrenceOf (" ", false, false));
        else if (line.startsWith ("dead "))
            dead.add (line.fromFirstOccurrenceOf (" ", false, false));
        else
            EXPECT_FALSE (line.startsWith ("error")) << line;
    }

    // Once the registry stays as it was, the lines of the pipes that never came go.
    ASSERT_TRUE (waitUntil ([&]
    {
        const auto names = registryNames ({});
        return std::none_of (dead.begin(), dead.end(), [&] (const juce::String& n) { return names.count (n) > 0; });
    }));
    stopDiscovering();

    const auto [linesLost, pipesLost] = countLost (live);
    EXPECT_EQ (linesLost, 0);
    EXPECT_EQ (pipesLost, 0);
    EXPECT_GT (passesDuringFlood, 0);
    std::cout << "[ figures  ] " << live.size() << " siblings and " << dead.size() << " lines of gone pipes in "
              << stressMs() << " ms, " << passesDuringFlood << " discovery passes meanwhile; lines lost: " << linesLost
              << ", pipes lost: " << pipesLost << std::endl;

    // And the link to a sibling comes up.
    EXPECT_TRUE (ipc.connectToClient ({ productSaltmere, 3, 3, false, false }, {}));
}

TEST_F (IpcManagerBusyRegistry, ASiblingRewritingTheRegistryInPlaceIsLinkedAndNoSiblingLosesItsPipe)
{
    // Two hundred siblings announced the usual way, and one that refreshes its line
    // by rewriting the whole registry in place every millisecond, a line per write.
    juce::StringArray live;

    for (int id = 1; id <= 200; ++id)
    {
        live.add (saltmerePipe (id));
        makePipe (live[id - 1], juce::Time::currentTimeMillis());
    }

    TestSiblingProcess rewriter (pipeFolder, appData, 300, { "--rewrite-in-place" });
    ASSERT_TRUE (rewriter.start());
    live.add (rewriter.pipeName);

    // Discovery runs for a while before anyone links.
    discover();
    const auto wanted = stressMs() / fastTimings().discoveryIntervalMs;
    ASSERT_TRUE (waitUntil ([&] { return passes.load() >= wanted; }, stressMs() + 60000));
    stopDiscovering();

    const auto [linesLost, pipesLost] = countLost (live);
    EXPECT_EQ (linesLost, 0);
    EXPECT_EQ (pipesLost, 0);

    // A restored state asks for the rewriting sibling: the link comes up.
    const auto passesBefore = passes.load();
    discover (300);
    EXPECT_TRUE (waitUntil ([this] { return ipc.clientConnected.load(); }));
    EXPECT_EQ (ipc.getConnectedPipeName(), rewriter.pipeName);
    std::cout << "[ figures  ] " << passesBefore << " discovery passes over a registry rewritten in place every "
              << "millisecond; lines lost: " << linesLost << ", pipes lost: " << pipesLost << std::endl;
}
