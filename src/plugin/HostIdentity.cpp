#include "plugin/HostIdentity.h"

#include "common/VireonCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <unistd.h>

namespace
{
class FrameworkHostIdentity : public HostIdentity
{
public:
    // The framework's own lookup is private; a new PluginHostType reads it, from
    // the host program's path, which it decodes unchecked: a path that is not UTF-8
    // names no host the framework knows.
    int getHostType() const override
    {
        char path[4096];
        const auto length = readlink ("/proc/self/exe", path, sizeof (path));

        if (length > 0 && ! VireonCommon::isWellFormedUtf8 (path, (size_t) length))
            return (int) juce::PluginHostType::UnknownHost;

        return (int) juce::PluginHostType().type;
    }
};

std::shared_ptr<HostIdentity>& installedHostIdentity()
{
    static std::shared_ptr<HostIdentity> identity = std::make_shared<FrameworkHostIdentity>();
    return identity;
}
} // namespace

bool HostIdentity::isAbletonLive (int hostType) noexcept
{
    using Type = juce::PluginHostType::HostType;

    for (const auto live : { Type::AbletonLive6, Type::AbletonLive7, Type::AbletonLive8, Type::AbletonLive9,
                             Type::AbletonLive10, Type::AbletonLive11, Type::AbletonLiveGeneric })
        if (hostType == (int) live)
            return true;

    return false;
}

HostIdentity& HostIdentity::get()
{
    return *installedHostIdentity();
}

void HostIdentity::install (std::shared_ptr<HostIdentity> identity)
{
    installedHostIdentity() = identity != nullptr ? std::move (identity) : std::make_shared<FrameworkHostIdentity>();
}
