#include "plugin/standalone/JackDeviceType.h"
#include "support/Require.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool hasProgram (const char* name)
{
    return std::system ((std::string ("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// A JACK server of this test's own: jackd with its dummy driver, under a name no
// other server has.
class JackServer
{
public:
    explicit JackServer (std::string serverName) : name (std::move (serverName)) {}

    ~JackServer()
    {
        stop();
        removeLeftovers();
    }

    // What clients of the server left (a dead client is never closed).
    void removeLeftovers() const
    {
        const auto removed = std::system (("rm -f /dev/shm/jack_sem.*_" + name + "_*").c_str());
        (void) removed;
    }

    void start()
    {
        process = fork();

        if (process == 0)
        {
            // Ended with the test's process, also one that ends at a failed check.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const auto quiet = std::freopen ("/dev/null", "w", stdout) != nullptr;
            (void) quiet;
            execlp ("jackd", "jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", static_cast<char*> (nullptr));
            std::_Exit (127);
        }

        // Until the server lists its device, for 60 seconds at most.
        const auto listed = "jack_lsp -s " + name + " 2> /dev/null | grep -q -x system:playback_1";
        auto started = false;

        for (int i = 0; i < 600 && ! (started = std::system (listed.c_str()) == 0); ++i)
            juce::Thread::sleep (100);

        require (started, "the JACK server did not start");
    }

    // Ended as a user ends it, and gone when this returns.
    void stop()
    {
        if (process <= 0)
            return;

        kill (process, SIGTERM);
        int status = 0;
        waitpid (process, &status, 0);
        process = -1;
    }

    const std::string name;

private:
    pid_t process = -1;
};

// What the program's settings hold: the JACK device "system", as the Standalone
// program opens it (with no audio channels it needs, or with two).
juce::String openOnJack (juce::AudioDeviceManager& devices, int outputChannels)
{
    const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>)");
    return devices.initialise (0, outputChannels, setup.get(), false);
}

// Whether the server lists this process's client with its two outputs connected to
// the playback ports, and nothing else of it.
bool joined (const JackServer& server)
{
    const auto listed = "jack_lsp -c -s " + server.name
                        + " 2> /dev/null | awk '/^[^ \\t]/ { port = $0 } /^[ \\t]/ { sub(/^[ \\t]+/, \"\"); print port \" -> \" $0 }'"
                          " | grep '^Lumivane:' | tr '\\n' ' ' | grep -q -x"
                          " 'Lumivane:out_1 -> system:playback_1 Lumivane:out_2 -> system:playback_2 '";
    return std::system (listed.c_str()) == 0;
}

// A device type other than JACK, listed before it as the framework lists ALSA: one
// output device, "other", that opens.
class OtherDevice final : public juce::AudioIODevice
{
public:
    OtherDevice() : juce::AudioIODevice ("other", "Other") {}

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        return {};
    }
    void close() override { active.clear(); }
    bool isOpen() override { return ! active.isZero(); }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger active;
};

class OtherDeviceType final : public juce::AudioIODeviceType
{
public:
    OtherDeviceType() : juce::AudioIODeviceType ("Other") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool forInput) const override { return forInput ? juce::StringArray() : juce::StringArray ("other"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return device != nullptr && ! asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        return output == "other" ? new OtherDevice() : nullptr;
    }
};

// The Standalone program's manager as the framework's holder leaves it, asking for
// two outputs, and then with the program's JACK type in place of the framework's.
void openAsTheProgramDoes (juce::AudioDeviceManager& devices, const juce::XmlElement* settings, juce::String& stoppedServer)
{
    devices.addAudioDeviceType (std::make_unique<OtherDeviceType>());
    devices.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    devices.initialise (0, 2, settings, true);
    JackDeviceType::replaceFrameworkType (devices, [&stoppedServer] (const juce::String& name) { stoppedServer = name; });
}

// Dispatches messages until the condition holds, for 30 seconds at most.
bool dispatchUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 300 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    return condition();
}

// The JACK server stops under the program's device; then, as the user does in
// the Audio/MIDI Settings (which lists the devices again as it opens), another
// device type is chosen, and JACK again once the server is back.
void stopTheServerThenChangeDevices (int outputChannels)
{
    JackServer server ("lumivane-test-" + std::to_string (getpid()));
    setenv ("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    server.start();

    juce::String stoppedServer;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
    devices.addAudioDeviceType (std::make_unique<JackDeviceType> ([&stoppedServer] (const juce::String& name) { stoppedServer = name; }));

    const auto opened = openOnJack (devices, outputChannels);
    require (opened.isEmpty() && devices.getCurrentAudioDevice() != nullptr, "no JACK device: " + opened.toStdString());
    require (devices.getCurrentAudioDevice()->isOpen() == (outputChannels > 0), "the device is not as the program leaves it");

    server.stop();

    require (dispatchUntil ([&] { return stoppedServer.isNotEmpty(); }), "the program was not told the device stopped");
    require (stoppedServer == juce::String (server.name), "told of the server " + stoppedServer.toStdString());
    require (! devices.getCurrentAudioDevice()->isOpen(), "the device still says it is open");

    devices.getCurrentDeviceTypeObject()->scanForDevices();
    devices.setCurrentAudioDeviceType ("ALSA", true);
    require (devices.getCurrentAudioDeviceType() == "ALSA", "ALSA was not taken");

    // The server back: the program takes JACK again.
    server.start();
    devices.getAvailableDeviceTypes()[1]->scanForDevices();
    devices.setCurrentAudioDeviceType ("JACK", true);
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = "system";
    setup.inputDeviceName = "system";
    const auto reopened = devices.setAudioDeviceSetup (setup, true);
    require (reopened.isEmpty() && devices.getCurrentAudioDevice() != nullptr, "JACK not taken again: " + reopened.toStdString());

    devices.closeAudioDevice();
    server.stop();
    server.removeLeftovers();
    std::_Exit (0);
}

// The program's settings name a device, or none (a fresh start): the devices it is
// on once it has put its JACK type in place.
void startOnARunningServer (const char* settings, const char* expectedType)
{
    JackServer server ("lumivane-test-" + std::to_string (getpid()));
    setenv ("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    server.start();

    juce::String stoppedServer;
    juce::AudioDeviceManager devices;
    const auto settingsXml = juce::parseXML (settings);
    openAsTheProgramDoes (devices, settingsXml.get(), stoppedServer);

    auto* device = devices.getCurrentAudioDevice();
    require (devices.getCurrentAudioDeviceType() == expectedType, "the program is on " + devices.getCurrentAudioDeviceType().toStdString());
    require (device != nullptr && device->isOpen(), "the program's device is not open");
    require ((devices.getCurrentAudioDeviceType() == "JACK") == joined (server), "the program's client is not as its device");

    devices.closeAudioDevice();
    server.stop();
    server.removeLeftovers();
    std::_Exit (0);
}

// The program on a server that stops and starts again under its name.
void joinTheServerStartedAgain()
{
    JackServer server ("lumivane-test-" + std::to_string (getpid()));
    setenv ("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    server.start();

    juce::String stoppedServer;
    juce::AudioDeviceManager devices;
    const auto settings = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"/>)");
    openAsTheProgramDoes (devices, settings.get(), stoppedServer);
    require (joined (server), "the program did not join the server");

    server.stop();
    require (dispatchUntil ([&] { return stoppedServer.isNotEmpty(); }), "the program was not told the device stopped");
    server.removeLeftovers();

    server.start();
    require (dispatchUntil ([&] { return devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDevice()->isOpen(); }),
             "the program's device did not open again");
    require (devices.getCurrentAudioDeviceType() == "JACK" && devices.getAudioDeviceSetup().outputDeviceName == "system",
             "the program is on another device");
    require (joined (server), "the program did not join the server again");

    devices.closeAudioDevice();
    server.stop();
    server.removeLeftovers();
    std::_Exit (0);
}
} // namespace

TEST (JackDeviceTypeTest, AProgramWhoseSettingsChoseNoDeviceJoinsARunningServer)
{
    if (! hasProgram ("jackd") || ! hasProgram ("jack_lsp"))
        GTEST_SKIP() << "no JACK server to start";

    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const struct
    {
        const char* settings;
        const char* type;
    } cases[] = {
        { "", "JACK" },
        { R"(<DEVICESETUP deviceType="Other" audioOutputDeviceName="other"/>)", "Other" },
        { R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"/>)", "JACK" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (*c.settings == '\0' ? "no settings" : c.settings);
        EXPECT_EXIT (startOnARunningServer (c.settings, c.type), ::testing::ExitedWithCode (0), "");
    }
}

TEST (JackDeviceTypeTest, TheProgramJoinsItsServerAgainWhenTheServerStartsAgain)
{
    if (! hasProgram ("jackd") || ! hasProgram ("jack_lsp"))
        GTEST_SKIP() << "no JACK server to start";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (joinTheServerStartedAgain(), ::testing::ExitedWithCode (0), "");
}

TEST (JackDeviceTypeTest, AServerThatStopsIsADeviceThatStoppedAndAnotherDeviceIsTaken)
{
    if (! hasProgram ("jackd") || ! hasProgram ("jack_lsp"))
        GTEST_SKIP() << "no JACK server to start";

    // Each case in a program of its own: a device closed through a server that has
    // gone ends the program.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto channels : { 0, 2 })
    {
        SCOPED_TRACE (channels == 0 ? "a device the program never opened (no audio channels)" : "an open device");
        EXPECT_EXIT (stopTheServerThenChangeDevices (channels), ::testing::ExitedWithCode (0), "");
    }
}
