/*
 * Sends a GET or a JSON POST over a blocking web stream and decodes the body as text.
 */
#include "common/Const.h"

#include "common/PoolJobCancellation.h"
#include "common/VireonCommon.h"

juce::String Const::readReplyFromWebserver (juce::URL url, bool postJson)
{
    juce::WebInputStream stream (url, postJson);
    stream.withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (maxRedirects)
        .withCustomRequestCommand (postJson ? "POST" : "GET");

    if (postJson)
        stream.withExtraHeaders ("Content-Type: application/json");

    // Made before connect, so that it spans the connection attempt as well as the read.
    const PoolJobCancellation cancellation (stream);

    if (! stream.connect (nullptr) || stream.isError())
        return {};

    juce::MemoryBlock reply;
    stream.readIntoMemoryBlock (reply);
    // A read broken off may leave half a body, which is dropped.
    return cancellation.jobShouldExit() ? juce::String() : VireonCommon::textFromFileBytes (reply);
}
