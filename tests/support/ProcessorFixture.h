#pragma once

#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"

#include <gtest/gtest.h>

// A processor driven exactly as a host drives it: prepared, given a play head,
// then fed blocks with MIDI in and out.
struct HostedProcessor
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSamples = 512;

    HostedProcessor()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSamples);
    }

    // One host block; the play head moves on afterwards while the host plays.
    juce::MidiBuffer block (juce::MidiBuffer midi = {}, int samples = blockSamples)
    {
        juce::AudioBuffer<float> audio (2, samples);
        audio.clear();
        processor.processBlock (audio, midi);

        if (playHead.playing)
            playHead.advance (samples, rate);

        return midi;
    }

    void setParameter (const juce::String& id, float value)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);
    }

    FakePlayHead playHead;
    LumivaneAudioProcessor processor;
};

struct ProcessorFixture : ::testing::Test, HostedProcessor
{
};
