#include "common/Const.h"

juce::String Const::readReplyFromWebserver (juce::URL url, bool postJson)
{
    using Handling = juce::URL::ParameterHandling;

    const auto options = juce::URL::InputStreamOptions (postJson ? Handling::inPostData : Handling::inAddress)
                             .withExtraHeaders (postJson ? "Content-Type: application/json" : "")
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (maxRedirects)
                             .withHttpRequestCmd (postJson ? "POST" : "GET");

    const auto stream = url.createInputStream (options);

    if (stream == nullptr)
        return {};

    return stream->readEntireStreamAsString();
}
