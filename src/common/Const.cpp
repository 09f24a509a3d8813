#include "common/Const.h"

#include "common/PoolJobCancellation.h"

juce::String Const::readReplyFromWebserver (juce::URL url, bool postJson)
{
    juce::WebInputStream stream (url, postJson);
    stream.withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (maxRedirects)
        .withCustomRequestCommand (postJson ? "POST" : "GET");

    if (postJson)
        stream.withExtraHeaders ("Content-Type: application/json");

    const PoolJobCancellation cancellation (stream);

    if (! stream.connect (nullptr) || stream.isError())
        return {};

    const auto reply = stream.readEntireStreamAsString();
    return cancellation.jobShouldExit() ? juce::String() : reply;
}
