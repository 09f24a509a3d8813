/*
 * Drives a module block by block as a host would, and runs the message loop for tests that wait on
 * timers. The pumping functions belong on the message thread.
 */
#include "support/EngineFixture.h"

std::vector<TimedEvent> runModule (MidiModule& module, int totalSamples, int blockSize,
                                   const std::vector<TimedEvent>& input, juce::uint64 startPosition)
{
    std::vector<TimedEvent> output;
    MidiEventBuffer buffer;

    for (int blockStart = 0; blockStart < totalSamples; blockStart += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. An
        // input event at 600 then enters the second block at offset 88.
        const auto length = juce::jmin (blockSize, totalSamples - blockStart);
        buffer.clear();

        for (const auto& event : input)
            if (event.time >= blockStart && event.time < blockStart + length)
                buffer.addEvent (event.message, (int) (event.time - blockStart));

        // startPosition shifts only the position the module is told; output times still count from
        // the start of the run.
        module.process (buffer, length, startPosition + (juce::uint64) blockStart, 0, false);

        for (const auto& event : buffer)
            output.push_back ({ blockStart + event.samplePosition, event.getMessage() });
    }

    return output;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int maximumMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maximumMilliseconds;

    while (! condition())
    {
        // One last check, since the condition may have come true after the loop tested it.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        pumpMessages (5);
    }

    return true;
}
