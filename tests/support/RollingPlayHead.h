#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host playing at 120 quarter notes a minute in 4/4, from the quarter note and
// sample count a test sets and moves.
struct RollingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }

    double ppq = 0.0;
    juce::int64 samples = 0;
};
