/*
 * Keeps the processor's audio callback running on one thread while a second watches the count of
 * finished blocks. If the count stands still beyond the limit, the watchdog ends the whole
 * process. Both threads loop until the destructor clears the shared running flag.
 */
#include "support/PlayingAudioThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

PlayingAudioThread::PlayingAudioThread (LumivaneAudioProcessor& p, int stallLimitMs)
    : processor (p)
{
    playHead.playing = true;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSamples);

    audio = std::thread ([this]
    {
        juce::AudioBuffer<float> buffer (2, blockSamples);
        juce::MidiBuffer midi;
        // Reserves room ahead, so that adding events within it need not allocate during a block.
        midi.ensureSize (4096);

        while (running.load())
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            playHead.advance (blockSamples, sampleRate);
            // Counted only after processBlock returns, so a call stuck inside it leaves the count
            // still.
            ++blocks;

            // About real time: the editor's edits meet blocks in every state.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    watchdog = std::thread ([this, stallLimitMs]
    {
        auto last = blocks.load();
        auto lastChange = std::chrono::steady_clock::now();

        while (running.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            const auto now = std::chrono::steady_clock::now();

            if (const auto count = blocks.load(); count != last)
            {
                last = count;
                lastChange = now;
            }
            else if (now - lastChange > std::chrono::milliseconds (stallLimitMs))
            {
                std::fprintf (stderr, "Watchdog: no audio block completed for %d ms: deadlock\n", stallLimitMs);
                std::fflush (stderr);
                // Exits without running destructors or exit handlers, which might wait for the
                // stuck thread; the message is therefore flushed first.
                std::_Exit (3);
            }
        }
    });
}

PlayingAudioThread::~PlayingAudioThread()
{
    running = false;
    audio.join();
    watchdog.join();
    // Only after the join, since the audio thread advances the play head.
    processor.setPlayHead (nullptr);
}
