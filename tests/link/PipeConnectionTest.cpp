/*
 * Drives a PipeConnection from the far side of a FIFO pair and checks framing, refusals, loss and
 * reconnection. RawPeer makes the pair and handles raw bytes, so the tests can split, forge or
 * withhold frames; RecordingConnection counts the callbacks and stores the messages. The order
 * matters: the peer must hold its read end before connectToPipe, and can write only once the
 * connection reads the other pipe. Messages and losses may arrive late, so the tests poll for them
 * with waitUntil.
 */
#include "link/PipeConnection.h"

#include "support/LinkFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class RecordingConnection : public PipeConnection
{
public:
    // Disconnects while the lock and the messages still exist. In the base destructor it would be
    // too late: these members would be gone, and virtual calls would no longer reach this class.
    ~RecordingConnection() override { disconnect (-1, false); }

    juce::Array<juce::MemoryBlock> received() const
    {
        // The copy is made under the lock, so a test can look at it while further messages arrive.
        const juce::ScopedLock sl (lock);
        return messages;
    }

    std::atomic<int> made { 0 }, lost { 0 };

protected:
    void connectionMade() override { ++made; }
    void connectionLost() override { ++lost; }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        const juce::ScopedLock sl (lock);
        messages.add (message);
    }

private:
    juce::CriticalSection lock;
    juce::Array<juce::MemoryBlock> messages;
};

// The creating side of a pipe pair, driven by hand: it reads "_in" and writes "_out".
class RawPeer
{
public:
    RawPeer (const juce::File& folder, const juce::String& name, bool reading = true)
        : base (folder.getChildFile (name).getFullPathName())
    {
        mkfifo ((base + "_in").toRawUTF8(), 0600);
        mkfifo ((base + "_out").toRawUTF8(), 0600);

        // Opening for both directions keeps a writer on the pipe, so reads do not report its end
        // when the connection goes away. Without blocking, an empty pipe gives -1 and readFor can
        // go on polling.
        if (reading)
            readEnd = open ((base + "_in").toRawUTF8(), O_RDWR | O_NONBLOCK);
    }

    ~RawPeer()
    {
        closeReadEnd();

        if (writeEnd >= 0)
            close (writeEnd);
    }

    void closeReadEnd()
    {
        if (readEnd >= 0)
            close (readEnd);

        readEnd = -1;
    }

    juce::File file() const { return juce::File (base); }

    void write (const juce::MemoryBlock& bytes)
    {
        // Opened at the first write and not in the constructor, because a non-blocking open for
        // writing fails while nobody reads the pipe. If it fails, the write below gets -1 and the
        // assertion reports it.
        if (writeEnd < 0)
            writeEnd = open ((base + "_out").toRawUTF8(), O_WRONLY | O_NONBLOCK);

        ASSERT_EQ (::write (writeEnd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
    }

    // Whether the other side has read everything written so far.
    bool allWrittenWasRead() const
    {
        // FIONREAD gives the number of bytes still in the pipe. Before the first write there is no
        // descriptor, and the answer is false.
        int unread = 0;
        return writeEnd >= 0 && ioctl (writeEnd, FIONREAD, &unread) == 0 && unread == 0;
    }

    // Everything that arrives within the wait.
    juce::MemoryBlock readFor (size_t wanted)
    {
        // May hold more than was wanted, as a read takes up to 4096 bytes, or less if the wait
        // runs out; callers compare the whole block.
        juce::MemoryBlock result;
        waitUntil ([&]
        {
            char chunk[4096];
            const auto count = read (readEnd, chunk, sizeof (chunk));

            if (count > 0)
                result.append (chunk, (size_t) count);

            return result.getSize() >= wanted;
        });
        return result;
    }

    // The size is written as given and not taken from the body, which lets a test announce bytes
    // that never come. writeInt puts the low byte first.
    static juce::MemoryBlock frame (juce::uint32 magic, juce::uint32 size, const juce::String& body = {})
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) size);
        out.write (body.toRawUTF8(), body.getNumBytesAsUTF8());
        return out.getMemoryBlock();
    }

private:
    juce::String base;
    int readEnd = -1, writeEnd = -1;
};
} // namespace

using PipeConnection_ = LinkFixture;

TEST_F (PipeConnection_, FramesTravelWithTheFrameworkHeaderAndArriveWhole)
{
    RawPeer peer (pipeFolder, "pair");
    RecordingConnection connection;
    ASSERT_TRUE (connection.connectToPipe (peer.file()));
    EXPECT_EQ (connection.made, 1);
    EXPECT_TRUE (connection.isConnected());

    ASSERT_TRUE (connection.sendMessage (juce::MemoryBlock ("abc", 3)));
    // Spelled out by hand, so that the format is checked independently of frame(): four header
    // bytes, the length 3 as four bytes with the low one first, then the body.
    const juce::uint8 expected[] { 0x2c, 0x9e, 0xb4, 0xf2, 3, 0, 0, 0, 'a', 'b', 'c' };
    EXPECT_EQ (peer.readFor (sizeof (expected)), juce::MemoryBlock (expected, sizeof (expected)));

    // A frame split over two writes, an empty frame (delivers nothing), then another.
    auto whole = RawPeer::frame (PipeConnection::magicMessageHeader, 5, "hello");
    // Six bytes end in the middle of the length field, which takes up bytes 4 to 7. The wait below
    // makes sure they are read alone; otherwise both parts could be read as one.
    peer.write (juce::MemoryBlock (whole.getData(), 6));
    ASSERT_TRUE (waitUntil ([&] { return peer.allWrittenWasRead(); }));
    peer.write (juce::MemoryBlock (static_cast<const char*> (whole.getData()) + 6, whole.getSize() - 6));
    peer.write (RawPeer::frame (PipeConnection::magicMessageHeader, 0));
    peer.write (RawPeer::frame (PipeConnection::magicMessageHeader, 2, "ok"));

    ASSERT_TRUE (waitUntil ([&] { return connection.received().size() == 2; }));
    EXPECT_EQ (connection.received()[0], juce::MemoryBlock ("hello", 5));
    EXPECT_EQ (connection.received()[1], juce::MemoryBlock ("ok", 2));

    connection.disconnect();
    EXPECT_FALSE (connection.isConnected());
    EXPECT_EQ (connection.lost, 1);
    EXPECT_FALSE (connection.sendMessage (juce::MemoryBlock ("x", 1)));
}

TEST_F (PipeConnection_, RefusesPipesThatAreUnsafeOrHaveNoReader)
{
    // These peers live until the end of the test, so "unsafe" and "half" do have a reader, and
    // only the mode or the absent pipe can be the reason for refusing them.
    RawPeer leftover (pipeFolder, "leftover", false); // its creator is gone
    RawPeer unsafe (pipeFolder, "unsafe");
    // Mode 0622 lets the group and others write.
    chmod (pipeFolder.getChildFile ("unsafe_in").getFullPathName().toRawUTF8(), 0622);
    RawPeer half (pipeFolder, "half");
    pipeFolder.getChildFile ("half_out").deleteFile();

    for (const auto* name : { "leftover", "unsafe", "half", "missing" })
    {
        SCOPED_TRACE (name);
        RecordingConnection connection;
        EXPECT_FALSE (connection.connectToPipe (pipeFolder.getChildFile (name)));
        EXPECT_FALSE (connection.isConnected());
        EXPECT_EQ (connection.made, 0);
    }
}

TEST_F (PipeConnection_, AStreamThatCannotBeFollowedEndsTheConnectionOnce)
{
    // The first length, 2147483392, is still positive as a signed int, so a check for negative
    // sizes would not catch it. No body follows: the header alone must end the connection. In the
    // second case only the header is wrong; length and body match.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] { { "length beyond the bound", RawPeer::frame (PipeConnection::magicMessageHeader, 0x7fffff00) },
                { "foreign header", RawPeer::frame (0x12345678, 4, "abcd") } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawPeer peer (pipeFolder, c.name);
        RecordingConnection connection;
        ASSERT_TRUE (connection.connectToPipe (peer.file()));

        peer.write (c.bytes);
        ASSERT_TRUE (waitUntil ([&] { return connection.lost.load() > 0; }));
        EXPECT_FALSE (connection.isConnected());
        EXPECT_TRUE (connection.received().isEmpty());

        // The loss was already reported, so closing again must not report it a second time.
        connection.disconnect();
        EXPECT_EQ (connection.lost, 1);
    }
}

TEST_F (PipeConnection_, SendsNeverWaitForAPeerThatStopsReading)
{
    RawPeer peer (pipeFolder, "stuck");
    RecordingConnection connection;
    // Set before connecting, so that it holds for the connection from the start.
    connection.writeTimeoutMs = 200;
    ASSERT_TRUE (connection.connectToPipe (peer.file()));

    // Far more than the FIFO holds; the peer reads none of it.
    const juce::MemoryBlock chunk (4096, true);
    int accepted = 0;

    // Offers 2000 * 4096 bytes, about 8 MB. Some sends must be accepted and some refused; if each
    // waited out 200 ms, the loop would take 400 seconds.
    for (int i = 0; i < 2000; ++i)
        accepted += connection.sendMessage (chunk) ? 1 : 0;

    EXPECT_GT (accepted, 0);
    EXPECT_LT (accepted, 2000);

    // Must also end the connection while accepted frames are still unwritten.
    connection.disconnect (100, true);
    EXPECT_FALSE (connection.isConnected());
}

TEST_F (PipeConnection_, APeerThatClosesItsReadEndIsLostAtTheNextSend)
{
    RawPeer peer (pipeFolder, "gone");
    RecordingConnection connection;
    ASSERT_TRUE (connection.connectToPipe (peer.file()));

    peer.closeReadEnd();
    // The result is left unchecked, because the loss shows in connectionLost, which the test waits
    // for.
    connection.sendMessage (juce::MemoryBlock ("x", 1));

    ASSERT_TRUE (waitUntil ([&] { return connection.lost.load() > 0; }));
    EXPECT_FALSE (connection.isConnected());
    connection.disconnect();
    EXPECT_EQ (connection.lost, 1);
}

TEST_F (PipeConnection_, ALateCloseNeverEndsANewerConnection)
{
    RawPeer peer (pipeFolder, "again");
    RecordingConnection connection;
    ASSERT_TRUE (connection.connectToPipe (peer.file()));
    // Identifies this one connection, so that a close meant for it can be told from one meant for
    // its successor.
    const auto first = connection.getConnectionNumber();

    ASSERT_TRUE (connection.connectToPipe (peer.file()));
    EXPECT_EQ (connection.lost, 1); // the first one, replaced

    // The number is out of date by now, so the call must change nothing; the count of 2 at the end
    // confirms that it reported no loss.
    connection.disconnectConnection (first, 100, true);
    EXPECT_TRUE (connection.isConnected());

    connection.disconnectConnection (connection.getConnectionNumber(), 100, true);
    EXPECT_FALSE (connection.isConnected());
    EXPECT_EQ (connection.lost, 2);
}
