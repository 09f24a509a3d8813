#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Stands in for a plug-in host on a machine without one: plays the processor
// against a steady host transport (stopped for one block, then playing from the
// start, then stopped again, as a user presses play and stop) and collects what it
// outputs.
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
        juce::File stateFile;     // a saved state to restore instead of activating MIDI output
        juce::String presetName;  // a factory preset to load instead, by name, ignoring case
        juce::File inputFile;     // a MIDI file to feed in as the host's MIDI input
        juce::File outputFile;    // where the output goes as a Standard MIDI File
        juce::File saveStateFile; // where the processor's saved state goes after playing
        bool listPresets = false; // list the factory presets instead of playing
        bool showHelp = false;    // print the usage instead of playing
        // Seeds every random generator the run makes, so that it plays the same each time.
        std::optional<juce::int64> seed;
    };

    struct Note
    {
        double seconds = 0.0;
        int note = 0;
        int velocity = 0;
        int channel = 0;
        double lengthSeconds = -1.0; // negative while no note-off followed
    };

    // Parses command-line arguments; returns an error text, empty when they are
    // valid (--help among them sets showHelp and ends the parsing).
    static juce::String parseArguments (const juce::StringArray& args, Settings& settings);

    // Parses the arguments as the system hands them over, bytes that need not be
    // UTF-8. A path is refused unless it is UTF-8, since it could not be named
    // again as it is; any other value is read as text, UTF-8 or else Windows-1252.
    static juce::String parseCommandLine (const std::vector<std::string>& args, Settings& settings);
    static juce::String getUsage();

    // The factory presets, one a line, marking those this host cannot play (the
    // ones for a sibling looper).
    static juce::String listFactoryPresets();

    // The factory preset of that name, ignoring case and surrounding blanks.
    static std::optional<Presets::Preset> findFactoryPreset (const juce::String& name);

    // "Step", "Chord" and so on, for module types 1 to 13; empty for others.
    static juce::String getModuleTypeName (int type);

    // Runs the processor and writes what it was asked to; returns an error text,
    // empty on success. Both files are made in memory first and each is written
    // beside its place before any takes it: a failed write changes neither, and a
    // move into place that fails after the other's says which file it changed (one
    // line each).
    juce::String run (const Settings& settings);

    const juce::MidiMessageSequence& getOutput() const { return output; }
    const juce::MidiMessageSequence& getInput() const { return input; }
    juce::Array<Note> getNotes() const { return notesOf (output); }

    // The notes of a sequence: each note-off ends the oldest note still sounding
    // on its channel and pitch; the sequence is left as it is.
    static juce::Array<Note> notesOf (const juce::MidiMessageSequence& sequence);

    // What was played: the preset, the chain as it played (type, role and
    // progression of each module) and the input file.
    juce::String formatSummary() const;

    // The output notes, and before them the input notes when a file was played.
    juce::String formatTable() const;

    // Notes as a table under a heading, one a line, in time linear in their number.
    static juce::String formatNotes (const juce::Array<Note>& notes);

    // Longest saved state or MIDI file read: as long as the plug-in reads states
    // and presets.
    static constexpr size_t maxSourceBytes = (size_t) Presets::maxPresetFileBytes;

private:
    // As parseArguments; isUtf8 (i) tells whether argument i was UTF-8 as given.
    static juce::String parseArguments (const juce::StringArray& args, Settings& settings, const std::function<bool (int)>& isUtf8);

    static juce::String describeChain (PitchSequencerManager& chain);

    // The output as the MIDI file export writes its file.
    juce::MemoryBlock makeMidiFile() const;

    juce::MidiMessageSequence input, output; // time stamps in seconds
    juce::String chainDescription;
    std::optional<Presets::Preset> preset;
    Settings used;
};
