/*
 * Runs the web request helper against a local HTTP server and compares the text it returns with
 * what was served. One routing function answers for the server that each test starts, and it tells
 * the cases apart by path alone. Tests that care about what went over the wire then read back the
 * requests the server recorded. The refused connection needs no server, just a port with no
 * listener.
 */
#include "common/Const.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace
{
LocalHttpServer::Reply replyFor (const LocalHttpServer::Request& request)
{
    // The query is cut off before matching, so "/api/version?product=2" is compared as
    // "/api/version".
    const auto path = request.target.upToFirstOccurrenceOf ("?", false, false);

    if (path == "/missing")
        return { 404, "no such page", {} };

    if (path.startsWith ("/hop/"))
    {
        // /hop/N redirects to /hop/N-1, and /hop/0 to the final page.
        const auto remaining = path.fromLastOccurrenceOf ("/", false, false).getIntValue();
        LocalHttpServer::Reply reply { 302, {}, {} };
        // /hop/N therefore costs N + 1 redirects, since /hop/0 still redirects once more.
        reply.headers.set ("Location", remaining > 0 ? "/hop/" + juce::String (remaining - 1) : juce::String ("/landed"));
        return reply;
    }

    if (path == "/landed")
        return { 200, "arrived", {} };

    // Echoing the method lets a test see from the returned text alone whether a GET or a POST
    // arrived.
    return { 200, "reply to " + request.method, {} };
}
} // namespace

TEST (ConstWebRequest, GetSendsParametersInTheAddressAndNoBody)
{
    LocalHttpServer server (replyFor);
    const auto url = juce::URL (server.getBaseUrl() + "/api/version")
                         .withParameter ("product", "2")
                         .withParameter ("platform", "mac");

    EXPECT_EQ (Const::readReplyFromWebserver (url, false), "reply to GET");

    const auto requests = server.getRequests();
    // This has to stop the test on failure, as the lines below index the first request.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/api/version?product=2&platform=mac");
    EXPECT_TRUE (requests[0].body.isEmpty());
    EXPECT_TRUE (requests[0].headers["content-type"].isEmpty());
}

TEST (ConstWebRequest, PostSendsJsonHeaderAndPostDataInTheBody)
{
    LocalHttpServer server (replyFor);
    const juce::String json { R"({"product":2})" };
    const auto url = juce::URL (server.getBaseUrl() + "/api/register").withPOSTData (json);

    EXPECT_EQ (Const::readReplyFromWebserver (url, true), "reply to POST");

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].target, "/api/register");
    EXPECT_EQ (requests[0].headers["content-type"], "application/json");
    EXPECT_EQ (requests[0].body, json);
}

TEST (ConstWebRequest, AnErrorStatusStillReturnsItsBody)
{
    LocalHttpServer server (replyFor);
    EXPECT_EQ (Const::readReplyFromWebserver (juce::URL (server.getBaseUrl() + "/missing"), false), "no such page");
}

TEST (ConstWebRequest, FollowsUpToFiveRedirects)
{
    LocalHttpServer server (replyFor);

    // /hop/4 takes five redirects to reach the final page.
    EXPECT_EQ (Const::readReplyFromWebserver (juce::URL (server.getBaseUrl() + "/hop/4"), false), "arrived");
    // The six are /hop/4, /hop/3, /hop/2, /hop/1, /hop/0 and /landed.
    EXPECT_EQ (server.getRequests().size(), 6u);

    // A sixth redirect is not followed: the reply is not the final page.
    EXPECT_NE (Const::readReplyFromWebserver (juce::URL (server.getBaseUrl() + "/hop/5"), false), "arrived");
}

TEST (ConstWebRequest, ARefusedConnectionGivesAnEmptyText)
{
    const auto port = LocalHttpServer::findClosedPort();
    // The same address is tried as a GET and then as a POST, and neither may return text.
    EXPECT_TRUE (Const::readReplyFromWebserver (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/api/version"), false).isEmpty());
    EXPECT_TRUE (Const::readReplyFromWebserver (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/api/version"), true).isEmpty());
}
