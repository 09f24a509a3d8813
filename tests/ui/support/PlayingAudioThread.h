#pragma once

#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"

#include <atomic>
#include <thread>

// A host's audio thread for editor tests: blocks of a playing transport run on a
// thread of their own while the test drives the editor on the message thread.
// A watchdog ends the process when no block completes for stallLimitMs, which is
// what the two threads waiting on each other's locks look like.
class PlayingAudioThread
{
public:
    explicit PlayingAudioThread (LumivaneAudioProcessor&, int stallLimitMs = 5000);
    ~PlayingAudioThread();

    int blocksPlayed() const noexcept { return blocks.load(); }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSamples = 256;

private:
    LumivaneAudioProcessor& processor;
    FakePlayHead playHead;
    std::atomic<int> blocks { 0 };
    std::atomic<bool> running { true };
    std::thread audio;
    std::thread watchdog;
};
