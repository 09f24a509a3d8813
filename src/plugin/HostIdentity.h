#pragma once

#include <memory>

// Which host the plug-in runs in, as the framework recognises it. The product asks
// the framework; tests install a fake, since the hosts that change behaviour (Ableton
// Live) do not run here.
class HostIdentity
{
public:
    virtual ~HostIdentity() = default;

    // The framework's juce::PluginHostType::HostType of the running host.
    virtual int getHostType() const = 0;

    // Whether a host type is one of the framework's Ableton Live types (Live 6 to 11
    // and Live without a version).
    static bool isAbletonLive (int hostType) noexcept;

    // The identity in use: the framework's unless another one was installed.
    static HostIdentity& get();
    static void install (std::shared_ptr<HostIdentity> identity);
};
