#pragma once

#include "engine/MidiEventBuffer.h"
#include "engine/MidiModule.h"
#include "engine/PlaybackInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// A playback context with the four output channel parameters, as the processor
// hands them to the chain.
struct EngineFixture
{
    EngineFixture()
    {
        info.bpm = 120.0;
        info.sampleRate = 48000.0;
        info.outputChannelParameters = { &output1, &output2, &output3, &output4 };
    }

    void setOutputChannel (int channel) { output1 = channel; }

    PlaybackInfo info;
    juce::AudioParameterInt output1 { "midiOutputChannel1", "Output 1", 1, 16, 1 };
    juce::AudioParameterInt output2 { "midiOutputChannel2", "Output 2", 0, 16, 0 };
    juce::AudioParameterInt output3 { "midiOutputChannel3", "Output 3", 0, 16, 0 };
    juce::AudioParameterInt output4 { "midiOutputChannel4", "Output 4", 0, 16, 0 };
};

// One event with its position on the whole run, for comparing runs.
struct TimedEvent
{
    juce::int64 time = 0;
    juce::MidiMessage message;

    bool isNoteOn() const { return message.isNoteOn(); }
    bool isNoteOff() const { return message.isNoteOff (true); }
};

// Runs a module over totalSamples in blocks of blockSize, feeding the given input
// events (positions on the whole run), and returns everything it outputs with its
// position on the whole run.
std::vector<TimedEvent> runModule (MidiModule& module, int totalSamples, int blockSize,
                                   const std::vector<TimedEvent>& input = {}, juce::uint64 startPosition = 0);

// Pumps the message loop for the given time, so timers fire.
void pumpMessages (int milliseconds);

// Pumps the message loop until the condition holds or the time is up; whether it
// held. Waits for a timer this way: a loaded machine runs timers late.
bool pumpMessagesUntil (const std::function<bool()>& condition, int maximumMilliseconds = 5000);

// Records the declarations a module hands to its state callback.
struct DeclarationLog
{
    MidiModule::StateCallback callback()
    {
        return [this] (juce::String state, juce::String name)
        {
            states.push_back (state);
            names.push_back (name);
            times.push_back (juce::Time::getMillisecondCounterHiRes());
        };
    }

    std::vector<juce::String> states;
    std::vector<juce::String> names;
    std::vector<double> times;
};
