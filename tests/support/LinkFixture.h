#pragma once

#include "link/IpcManager.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class CommunicationManager;
class TestSiblingProcess;

// Polls condition every few milliseconds until it holds or timeoutMs pass. The
// bound is generous: a loaded machine can take seconds to start a process.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000);

// Starts the sibling program, waits until discovery lists it as the Saltmere with
// this id and links to it, as its button on the start page does. A failure names
// the step that failed.
::testing::AssertionResult linkToSibling (CommunicationManager& link, TestSiblingProcess& sibling, int id);

// Sends one block's link traffic about every millisecond from a thread of its
// own, the way the audio thread does, and counts the blocks it got through.
class AudioBlockDriver
{
public:
    explicit AudioBlockDriver (std::function<void()> sendBlock);
    ~AudioBlockDriver();

    int blocks() const { return count.load(); }

    // True once count more blocks have gone through from now.
    bool advances (int moreBlocks, int timeoutMs = 60000) const;

private:
    std::function<void()> send;
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::thread thread;
};

// A private pipe folder and application data folder under the temporary folder,
// removed with everything in them at the end of the test.
class LinkFixture : public ::testing::Test
{
protected:
    LinkFixture();
    ~LinkFixture() override;

    // Points the link at this test's folders, with short intervals, as the
    // processor's connecting side.
    void configure (IpcManager& ipc) const;

    // The registry, lock file and product folder the link uses here.
    juce::File productFolder() const;
    juce::File registryFile() const;
    juce::File lockFile() const;

    // Makes the FIFO pair of a pipe (owner-only) and, unless registryTime is
    // empty, a registry line with that time.
    void makePipe (const juce::String& name, std::optional<juce::int64> registryTime, int mode = 0600) const;
    bool pipeFilesExist (const juce::String& name) const;

    // Sets when both FIFOs of a pipe were last written, in wall-clock milliseconds.
    void setPipeFilesTime (const juce::String& name, juce::int64 millis) const;

    static IpcManager::Timings fastTimings();

    juce::File root, pipeFolder, appData;
};
