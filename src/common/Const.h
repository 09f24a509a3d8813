#pragma once

#include <juce_core/juce_core.h>

class Const
{
public:
    // Sends one HTTP request and returns the reply's body whatever its status, or
    // an empty text when no connection could be opened. Blocks the calling thread:
    // never call it from the audio or message thread. On a pool job that is told to
    // exit, it returns at once with an empty text.
    static juce::String readReplyFromWebserver (juce::URL url, bool postJson);

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int maxRedirects = 5;
};
