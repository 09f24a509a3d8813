/*
 * Checks which host type numbers count as Ableton Live, and that the identity in use can be
 * replaced and put back. The first test goes through the framework's host types and compares the
 * answer with a list written out here. The second works on the identity shared through install()
 * and get(), so it must end with the framework's own answer in place.
 */
#include "plugin/HostIdentity.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{
class ReportedHost : public HostIdentity
{
public:
    explicit ReportedHost (int t) : type (t) {}
    // Gives back whatever number it was made with, so a test can pose as any host.
    int getHostType() const override { return type; }

    int type;
};
} // namespace

TEST (HostIdentityTest, OnlyTheSevenLiveTypesAreAbletonLive)
{
    using Host = juce::PluginHostType;

    for (int type = Host::UnknownHost; type <= Host::WaveBurner; ++type)
    {
        const auto live = type == Host::AbletonLive6 || type == Host::AbletonLive7 || type == Host::AbletonLive8
                          || type == Host::AbletonLive9 || type == Host::AbletonLive10 || type == Host::AbletonLive11
                          || type == Host::AbletonLiveGeneric;
        EXPECT_EQ (HostIdentity::isAbletonLive (type), live) << type;
    }

    // Numbers outside the framework's list must answer false too.
    EXPECT_FALSE (HostIdentity::isAbletonLive (-1));
    EXPECT_FALSE (HostIdentity::isAbletonLive (100000));
}

TEST (HostIdentityTest, TheFrameworkAnswersUnlessAnotherIdentityIsInstalled)
{
    // A test program is no host the framework knows.
    EXPECT_EQ (HostIdentity::get().getHostType(), (int) juce::PluginHostType().type);
    EXPECT_FALSE (HostIdentity::isAbletonLive (HostIdentity::get().getHostType()));

    HostIdentity::install (std::make_shared<ReportedHost> ((int) juce::PluginHostType::AbletonLive11));
    EXPECT_TRUE (HostIdentity::isAbletonLive (HostIdentity::get().getHostType()));

    // Installing null brings the framework's answer back; without it the reported host would stay
    // for later tests in this process.
    HostIdentity::install (nullptr);
    EXPECT_EQ (HostIdentity::get().getHostType(), (int) juce::PluginHostType().type);
}
