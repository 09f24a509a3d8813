#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// A minimal HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time,
// every reply closes its connection. Each request is recorded, and a handler
// chosen by the test answers it.
class LocalHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method;
        juce::String target; // path and query as sent
        juce::StringPairArray headers; // names in lower case
        juce::String body;
    };

    struct Reply
    {
        int status = 200;
        juce::String body;
        juce::StringPairArray headers;
        int announcedLength = -1; // a Content-Length other than the body's, to cut a reply short

        // Above 0, the body goes out in pieces of this many bytes with tricklePauseMs
        // between them, as a slow server sends it. The reply stops early when the
        // client closes the connection or the server is destroyed.
        int trickleBytes = 0;
        int tricklePauseMs = 0;
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer() override;

    int getPort() const { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }
    std::vector<Request> getRequests() const;

    // The bytes of trickled bodies sent so far, and how many trickled replies the
    // client ended by closing its connection.
    int getBytesTrickled() const { return bytesTrickled; }
    int getTricklesClosedByClient() const { return tricklesClosedByClient; }

    // A port on 127.0.0.1 that nothing listens on.
    static int findClosedPort();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    static bool readRequest (juce::StreamingSocket& connection, Request& request);
    void trickle (juce::StreamingSocket& connection, const std::string& body, const Reply& reply);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex requestsMutex;
    std::vector<Request> requests;
    std::atomic<int> bytesTrickled { 0 };
    std::atomic<int> tricklesClosedByClient { 0 };
};
