#pragma once

#include "plugin/HostIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Makes the plug-in believe it runs in the given host for as long as it exists; the
// framework's identity is back afterwards.
class FakeHostIdentity
{
public:
    explicit FakeHostIdentity (juce::PluginHostType::HostType type);
    ~FakeHostIdentity();

private:
    JUCE_DECLARE_NON_COPYABLE (FakeHostIdentity)
};
