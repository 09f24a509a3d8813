#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Stands in for a plug-in host on a machine without one: plays the processor
// against a steady host transport and collects what it outputs.
class HeadlessHost
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        int bars = 4;
        juce::File stateFile;  // a saved state to restore instead of activating MIDI output
        juce::File inputFile;  // a MIDI file to feed in as the host's MIDI input
        juce::File outputFile; // where the output goes as a Standard MIDI File
    };

    struct Note
    {
        double seconds = 0.0;
        int note = 0;
        int velocity = 0;
        int channel = 0;
        double lengthSeconds = -1.0; // negative while no note-off followed
    };

    // Parses command-line arguments; returns an error text, empty when they are valid.
    static juce::String parseArguments (const juce::StringArray& args, Settings& settings);
    static juce::String getUsage();

    // Runs the processor; returns an error text, empty on success.
    juce::String run (const Settings& settings);

    const juce::MidiMessageSequence& getOutput() const { return output; }
    juce::Array<Note> getNotes() const;
    juce::String formatTable() const;

    // Writes the output as a Standard MIDI File with 960 ticks per quarter note.
    bool writeMidiFile (const juce::File& file) const;

private:
    juce::MidiMessageSequence output; // time stamps in seconds
    Settings used;
};
