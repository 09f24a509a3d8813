#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host transport for tests: tempo, time signature, position and play state, as
// a host reports them at the start of each block.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    // Moves the position on by a number of samples at the current tempo.
    void advance (int samples, double sampleRate) { ppq += samples / sampleRate * bpm / 60.0; }

    bool hasPosition = true;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;
    bool playing = false;
};
