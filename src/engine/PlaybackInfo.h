#pragma once

#include "common/ScaleOption.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The musical and timing context every module of the chain reads. The chain
// manager owns one; each module holds a reference to it.
struct PlaybackInfo
{
    int rootNote = 0;
    int octave = -1;
    int activeOutputCount = 4;
    double bpm = 70.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double timeSignatureRatio = 1.0;
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
    ScaleOption scaleOption = ScaleOption::scaleCustom;
    bool scaleHasBeenSet = false;
    juce::Array<int> quantizerPitches { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    int sequenceLengthBars = 4;
    int sequenceLengthType = 2;
    std::array<juce::AudioParameterInt*, 4> outputChannelParameters {};

    // The current channel of output 1..4 (index 0..3), or 0 without a parameter.
    int getOutputChannel (int output) const noexcept
    {
        const auto* parameter = outputChannelParameters[(size_t) output];
        return parameter != nullptr ? parameter->get() : 0;
    }

    // Length of one bar of the current time signature, in samples.
    double getBarLengthSamples() const noexcept { return 60.0 / bpm * 4.0 * sampleRate * timeSignatureRatio; }
};
