#pragma once

#include <juce_core/juce_core.h>

// The stand-in sibling program, running as a child process of the test. Its log
// records what it received; everything it is asked to wait for has a deadline.
class TestSiblingProcess
{
public:
    TestSiblingProcess (const juce::File& pipeFolder, const juce::File& appData, int clientId,
                        const juce::StringArray& extraArguments = {});
    ~TestSiblingProcess();

    // Starts the program and waits until it has announced its pipe.
    bool start();

    // Ends the program at once, leaving its FIFOs behind.
    void kill();

    // Waits until the program has ended by itself.
    bool waitForExit (int timeoutMs = 60000);

    juce::StringArray lines() const;
    int countLines (const juce::String& prefix) const;
    bool waitForLine (const juce::String& prefix, int timeoutMs = 60000) const;
    bool waitForLines (const juce::String& prefix, int count, int timeoutMs = 60000) const;

    // The lines that start with "message ", in order.
    juce::StringArray messages() const;

    juce::File getLogFile() const { return logFile; }

    juce::String pipeName;

private:
    juce::StringArray arguments;
    juce::File logFile;
    juce::ChildProcess process;
};
