#pragma once

#include "link/LinkSendQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// The connecting side of a named-pipe pair made by a peer: it writes base + "_in"
// and reads base + "_out". Every message travels with the framework's framing
// (the header number 0xf2b49e2c and the length, both 32-bit little-endian), so a
// peer built on juce::InterprocessConnection understands it.
//
// Unlike the framework's pipe connection, nothing here can hang or be made to
// allocate without bound: both FIFOs are checked before they are opened, the
// write end opens only while the peer reads (a dead peer's leftover FIFO fails at
// once), a frame declaring more than maxMessageSize ends the connection, and
// sends are queued for a writer thread with a finite write time-out, so a sender
// never waits for the peer.
//
// Callbacks run on the reader thread ("connection thread"), except the ones a
// caller's own connect or disconnect causes. Never call disconnect while holding a
// lock that a callback takes.
class PipeConnection
{
public:
    static constexpr juce::uint32 magicMessageHeader = 0xf2b49e2c;
    static constexpr size_t frameHeaderSize = 8;
    static constexpr size_t maxMessageSize = 16 * 1024 * 1024;
    static constexpr size_t queueSlots = 64;
    static constexpr size_t reservedBytesPerSlot = 8192;

    PipeConnection();
    virtual ~PipeConnection();

    // Opens the peer's pair (closing any previous connection with notification)
    // and starts the reader and writer threads; calls connectionMade before
    // returning true.
    bool connectToPipe (const juce::File& pipeBase);

    // Stops both threads, giving queued frames up to timeoutMs (at most 250 ms)
    // to leave, and calls connectionLost when notify is set and the connection was
    // up. A negative timeout means the 250 ms.
    void disconnect (int timeoutMs = -1, bool notify = true);

    // Disconnects only while the connection with that number (from
    // getConnectionNumber) is still the current one.
    void disconnectConnection (int number, int timeoutMs, bool notify);

    bool isConnected() const noexcept { return connected.load(); }

    // Counts the connections made, so a late close never ends a newer one.
    int getConnectionNumber() const noexcept { return connectionNumber.load(); }

    // Queues one message; false (and nothing sent) while disconnected or when the
    // queue is full.
    bool sendMessage (const juce::MemoryBlock& message);

    // Queues a message of size bytes that fill writes in place.
    template <typename Fill>
    bool sendMessage (size_t size, Fill&& fill)
    {
        if (! isConnected() || size > maxMessageSize)
            return false;

        return queue.push (frameHeaderSize + size, [&] (char* dest)
        {
            writeFrameHeader (dest, size);
            fill (dest + frameHeaderSize);
        });
    }

    // How long the writer keeps trying to hand one frame to a peer that does not
    // read; a frame that could not start in time is dropped, one cut short ends
    // the connection.
    std::atomic<int> writeTimeoutMs { 1000 };

protected:
    virtual void connectionMade() {}
    virtual void connectionLost() {}
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

    // On the reader thread, inside messageReceived: whether more of what the peer
    // wrote is already waiting to be read (the rest of a write that held several
    // frames, say). False on any other thread.
    bool isInputWaiting() const noexcept;

private:
    class Worker;

    static void writeFrameHeader (char* dest, size_t size) noexcept;

    void runReader();
    void runWriter();
    bool writeFrame (int descriptor, const char* data, size_t size);
    void stopThreads (bool wait);
    void connectionLostInt();

    LinkSendQueue queue { queueSlots, reservedBytesPerSlot };
    std::unique_ptr<Worker> reader, writer;
    juce::CriticalSection connectLock;

    int readDescriptor = -1;  // owned by the reader thread while it runs
    int writeDescriptor = -1; // owned by the writer thread while it runs

    std::atomic<bool> connected { false };
    std::atomic<bool> callbackConnectionState { false };
    std::atomic<bool> broken { false };
    std::atomic<bool> stopping { false };
    std::atomic<juce::uint32> flushDeadline { 0 };
    std::atomic<int> connectionNumber { 0 };

    JUCE_DECLARE_NON_COPYABLE (PipeConnection)
};
