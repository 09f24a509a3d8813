#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

// The Standalone program's JACK device type: the framework's, each of its devices
// kept from a server that has gone. When the JACK server stops (or is started
// again), the framework's client of the old server is dead; a device that was
// never opened (the program opens none when it needs no audio channels, which is
// this program on JACK) is never told so, and asked to close, it deactivates that
// client through what is left of the server in this process: the program ends. A
// device of this type knows its server by the server's socket: once that server
// has gone (the socket removed, replaced, or refusing connections) it says so,
// reports itself stopped, and never calls the framework's device again, which is
// left as it is rather than closed. The program then takes any other device.
//
// Message thread, as the framework's device types.
class JackDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    // What the program does when a device's server has gone: called once per
    // device, on the message thread, with the server's name.
    using ServerStopped = std::function<void (const juce::String& serverName)>;

    explicit JackDeviceType (ServerStopped onServerStopped = {});
    ~JackDeviceType() override;

    // Puts this type in place of the framework's JACK type in the manager, and the
    // device that is open on the framework's type (opened before the program could
    // choose the types) in place of it, on the same setup.
    static void replaceFrameworkType (juce::AudioDeviceManager& manager, ServerStopped onServerStopped);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    // The JACK server a client of this process reaches now, known by its socket
    // (JACK's own server, jackd; other servers are not known, and are taken to be
    // there as long as the program runs).
    struct Server
    {
        static Server current();

        // Whether this server has gone: stopped, or another started in its place.
        // Asks the system only: never waits.
        bool hasGone() const;

        juce::String name;
        std::string socketPath;
        bool known = false;
        dev_t device = 0;
        ino_t inode = 0;
    };

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> framework;
    ServerStopped onServerStopped;
};
