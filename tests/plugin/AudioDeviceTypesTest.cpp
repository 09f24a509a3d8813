#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

// The Standalone program offers the device types the framework was built with.
// JACK is opened at run time, so the type is listed whether or not the machine
// has the JACK library or a running server.
TEST (AudioDeviceTypesTest, TheStandaloneOffersJackBesideAlsaOnLinux)
{
#if JUCE_LINUX
    juce::AudioDeviceManager devices;

    juce::StringArray names;

    for (auto* type : devices.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
#else
    GTEST_SKIP() << "JACK is offered on Linux only";
#endif
}
