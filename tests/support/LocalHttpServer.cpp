/*
 * Accepts loopback connections on a background thread, reads one request from each, records it and
 * writes back what the handler returns. For each connection serve calls readRequest, stores the
 * result, runs the handler and sends the headers, then the body in one write or through trickle.
 * The handler therefore runs on the server's thread, while the test reads the recorded requests
 * through a mutex and the trickle counters as atomics.
 */
#include "support/LocalHttpServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

LocalHttpServer::LocalHttpServer (Handler h)
    : juce::Thread ("LocalHttpServer"), handler (std::move (h))
{
    // Port 0 lets the system pick a free port, which is read back after binding. If binding fails,
    // getPort stays 0 and no thread starts.
    if (! listener.createListener (0, "127.0.0.1"))
        return;

    port = listener.getBoundPort();
    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    // The flag is set before the listener closes, so a loop woken by the closing finds it and
    // ends.
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::getRequests() const
{
    // Returns a copy made under the lock, so the caller can walk through it while the server adds
    // more.
    std::lock_guard<std::mutex> lock (requestsMutex);
    return requests;
}

int LocalHttpServer::findClosedPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto closedPort = probe.getBoundPort();
    probe.close();
    return closedPort;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        // The 100 ms limit brings an idle loop back to the exit flag; a timeout and an error both
        // lead there.
        if (listener.waitUntilReady (true, 100) <= 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection != nullptr)
            serve (*connection);
    }
}

bool LocalHttpServer::readRequest (juce::StreamingSocket& connection, Request& request)
{
    juce::MemoryBlock received;
    char buffer[4096];
    int headerEnd = -1;

    while (headerEnd < 0)
    {
        if (connection.waitUntilReady (true, 5000) <= 0)
            return false;

        const auto count = connection.read (buffer, (int) sizeof (buffer), false);

        if (count <= 0)
            return false;

        received.append (buffer, (size_t) count);
        // Searches everything received so far, since the blank line may be split between two
        // reads.
        headerEnd = received.toString().indexOf ("\r\n\r\n");
    }

    const auto text = received.toString();
    auto lines = juce::StringArray::fromLines (text.substring (0, headerEnd));
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    request.method = requestLine[0];
    request.target = requestLine[1];

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    const auto contentLength = request.headers["content-length"].getIntValue();
    // The index is used as a byte offset, which holds for ASCII headers: in "GET / HTTP/1.1" and a
    // blank line, headerEnd is 14 and the body starts at 18. Without a Content-Length the length
    // is 0 and the body stays empty.
    const auto bodyStart = (size_t) headerEnd + 4;

    while (received.getSize() < bodyStart + (size_t) contentLength)
    {
        if (connection.waitUntilReady (true, 5000) <= 0)
            return false;

        const auto count = connection.read (buffer, (int) sizeof (buffer), false);

        if (count <= 0)
            return false;

        received.append (buffer, (size_t) count);
    }

    request.body = juce::String::fromUTF8 (static_cast<const char*> (received.getData()) + bodyStart, contentLength);
    return true;
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    Request request;

    // A client that closes early or stays silent for 5 seconds is neither recorded nor answered.
    if (! readRequest (connection, request))
        return;

    {
        // The lock is released before the handler runs, so the handler may call getRequests, and
        // finds this request there.
        std::lock_guard<std::mutex> lock (requestsMutex);
        requests.push_back (request);
    }

    const auto reply = handler (request);
    // Converted to UTF-8 first, because Content-Length counts bytes, not characters.
    const auto body = reply.body.toStdString();

    juce::String head;
    head << "HTTP/1.1 " << reply.status << (reply.status < 400 ? " OK" : " Error") << "\r\n"
         << "Content-Type: text/plain\r\n"
         << "Content-Length: " << (reply.announcedLength >= 0 ? reply.announcedLength : (int) body.size()) << "\r\n"
         << "Connection: close\r\n";

    // These are added after the fixed headers, so a name used above is sent twice, not replaced.
    for (const auto& key : reply.headers.getAllKeys())
        head << key << ": " << reply.headers[key] << "\r\n";

    head << "\r\n";

    const auto headText = head.toStdString();
    connection.write (headText.data(), (int) headText.size());

    if (reply.trickleBytes > 0)
        trickle (connection, body, reply);
    else
        connection.write (body.data(), (int) body.size());
}

void LocalHttpServer::trickle (juce::StreamingSocket& connection, const std::string& body, const Reply& reply)
{
    // A 10-byte body with trickleBytes of 4 goes out as 4, 4 and 2 bytes, with a pause before each
    // piece, the first included. Stopping for the exit flag does not count as closed by the
    // client.
    for (size_t sent = 0; sent < body.size() && ! threadShouldExit();)
    {
        // The client sends nothing more after its request: the connection turning
        // readable means the client closed it.
        if (connection.waitUntilReady (true, reply.tricklePauseMs) != 0)
        {
            char unexpected[256];

            // Reading tells a closed connection from stray bytes, which are dropped.
            if (connection.read (unexpected, (int) sizeof (unexpected), false) <= 0)
            {
                ++tricklesClosedByClient;
                return;
            }

            continue;
        }

        // A client that has gone would raise SIGPIPE on a plain write. The socket
        // does not block: a full send buffer waits for the next pause.
        const auto piece = std::min ((size_t) reply.trickleBytes, body.size() - sent);
        const auto written = ::send (connection.getRawSocketHandle(), body.data() + sent, piece, MSG_NOSIGNAL);

        // Nothing was taken, so sent stays put and the same piece is tried again after the next
        // pause.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;

        if (written <= 0)
        {
            ++tricklesClosedByClient;
            return;
        }

        // A send may take only part of the piece; the next one starts where it stopped.
        sent += (size_t) written;
        bytesTrickled += (int) written;
    }
}
