#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

// The Standalone program's JACK device type: the framework's, each of its devices
// kept from a server that has gone. When the JACK server stops (or is started
// again), the framework's client of the old server is dead; a device that was
// never opened (the manager opens none that has no audio channels to play) is
// never told so, and asked to close, it deactivates that client through what is
// left of the server in this process: the program ends. A device of this type
// knows its server by the server's socket: once that server has gone (the socket
// removed, replaced, or refusing connections) it says so, reports itself stopped,
// and never calls the framework's device again, which is left as it is rather
// than closed (and deleted only where JACK told it that its server shut down,
// which has it drop its client). The program then takes any other device, or,
// when a server of that name takes clients again while the program is still on
// its device, the type opens the device again on that server.
//
// Message thread, as the framework's device types.
class JackDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener, private juce::Timer
{
public:
    // What the program does when a device's server has gone: called once per
    // device, on the message thread, with the server's name.
    using ServerStopped = std::function<void (const juce::String& serverName)>;

    // Given the manager that holds it, the type opens the manager's device again on
    // a server that started after the device's server had gone.
    explicit JackDeviceType (ServerStopped onServerStopped = {}, juce::AudioDeviceManager* reopenIn = nullptr);
    ~JackDeviceType() override;

    // Puts this type in place of the framework's JACK type in the manager, and the
    // device that is open on the framework's type (opened before the program could
    // choose the types) in place of it, on the same setup. Where the manager took its
    // device type by default (the program's settings chose none), a JACK server
    // that runs is taken in place of the other type, with its first output.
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
    void timerCallback() override;
    void reopenOnServerThatStarted();

    std::unique_ptr<juce::AudioIODeviceType> framework;
    ServerStopped onServerStopped;
    juce::AudioDeviceManager* manager = nullptr;
};
