#pragma once

#include <juce_core/juce_core.h>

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
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer() override;

    int getPort() const { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }
    std::vector<Request> getRequests() const;

    // A port on 127.0.0.1 that nothing listens on.
    static int findClosedPort();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    static bool readRequest (juce::StreamingSocket& connection, Request& request);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex requestsMutex;
    std::vector<Request> requests;
};
