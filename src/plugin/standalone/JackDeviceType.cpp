#include "plugin/standalone/JackDeviceType.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// A device of the framework's JACK type, called only while its server is there.
class JackDevice final : public juce::AudioIODevice, private juce::AudioIODeviceCallback, private juce::Timer
{
public:
    JackDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice, JackDeviceType::Server serverOfDevice,
                JackDeviceType::ServerStopped whenStopped)
        : juce::AudioIODevice (frameworkDevice->getName(), "JACK"),
          inner (std::move (frameworkDevice)),
          server (std::move (serverOfDevice)),
          onServerStopped (std::move (whenStopped))
    {
        // Its client is the server's from now, opened or not (the manager opens no
        // device that has no audio channels to play).
        if (server.known)
            startTimer (1000);
    }

    ~JackDevice() override
    {
        stopTimer();

        // Its client cannot be closed through a server that has gone: it is left,
        // unless JACK told it the server shut down, when it dropped its client and
        // closed (its last step): deleted then, it calls nothing of JACK's. (Nobody
        // is told any more: the program may be ending.)
        if ((gone || server.hasGone()) && ! (clientDropped.load() && ! inner->isOpen()))
            (void) inner.release();
    }

    juce::AudioIODevice& frameworkDevice() const { return *inner; }

    // Whether it has found its server gone.
    bool lostServer() const { return gone; }

    juce::StringArray getOutputChannelNames() override { return gone ? juce::StringArray() : inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return gone ? juce::StringArray() : inner->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return gone ? juce::Array<double>() : inner->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return gone ? juce::Array<int>() : inner->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return gone ? 0 : inner->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        if (noticeGoneServer())
            return stoppedText();

        return inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    }

    void close() override
    {
        stop();

        if (! noticeGoneServer())
            inner->close();
    }

    bool isOpen() override { return ! gone && inner->isOpen(); }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr)
            return stop();

        if (gone || newCallback == callback)
            return;

        stop();
        callback = newCallback;
        inner->start (this);
    }

    void stop() override
    {
        if (callback == nullptr)
            return;

        if (! gone)
            inner->stop();
        else if (running.exchange (false))
            callback->audioDeviceStopped();

        callback = nullptr;
    }

    bool isPlaying() override { return ! gone && inner->isPlaying(); }
    juce::String getLastError() override { return gone ? stoppedText() : inner->getLastError(); }
    int getCurrentBufferSizeSamples() override { return gone ? 0 : inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return gone ? 0.0 : inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return gone ? juce::BigInteger() : inner->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return gone ? juce::BigInteger() : inner->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return gone ? 0 : inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return gone ? 0 : inner->getInputLatencyInSamples(); }
    int getXRunCount() const noexcept override { return gone ? 0 : inner->getXRunCount(); }

private:
    // The framework's device calls these, on the audio thread or with its callback
    // changing; the program's callback is set only while the framework's has none.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (auto* current = callback)
            current->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        running = true;

        if (auto* current = callback)
            current->audioDeviceAboutToStart (this);
    }

    void audioDeviceStopped() override
    {
        // Told on a thread of JACK's, not the program's: the framework's device heard
        // from JACK that its server shut down, and dropped its client.
        if (! juce::MessageManager::existsAndIsCurrentThread())
            clientDropped = true;

        if (running.exchange (false))
            if (auto* current = callback)
                current->audioDeviceStopped();
    }

    void audioDeviceError (const juce::String& message) override
    {
        if (auto* current = callback)
            current->audioDeviceError (message);
    }

    void timerCallback() override
    {
        if (! noticeGoneServer())
            return;

        stopTimer();

        // The program's callback hears the device stopped; the framework's device
        // is not called again.
        if (callback != nullptr && running.exchange (false))
            callback->audioDeviceStopped();
    }

    // Whether the server has gone; the first time it is found so, the program is told.
    bool noticeGoneServer()
    {
        if (gone)
            return true;

        if (! server.hasGone())
            return false;

        gone = true;

        if (onServerStopped)
            juce::MessageManager::callAsync ([notify = onServerStopped, name = server.name] { notify (name); });

        return true;
    }

    juce::String stoppedText() const { return "The JACK server \"" + server.name + "\" stopped"; }

    std::unique_ptr<juce::AudioIODevice> inner;
    JackDeviceType::Server server;
    JackDeviceType::ServerStopped onServerStopped;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::atomic<bool> clientDropped { false };
    bool gone = false;
};
} // namespace

JackDeviceType::JackDeviceType (ServerStopped whenStopped, juce::AudioDeviceManager* reopenIn)
    : juce::AudioIODeviceType ("JACK"),
      framework (juce::AudioIODeviceType::createAudioIODeviceType_JACK()),
      onServerStopped (std::move (whenStopped)),
      manager (reopenIn)
{
    if (framework != nullptr)
        framework->addListener (this);

    if (framework != nullptr && manager != nullptr)
        startTimer (1000);
}

JackDeviceType::~JackDeviceType()
{
    stopTimer();

    if (framework != nullptr)
        framework->removeListener (this);
}

void JackDeviceType::replaceFrameworkType (juce::AudioDeviceManager& manager, ServerStopped onServerStopped)
{
    juce::AudioIODeviceType* frameworkType = nullptr;

    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK" && dynamic_cast<JackDeviceType*> (type) == nullptr)
            frameworkType = type;

    if (frameworkType == nullptr)
        return;

    const auto wasOpenOnJack = manager.getCurrentAudioDeviceType() == "JACK" && manager.getCurrentAudioDevice() != nullptr;
    const auto setup = manager.getAudioDeviceSetup();
    const auto chosenInSettings = manager.createStateXml() != nullptr;

    // Its server is there: the program has only just opened it.
    if (wasOpenOnJack)
        manager.closeAudioDevice();

    manager.removeAudioDeviceType (frameworkType);
    auto type = std::make_unique<JackDeviceType> (std::move (onServerStopped), &manager);
    type->scanForDevices();
    const auto serverRuns = ! type->getDeviceNames (false).isEmpty();
    manager.addAudioDeviceType (std::move (type));

    if (wasOpenOnJack)
    {
        manager.setAudioDeviceSetup (setup, chosenInSettings);
    }
    else if (! chosenInSettings && serverRuns && manager.getCurrentAudioDeviceType() != "JACK")
    {
        // Closed first: the manager pauses after closing a device as it changes types.
        manager.closeAudioDevice();
        manager.setCurrentAudioDeviceType ("JACK", false);
    }
}

void JackDeviceType::scanForDevices()
{
    if (framework != nullptr)
        framework->scanForDevices();
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return framework != nullptr ? framework->getDeviceNames (wantInputNames) : juce::StringArray();
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return framework != nullptr ? framework->getDefaultDeviceIndex (forInput) : -1;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* ours = dynamic_cast<JackDevice*> (device); ours != nullptr && framework != nullptr)
        return framework->getIndexOfDevice (&ours->frameworkDevice(), asInput);

    return -1;
}

bool JackDeviceType::hasSeparateInputsAndOutputs() const
{
    return framework == nullptr || framework->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (framework == nullptr)
        return nullptr;

    // Known before the client connects: the server it connects to.
    auto server = Server::current();
    std::unique_ptr<juce::AudioIODevice> device (framework->createDevice (outputDeviceName, inputDeviceName));

    if (device == nullptr)
        return nullptr;

    return new JackDevice (std::move (device), std::move (server), onServerStopped);
}

void JackDeviceType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

void JackDeviceType::timerCallback()
{
    auto* device = dynamic_cast<JackDevice*> (manager->getCurrentAudioDevice());

    if (device == nullptr || ! device->lostServer())
        return;

    // A server of that name that takes clients.
    if (const auto server = Server::current(); server.known && ! server.hasGone())
        reopenOnServerThatStarted();
}

void JackDeviceType::reopenOnServerThatStarted()
{
    framework->scanForDevices();
    const auto outputs = getDeviceNames (false);
    const auto inputs = getDeviceNames (true);

    // A server that has only just started may not list its ports yet.
    if (outputs.isEmpty() && inputs.isEmpty())
        return;

    // A device the new server does not have gives way to its first one.
    auto setup = manager->getAudioDeviceSetup();

    if (setup.outputDeviceName.isNotEmpty() && ! outputs.contains (setup.outputDeviceName))
        setup.outputDeviceName = outputs[0];

    if (setup.inputDeviceName.isNotEmpty() && ! inputs.contains (setup.inputDeviceName))
        setup.inputDeviceName = inputs[0];

    // The device of the server that went is left as it is (see JackDevice), and the
    // same setup, which the manager would take for the one it has, opens anew.
    manager->closeAudioDevice();
    manager->setAudioDeviceSetup (setup, false);

    // The settings, if open, show the device.
    callDeviceChangeListeners();
}

JackDeviceType::Server JackDeviceType::Server::current()
{
    Server server;
    const auto* named = std::getenv ("JACK_DEFAULT_SERVER");
    server.name = named != nullptr && *named != '\0' ? juce::String::fromUTF8 (named) : juce::String ("default");

    // Where jackd listens for its clients: a socket named for the server and the user.
    server.socketPath = "/dev/shm/jack_" + server.name.toStdString() + "_" + std::to_string (getuid()) + "_0";

    struct stat status {};

    if (server.socketPath.size() < sizeof (sockaddr_un::sun_path) && stat (server.socketPath.c_str(), &status) == 0
        && S_ISSOCK (status.st_mode))
    {
        server.known = true;
        server.device = status.st_dev;
        server.inode = status.st_ino;
    }

    return server;
}

bool JackDeviceType::Server::hasGone() const
{
    if (! known)
        return false;

    struct stat status {};

    if (stat (socketPath.c_str(), &status) != 0 || ! S_ISSOCK (status.st_mode) || status.st_dev != device || status.st_ino != inode)
        return true;

    // A server that ended without removing its socket refuses connections; one
    // that is there takes them (the connection, closed at once, asks nothing).
    const auto probe = socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

    if (probe < 0)
        return false;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, socketPath.c_str(), socketPath.size());
    const auto refused = connect (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
                         && (errno == ECONNREFUSED || errno == ENOENT);
    close (probe);
    return refused;
}
