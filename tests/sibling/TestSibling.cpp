// A stand-in for a sibling looper, run by the link tests as a separate process.
// It plays the sibling's side of the link with plain POSIX calls: creates its
// FIFO pair (owner-only) and opens its read end, announces itself in the registry,
// answers the handshake, sends heartbeats, records every envelope and message it
// receives in a log file, answers state and settings requests, and misbehaves on
// request (see usage()).

#include "link/LinkFiles.h"
#include "link/VireonMessage.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Leads every frame in both directions. It travels as a little-endian int, written by frame() and
// compared in readAvailable().
constexpr juce::uint32 magicHeader = 0xf2b49e2c;
// Limit on the body size of a received frame, 16,777,216 bytes, without the 8-byte header. Frames
// sent from here are not held to it.
constexpr size_t maxFrame = 16 * 1024 * 1024;

void usage()
{
    std::fprintf (stderr,
                  "lumivane_test_sibling --pipe-folder DIR --app-data DIR --log FILE [options]\n"
                  "  --product WORD         saltmere (default) or kelpfold\n"
                  "  --id N                 client id (default 1)\n"
                  "  --version N            protocol version in the pipe name (default 2)\n"
                  "  --timestamp N          time stamp in the pipe name (default now)\n"
                  "  --heartbeat-ms N       heartbeat interval (default 1000)\n"
                  "  --lifetime-ms N        exits after this long (default 60000)\n"
                  "  --state-record-size N  size of block 1 of a state reply (default 448)\n"
                  "  --final-value N        final value of a state reply (default 4)\n"
                  "  --ack-product N        product type written in the acknowledgement\n"
                  "faults:\n"
                  "  --no-ack               never acknowledges a connect request\n"
                  "  --ack-delay-ms N       acknowledges this late\n"
                  "  --no-heartbeat         never sends heartbeats\n"
                  "  --stop-reading         stops reading its pipe once acknowledged\n"
                  "  --exit-at-start        announces itself, then exits leaving its FIFOs\n"
                  "  --exit-when-linked     exits leaving its FIFOs at the first heartbeat received,\n"
                  "                         once the other side counts the link as made\n"
                  "  --hostile-frame        sends a frame declaring 2 GB\n"
                  "  --hostile-replies      sends junk envelopes, and answers with oversized sizes\n"
                  "                         and out-of-range values\n"
                  "  --bad-settings         answers a settings request with text that is not XML\n"
                  "  --unsolicited-handshake  sends a connect request\n"
                  "  --unsolicited-disconnect sends a disconnect\n"
                  "(the last four act at the first heartbeat received)\n"
                  "  --disconnect-with-ack  sends a disconnect right behind its acknowledgement, in one write\n"
                  "  --heartbeat-stop-file F  stops sending heartbeats once the file F exists\n"
                  "busy registry:\n"
                  "  --flood-ms N           for N ms, every millisecond announces a new sibling: a FIFO pair and a\n"
                  "                         registry line appended without the lock (every tenth a line whose pipe\n"
                  "                         is gone); logs \"flooded NAME\", \"dead NAME\", then \"flood-done\"\n"
                  "  --rewrite-in-place     every millisecond rewrites the registry in place: truncates it, then\n"
                  "                         writes back what it read, its own line with the current time, one write\n"
                  "                         a line\n");
}

// What the command line can set. Only the three paths lack a usable default, and main() refuses to
// start without them.
struct Options
{
    juce::File pipeFolder, appData, logFile;
    juce::String product { "saltmere" };
    int id = 1, version = 2, heartbeatMs = 1000, lifetimeMs = 60000, stateRecordSize = 448, finalValue = 4;
    // A negative ackProduct means the type follows from the product word, so only 0 and above can
    // be forced into the acknowledgement.
    int ackProduct = -1, ackDelayMs = 0;
    juce::int64 timestamp = juce::Time::currentTimeMillis();
    bool noAck = false, noHeartbeat = false, stopReading = false, exitAtStart = false, exitWhenLinked = false;
    bool hostileFrame = false, hostileReplies = false, badSettings = false;
    bool unsolicitedHandshake = false, unsolicitedDisconnect = false, disconnectWithAck = false;
    juce::File heartbeatStopFile;
    int floodMs = 0;
    bool rewriteInPlace = false;
};

// A 32-bit counter that wraps after about 49.7 days. Deadlines are therefore compared through the
// sign of a difference: with a deadline of 5 and a clock at 0xfffffffe the difference is 7, still
// to come, where a plain comparison would call it past.
juce::uint32 nowMs()
{
    return juce::Time::getMillisecondCounter();
}

// Runs on one thread. Each pass of run() drains the input FIFO, cuts it into frames, handles their
// envelopes, and then lets serviceTimers() send what has fallen due. Replies to payload messages
// go out while the message is handled; the acknowledgement waits for the timers.
class Sibling
{
public:
    explicit Sibling (const Options& o) : options (o) {}

    int run()
    {
        // Gives, for example, marrowvale_saltmere_1_2_ followed by the time stamp: product, id,
        // protocol version, time. The same name heads the registry line.
        const auto pipeName = "marrowvale_" + options.product + "_" + juce::String (options.id) + "_"
                              + juce::String (options.version) + "_" + juce::String (options.timestamp);
        base = options.pipeFolder.getChildFile (pipeName).getFullPathName();

        // This process reads from "_in" and writes to "_out". mkfifo fails if the path already
        // exists, so two siblings in one folder need names that differ.
        if (mkfifo ((base + "_in").toRawUTF8(), 0600) != 0 || mkfifo ((base + "_out").toRawUTF8(), 0600) != 0)
            return fail ("mkfifo");

        // Opening for both reading and writing makes this process a writer of its own FIFO, so the
        // pipe doesn't report end of file whenever the other side closes its end. Being open
        // already, it also lets the other side's non-blocking open for writing succeed.
        inFd = open ((base + "_in").toRawUTF8(), O_RDWR | O_NONBLOCK);

        if (inFd < 0)
            return fail ("open in");

        ownPipeName = pipeName;
        registry = options.appData.getChildFile ("Application Support").getChildFile ("Marrowvale")
                       .getChildFile ("Lumivane").getChildFile (".connections.registry");

        // Comes after the FIFOs exist and the read end is open, because the other side may act on
        // the registry line the moment it appears.
        if (! announce (pipeName))
            return fail ("announce");

        log ("ready " + pipeName);

        // _exit skips the clean-up at the end of run(), so both FIFO files stay on disk with no
        // process reading them.
        if (options.exitAtStart)
            _exit (0);

        const auto end = nowMs() + (juce::uint32) options.lifetimeMs;
        floodEnd = nowMs() + (juce::uint32) options.floodMs;
        flooding = options.floodMs > 0;

        // Counts from the announcement. The signed difference holds for lifetimes up to 2^31 ms,
        // about 24 days.
        while ((juce::int32) (end - nowMs()) > 0)
        {
            pollfd request { inFd, POLLIN, 0 };
            // Reading stops only once the acknowledgement has gone out, since the connect request
            // has to be read first. From then on the pipe fills up while heartbeats are still
            // sent.
            const auto readable = ! (connected && options.stopReading);
            // With a count of 0 poll() is a plain sleep. Passing the descriptor while leaving its
            // data unread would make every call return at once and spin the loop. The timeout also
            // bounds how late a timer is noticed: about 10 ms, or 1 ms while the registry is kept
            // busy.
            poll (&request, readable ? 1 : 0, flooding || options.rewriteInPlace ? 1 : 10);

            if (readable && (request.revents & POLLIN) != 0)
                readAvailable();

            serviceTimers();
        }

        // Only the normal end of the lifetime gets here and removes the FIFOs. The registry line
        // is left in place.
        close (inFd);
        unlink ((base + "_in").toRawUTF8());
        unlink ((base + "_out").toRawUTF8());
        log ("exit");
        return 0;
    }

private:
    // Reports errno, so it belongs straight behind the failing call. The 2 becomes the exit code,
    // distinct from the 1 main() returns for bad arguments.
    int fail (const char* what)
    {
        log (juce::String ("error ") + what + " " + juce::String (errno));
        return 2;
    }

    // Opens, appends and closes the file on each call, so lines already logged survive a later
    // _exit.
    void log (const juce::String& line)
    {
        options.logFile.appendText (line + "\n", false, false, "\n");
    }

    // True once the registry holds this pipe's line: a pipe found without one is
    // taken for a stale one and deleted by the discovering side.
    bool announce (const juce::String& pipeName)
    {
        registry.getParentDirectory().createDirectory();
        LinkFiles::updateLines (registry, [&] (LinkFiles::Lines& lines)
        {
            // The name, a space and the current time in milliseconds: the form floodOnce() and
            // rewriteRegistryInPlace() write too.
            lines.push_back ((pipeName + " " + juce::String (juce::Time::currentTimeMillis())).toStdString());
            return true;
        });

        // Reads the file back instead of trusting the update. The trailing space ends the name, so
        // a longer name that merely begins with this one doesn't match.
        return registry.loadFileAsString().contains (pipeName + " ");
    }

    //==============================================================================
    void readAvailable()
    {
        // Works in two stages, first emptying the FIFO into incoming, then cutting off whole
        // frames. Reads don't respect frame borders: one may bring half a frame or several at
        // once.
        char chunk[65536];

        for (;;)
        {
            const auto count = read (inFd, chunk, sizeof (chunk));

            // An empty pipe gives -1 here because the descriptor is non-blocking. Other errors end
            // the loop the same way.
            if (count <= 0)
                break;

            incoming.append (chunk, (size_t) count);
        }

        for (;;)
        {
            // The header is two little-endian ints, the magic number and the body size. A shorter
            // rest stays in incoming until the next call.
            if (incoming.getSize() < 8)
                return;

            const auto* data = static_cast<const char*> (incoming.getData());
            const auto magic = juce::ByteOrder::littleEndianInt (data);
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + 4);

            // Checked before waiting for the body: a huge declared size would otherwise keep the
            // parser waiting for bytes that may not come.
            if (magic != magicHeader || size > maxFrame)
            {
                log ("bad-frame");
                // There is no search for the next header. Everything buffered goes, including
                // frames behind the bad one, and parsing starts afresh with the next bytes read.
                incoming.reset();
                return;
            }

            // A body of 20 bytes needs 28 in the buffer; with 27 the frame waits. The sum can't
            // overflow, as size has passed the maxFrame check.
            if (incoming.getSize() < 8 + size)
                return;

            // The body is copied out first, since data points into incoming and is no longer valid
            // once the section is removed.
            juce::MemoryBlock envelope (data + 8, size);
            incoming.removeSection (0, 8 + size);
            handleEnvelope (envelope);
        }
    }

    // A field that reaches past the end reads as 0, so callers need no length check: in a 19-byte
    // envelope the payload size at offset 16 is 0.
    static juce::int32 intAt (const juce::MemoryBlock& block, size_t offset)
    {
        return offset + 4 <= block.getSize()
                   ? (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset)
                   : 0;
    }

    // An envelope starts with five little-endian ints: type at 0, sender id at 4, product type at
    // 8, one not read here, and payload size at 16. The payload follows from byte 20.
    void handleEnvelope (const juce::MemoryBlock& envelope)
    {
        const auto type = intAt (envelope, 0);

        switch (type)
        {
            case 0:
                log ("connect-request");

                if (! options.noAck)
                {
                    // Only schedules the answer; serviceTimers() sends it, in the same pass of the
                    // loop when the delay is 0. A further request before then moves the due time.
                    // Under noAck the sibling never becomes connected, and so sends no timed
                    // heartbeats either.
                    ackDue = nowMs() + (juce::uint32) options.ackDelayMs;
                    ackPending = true;
                }

                return;

            case 2:
                log ("disconnect");
                // Ends the heartbeats but not the process: a later connect request is acknowledged
                // and links again.
                connected = false;
                return;

            case 3:
                log ("heartbeat");

                // The first heartbeat shows the other side counts the link as made.
                if (! misbehaved)
                {
                    // Never reset, so the faults act once in the life of the process, even if the
                    // link is made again.
                    misbehaved = true;
                    misbehave();
                }

                return;

            case 6:
            {
                const auto size = (size_t) juce::jmax (0, intAt (envelope, 16));
                // Trusts neither length alone. A declared 100 in an envelope of 50 bytes gives 30,
                // and a negative size has already become 0. The test against 20 keeps the unsigned
                // subtraction from wrapping.
                const auto present = juce::jmin (size, envelope.getSize() > 20 ? envelope.getSize() - 20 : (size_t) 0);
                handlePayload (VireonMessage::fromMemoryBlock (static_cast<const char*> (envelope.getData()) + 20, present));
                return;
            }

            default:
                // An acknowledgement, type 1, also lands here: an answer to the unsolicited
                // connect request is logged with its sender id and product type but doesn't change
                // connected.
                log ("envelope " + juce::String (type) + " " + juce::String (intAt (envelope, 4)) + " "
                     + juce::String (intAt (envelope, 8)));
                return;
        }
    }

    static juce::String join (const int* values, size_t count)
    {
        juce::StringArray parts;

        for (size_t i = 0; i < count; ++i)
            parts.add (juce::String (values[i]));

        return parts.joinIntoString (",");
    }

    // Writes one log line per message, the kind number and then the fields of that kind. Kinds
    // without a case, the two requests among them, log the number alone. The line is written
    // before the answer is sent.
    void handlePayload (const VireonMessage& message)
    {
        juce::String line = "message " + juce::String (message.kind);

        switch (message.kind)
        {
            case VireonMessage::kindModuleInstruction:
            {
                const auto& p = message.progression;
                line << " address=" << (int) message.address << " type=" << message.sequencerType << " style=" << (int) p.style
                     << " synced=" << (int) p.synced << " noteValue=" << p.noteValue << " seconds=" << p.seconds
                     << " lanes=" << join (p.laneChannels.data(), p.laneChannels.size()) << " data=" << (int) message.moduleData.getSize();
                break;
            }
            case VireonMessage::kindRawMidi:
            {
                juce::StringArray bytes;

                for (auto byte : message.midiData)
                    bytes.add (juce::String ((int) byte));

                line << " bytes=" << bytes.joinIntoString (",");
                break;
            }
            case VireonMessage::kindLooperDirections:
                line << " directions=" << join (message.reverseSettings.data(), message.reverseSettings.size());
                break;
            case VireonMessage::kindGlide:
                line << " enabled=" << (int) message.slideEnabled << " seconds=" << message.slideSeconds;
                break;
            case VireonMessage::kindQuantization:
                line << " enabled=" << (int) message.quantizationEnabled << " pitches="
                     << join (message.quantizedPitches.begin(), (size_t) message.quantizedPitches.size());
                break;
            case VireonMessage::kindPlaybackStatus:
                line << " status=" << (int) message.playbackStatus;
                break;
            case VireonMessage::kindTransportSyncing:
                line << " sync=" << (int) message.playbackSyncType;
                break;
            case VireonMessage::kindPresetLoad:
                line << " name=" << message.presetName << " data=" << message.presetClientData;
                break;
            default:
                break;
        }

        log (line);

        if (message.kind == VireonMessage::kindStateRequest)
            answerStateRequest();
        else if (message.kind == VireonMessage::kindSettingsRequest)
            answerSettingsRequest();
    }

    //==============================================================================
    void answerStateRequest()
    {
        if (options.hostileReplies)
        {
            // A reply whose first block claims far more bytes than follow.
            juce::MemoryOutputStream reply;
            // The envelope around these 16 bytes gives their true size, so only the inner block
            // length, 2,147,483,632, is false.
            reply.writeInt (VireonMessage::kindStateResponse);
            reply.writeInt (1);
            reply.writeInt (0x7ffffff0);
            reply.writeInt (0xdead);
            sendPayload (reply.getMemoryBlock(), reply.getDataSize());

            // A payload size in the envelope beyond the bytes present.
            VireonMessage ok;
            ok.kind = VireonMessage::kindStateResponse;
            ok.stateResponse.finalValue = -99;
            const auto payload = ok.toMemoryBlock();
            // The message itself is well formed and the frame size is true, so the stream stays in
            // step; only the size field in the envelope claims 1 GiB.
            sendPayload (payload, 0x40000000);
            return;
        }

        VireonMessage reply;
        reply.kind = VireonMessage::kindStateResponse;
        reply.stateResponse.pairs[0].value = 1;
        // The block is filled with zeros, 448 of them by default. The other pairs stay as the new
        // message has them.
        reply.stateResponse.pairs[0].block.setSize ((size_t) options.stateRecordSize, true);
        reply.stateResponse.finalValue = options.finalValue;
        sendMessage (reply);
    }

    void answerSettingsRequest()
    {
        VireonMessage reply;
        reply.kind = VireonMessage::kindSettings;
        // Both texts travel in a well-formed message, so the bad one gets through the framing and
        // fails only when it is parsed as XML.
        reply.clientSettings = options.badSettings ? juce::String ("<<not xml & \"unterminated")
                                                   : "<SiblingSettings loopers=\"7\" id=\"" + juce::String (options.id) + "\"/>";
        sendMessage (reply);
    }

    void sendMessage (const VireonMessage& message)
    {
        const auto payload = message.toMemoryBlock();
        sendPayload (payload, payload.getSize());
    }

    // A payload envelope whose size field says declaredSize.
    void sendPayload (const juce::MemoryBlock& payload, size_t declaredSize)
    {
        // Inside this method the name hides the static envelope() function, which builds only
        // headers with a payload size of 0.
        juce::MemoryOutputStream envelope;
        envelope.writeInt (6);
        envelope.writeInt (options.id);
        envelope.writeInt (0);
        envelope.writeInt (0);
        // Narrowed to the 32 bits of the field and not compared with the payload, which is what
        // lets a caller declare a false size.
        envelope.writeInt ((int) (juce::uint32) declaredSize);
        envelope.write (payload.getData(), payload.getSize());
        sendFrame (envelope.getMemoryBlock());
    }

    static juce::MemoryBlock envelope (int type, int senderId, int productType)
    {
        juce::MemoryOutputStream out;

        for (auto value : { type, senderId, productType, 0, 0 })
            out.writeInt (value);

        return out.getMemoryBlock();
    }

    // Puts the 8-byte header in front, so a bare 20-byte envelope becomes 28 bytes. The size
    // written is always that of the body passed in.
    static juce::MemoryBlock frame (const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magicHeader);
        out.writeInt ((int) body.getSize());
        out.write (body.getData(), body.getSize());
        return out.getMemoryBlock();
    }

    void sendEnvelope (int type, int senderId, int productType)
    {
        sendFrame (envelope (type, senderId, productType));
    }

    void sendFrame (const juce::MemoryBlock& body)
    {
        const auto bytes = frame (body);
        writeAll (bytes.getData(), bytes.getSize());
    }

    // Opens the output on first use: a non-blocking open for writing fails while nobody has the
    // FIFO open for reading. The descriptor is then kept for later sends.
    void writeAll (const void* data, size_t size)
    {
        if (outFd < 0)
            outFd = open ((base + "_out").toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (outFd < 0)
        {
            // The bytes are dropped, not queued. outFd stays negative, so the next send tries to
            // open again.
            log ("error open out " + juce::String (errno));
            return;
        }

        const auto* bytes = static_cast<const char*> (data);
        // Bounds the wait for a reader that has stopped taking data. While this loop runs the
        // sibling neither reads nor serves its timers.
        const auto deadline = nowMs() + 2000;

        while (size > 0 && (juce::int32) (deadline - nowMs()) > 0)
        {
            // A non-blocking pipe may take only part of a large frame, so the loop moves on by
            // what was accepted.
            const auto count = write (outFd, bytes, size);

            if (count > 0)
            {
                bytes += count;
                size -= (size_t) count;
            }
            else if (count < 0 && errno == EPIPE)
            {
                // The reader has gone. Forgetting the descriptor makes the next send open the FIFO
                // afresh, which works again once there is a new reader.
                close (outFd);
                outFd = -1;
                return;
            }
            else
            {
                // Usually the pipe is full: waits up to 10 ms for room, then looks at the deadline
                // again.
                pollfd request { outFd, POLLOUT, 0 };
                poll (&request, 1, 10);
            }
        }
    }

    // Runs once per pass, after reading. Each timer sends at most one item per call.
    void serviceTimers()
    {
        if (ackPending && (juce::int32) (nowMs() - ackDue) >= 0)
        {
            ackPending = false;
            const auto ack = envelope (1, options.id, options.ackProduct >= 0 ? options.ackProduct : productType());

            if (options.disconnectWithAck)
            {
                // Two frames of 28 bytes make 56, below the size up to which a pipe write is
                // atomic, so the other side can find both in a single read.
                auto both = frame (ack);
                const auto disconnect = frame (envelope (2, 0, 0));
                both.append (disconnect.getData(), disconnect.getSize());
                writeAll (both.getData(), both.getSize());
                log ("ack-sent with disconnect");
            }
            else
            {
                sendFrame (ack);
                log ("ack-sent");
            }
            connected = true;
            // The first heartbeat follows a whole interval after the acknowledgement, not together
            // with it.
            nextHeartbeat = nowMs() + (juce::uint32) options.heartbeatMs;
        }

        // The stop file comes last in the condition, so the disk is looked at only when a
        // heartbeat is due.
        if (connected && ! options.noHeartbeat && (juce::int32) (nowMs() - nextHeartbeat) >= 0
            && ! (options.heartbeatStopFile != juce::File() && options.heartbeatStopFile.exists()))
        {
            sendEnvelope (3, 0, 0);
            ++heartbeatsSent;
            log ("sent heartbeat " + juce::String (heartbeatsSent));
            // Counts from the time due, not from now, so small delays don't add up: due at 5000
            // and sent at 5007, the next is due at 6000. After a longer hold-up the missed ones
            // follow, one per pass.
            nextHeartbeat += (juce::uint32) options.heartbeatMs;
        }

        if (flooding && (juce::int32) (nowMs() - nextFlood) >= 0)
            floodOnce();

        if (options.rewriteInPlace && (juce::int32) (nowMs() - nextRewrite) >= 0)
        {
            rewriteRegistryInPlace();
            // Counts from the end of the rewrite, so a slow one leaves no backlog, unlike the
            // heartbeats.
            nextRewrite = nowMs() + 1;
        }
    }

    //==============================================================================
    // Another sibling announcing itself the plain way: its FIFO pair, then its line
    // appended to the registry without taking anyone's lock.
    void floodOnce()
    {
        if ((juce::int32) (nowMs() - floodEnd) >= 0)
        {
            // Ends the flood for good, and unless the registry is also being rewritten the main
            // loop returns to its 10 ms wait.
            flooding = false;
            log ("flood-done");
            return;
        }

        nextFlood = nowMs() + 1;
        ++flooded;
        // Keeps the ids of several flooding siblings apart: id 7 gives 700001, 700002 and so on,
        // with room for 99,999 each.
        const auto id = options.id * 100000 + flooded;
        const auto name = "marrowvale_saltmere_" + juce::String (id) + "_2_" + juce::String (juce::Time::currentTimeMillis());
        // True for the 10th, 20th, 30th and so on: those get a registry line but no FIFOs.
        const auto gone = flooded % 10 == 0;

        if (! gone)
        {
            const auto path = options.pipeFolder.getChildFile (name).getFullPathName();

            if (mkfifo ((path + "_in").toRawUTF8(), 0600) != 0 || mkfifo ((path + "_out").toRawUTF8(), 0600) != 0)
            {
                log ("error flood mkfifo " + juce::String (errno));
                return;
            }
        }

        // Behind the last line, which the registry ends without a break.
        const auto line = "\r\n" + name + " " + juce::String (juce::Time::currentTimeMillis());
        // O_APPEND places the write at the end of the file as it is at that moment, even if others
        // have just added to it. Without O_CREAT the registry must exist already, which announce()
        // has made sure of.
        const auto descriptor = open (registry.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);

        if (descriptor < 0 || write (descriptor, line.toRawUTF8(), line.getNumBytesAsUTF8()) != (ssize_t) line.getNumBytesAsUTF8())
            log ("error flood append " + juce::String (errno));

        if (descriptor >= 0)
            close (descriptor);

        log ((gone ? "dead " : "flooded ") + name);
    }

    // A sibling that keeps its line fresh by rewriting the registry where it is:
    // readers catch it empty or half written.
    void rewriteRegistryInPlace()
    {
        // Must come before the truncating open, or there would be nothing to write back. If the
        // read gives no lines the file is left untouched.
        const auto lines = LinkFiles::readLineBytes (registry);

        if (! lines.has_value())
            return;

        // Empties the existing file instead of replacing it, and takes no lock. A line another
        // process appends between the read above and this call is lost.
        const auto descriptor = open (registry.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

        if (descriptor < 0)
            return;

        const auto own = ownPipeName.toStdString() + " ";
        auto first = true;

        for (auto line : *lines)
        {
            // A test for "starts with", the space in own keeping longer names out. Only a line
            // that was read is refreshed; if this sibling's line is missing, it isn't added again.
            if (line.rfind (own, 0) == 0)
                line = own + std::to_string (juce::Time::currentTimeMillis());

            // The break goes in front of each line but the first, so the registry again ends
            // without one, as floodOnce() expects.
            if (! first)
                line = "\r\n" + line;

            first = false;

            if (write (descriptor, line.data(), line.size()) != (ssize_t) line.size())
                break;
        }

        close (descriptor);
    }

    // Faults can be combined and go out in the order below, except that exitWhenLinked ends the
    // process before the others get a turn.
    void misbehave()
    {
        if (options.exitWhenLinked)
            _exit (0);

        if (options.unsolicitedHandshake)
            sendEnvelope (0, 0, 0);

        if (options.unsolicitedDisconnect)
            sendEnvelope (2, 0, 0);

        if (options.hostileReplies)
        {
            sendEnvelope (9, 0, 0);  // unknown type
            sendEnvelope (3, 0, 7);  // product type out of range
            sendEnvelope (3, 0, -1);
            juce::MemoryOutputStream unknownKind;
            // Frame, envelope and payload size are all correct here; only the message kind is
            // unknown. The payload after it is the reverse, a known kind with a value out of
            // range.
            unknownKind.writeInt (99);
            unknownKind.writeInt (1);
            sendPayload (unknownKind.getMemoryBlock(), unknownKind.getDataSize());
            juce::MemoryOutputStream outOfRange;
            outOfRange.writeInt (VireonMessage::kindTransportSyncing);
            outOfRange.writeInt (-7);
            sendPayload (outOfRange.getMemoryBlock(), outOfRange.getDataSize());
            log ("hostile-sent");
        }

        if (options.hostileFrame)
        {
            // The array is sent as it lies in memory, so both numbers are put into little-endian
            // order by hand, as writeInt does in frame().
            const juce::uint32 header[] { juce::ByteOrder::swapIfBigEndian (magicHeader), juce::ByteOrder::swapIfBigEndian (0x7fffff00u) };
            // Sends the header alone, with no body behind it. A reader that believed the size
            // would count everything sent later as part of that body, so this fault comes after
            // the others.
            writeAll (header, sizeof (header));
            log ("hostile-frame-sent");
        }
    }

    // Any word other than kelpfold, in whatever case, counts as 2.
    int productType() const
    {
        return options.product.equalsIgnoreCase ("kelpfold") ? 3 : 2;
    }

    Options options;
    juce::String base, ownPipeName;
    juce::File registry;
    bool flooding = false;
    juce::uint32 floodEnd = 0, nextFlood = 0, nextRewrite = 0;
    int flooded = 0;
    int inFd = -1, outFd = -1;
    // Bytes read but not yet cut into frames, at rest either empty or the start of an incomplete
    // frame.
    juce::MemoryBlock incoming;
    // connected is set when the acknowledgement is sent, not when the request arrives, and cleared
    // by a disconnect from the other side.
    bool connected = false, ackPending = false, misbehaved = false;
    juce::uint32 ackDue = 0, nextHeartbeat = 0;
    int heartbeatsSent = 0;
};
} // namespace

int main (int argc, char** argv)
{
    // Without this, writing to a FIFO whose reader has gone would kill the process. Ignored, the
    // signal leaves write() to fail with EPIPE, which writeAll() handles.
    std::signal (SIGPIPE, SIG_IGN);
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Takes the following argument and moves i past it, so the loop doesn't read the value as
        // an option. It isn't checked: text that is not a number counts as 0, and an option name
        // standing there is swallowed as the value.
        const auto next = [&] { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--pipe-folder") options.pipeFolder = juce::File (next());
        else if (arg == "--app-data") options.appData = juce::File (next());
        else if (arg == "--log") options.logFile = juce::File (next());
        else if (arg == "--product") options.product = next();
        else if (arg == "--id") options.id = next().getIntValue();
        else if (arg == "--version") options.version = next().getIntValue();
        else if (arg == "--timestamp") options.timestamp = next().getLargeIntValue();
        else if (arg == "--heartbeat-ms") options.heartbeatMs = next().getIntValue();
        else if (arg == "--lifetime-ms") options.lifetimeMs = next().getIntValue();
        else if (arg == "--state-record-size") options.stateRecordSize = next().getIntValue();
        else if (arg == "--final-value") options.finalValue = next().getIntValue();
        else if (arg == "--ack-product") options.ackProduct = next().getIntValue();
        else if (arg == "--ack-delay-ms") options.ackDelayMs = next().getIntValue();
        else if (arg == "--no-ack") options.noAck = true;
        else if (arg == "--no-heartbeat") options.noHeartbeat = true;
        else if (arg == "--stop-reading") options.stopReading = true;
        else if (arg == "--exit-at-start") options.exitAtStart = true;
        else if (arg == "--exit-when-linked") options.exitWhenLinked = true;
        else if (arg == "--hostile-frame") options.hostileFrame = true;
        else if (arg == "--hostile-replies") options.hostileReplies = true;
        else if (arg == "--bad-settings") options.badSettings = true;
        else if (arg == "--unsolicited-handshake") options.unsolicitedHandshake = true;
        else if (arg == "--unsolicited-disconnect") options.unsolicitedDisconnect = true;
        else if (arg == "--disconnect-with-ack") options.disconnectWithAck = true;
        else if (arg == "--heartbeat-stop-file") options.heartbeatStopFile = juce::File (next());
        else if (arg == "--flood-ms") options.floodMs = next().getIntValue();
        else if (arg == "--rewrite-in-place") options.rewriteInPlace = true;
        else
        {
            // One unknown argument ends the run before any FIFO, registry line or log exists.
            usage();
            return 1;
        }
    }

    if (options.pipeFolder == juce::File() || options.appData == juce::File() || options.logFile == juce::File())
    {
        usage();
        return 1;
    }

    return Sibling (options).run();
}
