/*
 * Runs one connection over two FIFOs with a reader thread that reassembles frames and a writer
 * thread that drains the send queue. connectToPipe opens both ends and resets the shared state
 * before starting the threads; each thread then closes the descriptor it was given. The atomics
 * broken and stopping carry news between them: the writer sets broken on a failed write and the
 * reader turns it into connectionLost, while disconnect sets stopping so that the writer works
 * against the flush deadline. connectLock serialises connecting and stopping from outside threads,
 * and callbackConnectionState pairs each connectionMade with at most one connectionLost.
 */
#include "link/PipeConnection.h"

#include "link/LinkFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
// Upper bound on one poll, so a stop or a broken connection is noticed about this soon even when
// the peer is silent.
constexpr int pollIntervalMs = 20;
constexpr int maxFlushMs = 250;

juce::uint32 nowMs() noexcept
{
    return juce::Time::getMillisecondCounter();
}

// The signed difference survives the counter's wrap: with now 0xFFFFFFFB and deadline 5 it is -10,
// not yet passed, where a plain comparison would say it was.
bool hasPassed (juce::uint32 deadline) noexcept
{
    return (juce::int32) (nowMs() - deadline) >= 0;
}

int millisecondsUntil (juce::uint32 deadline) noexcept
{
    return juce::jmax (0, (int) (juce::int32) (deadline - nowMs()));
}

// Writes to a FIFO whose reader went away fail with EPIPE; the signal that comes
// with them is kept blocked on the writer thread and taken back here.
void consumePendingSigpipe() noexcept
{
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    const timespec noWait { 0, 0 };

    // Takes every pending SIGPIPE without waiting; the zero time-out ends the loop once none is
    // left.
    while (sigtimedwait (&pipeSignal, nullptr, &noWait) == SIGPIPE)
    {
    }
}
} // namespace

// Both workers are created once with the connection and started again for each new one, so the
// body must take its state afresh on every run.
class PipeConnection::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, std::function<void()> body) : juce::Thread (name), work (std::move (body)) {}
    void run() override { work(); }

private:
    std::function<void()> work;
};

PipeConnection::PipeConnection()
{
    reader = std::make_unique<Worker> ("Link connection", [this] { runReader(); });
    writer = std::make_unique<Worker> ("Link writer", [this] { runWriter(); });
}

PipeConnection::~PipeConnection()
{
    // A derived class disconnects first, while its callbacks still exist.
    jassert (! reader->isThreadRunning() && ! writer->isThreadRunning());
    callbackConnectionState = false;
    stopThreads (true);
}

void PipeConnection::writeFrameHeader (char* dest, size_t size) noexcept
{
    // Written byte-order independent: a 5-byte message starts 2c 9e b4 f2 05 00 00 00.
    juce::writeUnaligned (dest, juce::ByteOrder::swapIfBigEndian (magicMessageHeader));
    juce::writeUnaligned (dest + 4, juce::ByteOrder::swapIfBigEndian ((juce::uint32) size));
}

bool PipeConnection::connectToPipe (const juce::File& pipeBase)
{
    // On the reader thread, stopThreads below would wait for the very thread it runs on.
    if (juce::Thread::getCurrentThread() == reader.get())
        return false;

    disconnect (-1, true);

    const juce::ScopedLock sl (connectLock);
    stopThreads (true);

    const auto base = pipeBase.getFullPathName();
    // O_RDWR keeps a write end open in this process, so the FIFO doesn't report end of file
    // whenever the peer has no writer on it.
    const auto readEnd = LinkFiles::openOwnFifo (juce::File (base + "_out"), O_RDWR);

    if (readEnd < 0)
        return false;

    // With O_NONBLOCK added by openOwnFifo, a write-only open fails at once when nobody has the
    // FIFO open for reading.
    const auto writeEnd = LinkFiles::openOwnFifo (juce::File (base + "_in"), O_WRONLY);

    if (writeEnd < 0)
    {
        close (readEnd);
        return false;
    }

    ++connectionNumber;
    readDescriptor = readEnd;
    writeDescriptor = writeEnd;
    // The writer has been waited for, so this thread may act as the draining side; frames left
    // from the previous connection must not reach the new peer. connected is set only afterwards,
    // since sendMessage refuses frames until then.
    queue.clear();
    broken = false;
    stopping = false;
    connected = true;

    // Called before the threads start, so connectionMade comes ahead of any messageReceived of
    // this connection.
    if (! callbackConnectionState.exchange (true))
        connectionMade();

    reader->startThread();
    writer->startThread();
    return true;
}

void PipeConnection::disconnect (int timeoutMs, bool notify)
{
    // Negative gives 250, 1000 is cut to 250, 100 stays 100. The deadline is stored before
    // stopping, because the writer uses it as soon as it sees that flag.
    const auto flushMs = timeoutMs < 0 ? maxFlushMs : juce::jmin (timeoutMs, maxFlushMs);
    flushDeadline = nowMs() + (juce::uint32) flushMs;
    stopping = true;

    if (juce::Thread::getCurrentThread() == reader.get() || juce::Thread::getCurrentThread() == writer.get())
    {
        // Called from a callback: the threads finish on their own after it.
        connected = false;
        reader->signalThreadShouldExit();
        writer->signalThreadShouldExit();
    }
    else
    {
        const juce::ScopedLock sl (connectLock);
        stopThreads (true);
    }

    if (notify)
        connectionLostInt();

    // Without notify the state is still cleared, so no later loss is reported and the next connect
    // calls connectionMade again.
    callbackConnectionState = false;
}

void PipeConnection::disconnectConnection (int number, int timeoutMs, bool notify)
{
    const auto onOwnThread = juce::Thread::getCurrentThread() == reader.get() || juce::Thread::getCurrentThread() == writer.get();

    if (onOwnThread)
    {
        // The connection whose thread this is can only be the current one.
        disconnect (timeoutMs, notify);
        return;
    }

    // Held across the check and the disconnect, so no other thread can connect anew in between;
    // the lock is re-entrant, so disconnect can take it again.
    const juce::ScopedLock sl (connectLock);

    if (number == connectionNumber && isConnected())
        disconnect (timeoutMs, notify);
}

void PipeConnection::stopThreads (bool wait)
{
    connected = false;
    writer->signalThreadShouldExit();
    reader->signalThreadShouldExit();

    if (! wait)
        return;

    // Neither thread blocks for long outside a callback, so they are waited for
    // rather than killed.
    writer->waitForThreadToExit (-1);
    reader->waitForThreadToExit (-1);
}

bool PipeConnection::sendMessage (const juce::MemoryBlock& message)
{
    // An empty message still travels, as a bare 8-byte header.
    return sendMessage (message.getSize(), [&message] (char* dest)
    {
        if (message.getSize() > 0)
            std::memcpy (dest, message.getData(), message.getSize());
    });
}

bool PipeConnection::isInputWaiting() const noexcept
{
    // The read end belongs to the reader thread while it runs.
    if (juce::Thread::getCurrentThread() != reader.get())
        return false;

    // A zero time-out makes this a pure query. The reader never reads past the end of a frame, so
    // inside messageReceived any waiting input belongs to what follows.
    pollfd request { readDescriptor, POLLIN, 0 };
    return poll (&request, 1, 0) > 0 && (request.revents & POLLIN) != 0;
}

void PipeConnection::connectionLostInt()
{
    // The exchange lets only one caller through when the reader and a disconnect both notice the
    // end.
    if (callbackConnectionState.exchange (false))
        connectionLost();
}

//==============================================================================
void PipeConnection::runReader()
{
    const auto descriptor = readDescriptor;
    char header[frameHeaderSize];
    size_t headerBytes = 0;
    juce::MemoryBlock body;
    size_t bodyBytes = 0;
    bool readingBody = false;
    bool lost = false;

    while (! reader->threadShouldExit())
    {
        // The writer only sets broken; reporting the loss is left to this thread.
        if (broken)
        {
            lost = true;
            break;
        }

        pollfd request { descriptor, POLLIN, 0 };
        const auto ready = poll (&request, 1, pollIntervalMs);

        if (ready < 0 && errno != EINTR)
        {
            lost = true;
            break;
        }

        if (ready > 0 && (request.revents & (POLLERR | POLLNVAL)) != 0)
        {
            lost = true;
            break;
        }

        if (ready <= 0 || (request.revents & POLLIN) == 0)
            continue;

        // Asks for no more than the current header or body still lacks, across as many reads as it
        // takes: after 3 header bytes, the next read wants 5.
        char* destination = readingBody ? static_cast<char*> (body.getData()) + bodyBytes : header + headerBytes;
        const auto wanted = readingBody ? body.getSize() - bodyBytes : frameHeaderSize - headerBytes;
        const auto count = read (descriptor, destination, wanted);

        if (count < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;

            lost = true;
            break;
        }

        if (count == 0)
            continue;

        if (! readingBody)
        {
            headerBytes += (size_t) count;

            if (headerBytes < frameHeaderSize)
                continue;

            headerBytes = 0;
            const auto magic = juce::ByteOrder::littleEndianInt (header);
            const auto size = juce::ByteOrder::littleEndianInt (header + 4);

            // A foreign header or a length beyond the bound means the stream can no
            // longer be followed: the connection ends rather than guessing.
            if (magic != magicMessageHeader || size > maxMessageSize)
            {
                lost = true;
                break;
            }

            // Entering the body state with nothing to read would stall: read would be asked for 0
            // bytes, return 0 and never complete the frame. Empty messages are therefore dropped
            // here without a callback.
            if (size == 0)
                continue;

            // The size was checked above, so a peer can make this allocate at most maxMessageSize.
            body.setSize (size, false);
            bodyBytes = 0;
            readingBody = true;
            continue;
        }

        bodyBytes += (size_t) count;

        if (bodyBytes == body.getSize())
        {
            readingBody = false;
            messageReceived (body);
        }
    }

    close (descriptor);
    connected = false;
    writer->signalThreadShouldExit();

    // During a requested stop, disconnect does the notifying according to its notify argument, so
    // the reader stays silent.
    if (lost && ! reader->threadShouldExit())
        connectionLostInt();
}

void PipeConnection::runWriter()
{
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    // Unblocked, SIGPIPE would by default end the whole process; blocked, the failed write just
    // returns EPIPE.
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    const auto descriptor = writeDescriptor;

    for (;;)
    {
        while (! broken && queue.pop ([this, descriptor] (const char* data, size_t size) { writeFrame (descriptor, data, size); }))
        {
        }

        if (broken || stopping || writer->threadShouldExit())
            break;

        // push does not wake this thread, so a frame queued while it sleeps waits up to about 2
        // ms.
        writer->wait (2);
    }

    // Whatever a stop left queued goes out until the flush deadline.
    while (! broken && ! hasPassed (flushDeadline)
           && queue.pop ([this, descriptor] (const char* data, size_t size) { writeFrame (descriptor, data, size); }))
    {
    }

    close (descriptor);
}

// Tries to write a whole frame before its deadline. A false result leaves the connection up only
// if no byte of the frame went out.
bool PipeConnection::writeFrame (int descriptor, const char* data, size_t size)
{
    const auto ownDeadline = nowMs() + (juce::uint32) juce::jmax (0, writeTimeoutMs.load());
    size_t written = 0;

    while (written < size)
    {
        // Chosen anew on each pass, so a disconnect during a stalled write replaces the frame's
        // own time-out with the flush deadline.
        const auto deadline = stopping ? flushDeadline.load() : ownDeadline;
        const auto count = write (descriptor, data + written, size - written);

        if (count > 0)
        {
            written += (size_t) count;
            continue;
        }

        if (count < 0 && errno == EPIPE)
        {
            consumePendingSigpipe();
            broken = true;
            return false;
        }

        // A full FIFO or an interrupted call is worth retrying; any other error ends the
        // connection.
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            broken = true;
            return false;
        }

        if (hasPassed (deadline))
        {
            // A frame cut in the middle would desynchronise the peer.
            if (written > 0)
                broken = true;

            return false;
        }

        pollfd request { descriptor, POLLOUT, 0 };
        // Sleeps until there is room, but at most 20 ms, or 7 if only 7 remain, so that stopping
        // is seen in time.
        poll (&request, 1, juce::jmin (pollIntervalMs, millisecondsUntil (deadline)));
    }

    return true;
}
