#include "tools/headless/HeadlessHost.h"

#include "common/VireonCommon.h"

namespace
{
// A host transport that starts at the first block and moves on block by block.
struct SteadyPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }

    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;
    juce::int64 samples = 0;
};

bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-"))
        return false;

    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}
} // namespace

juce::String HeadlessHost::getUsage()
{
    return "usage: lumivane_headless [--bars N] [--bpm BPM] [--signature N/D] [--rate HZ] [--block SAMPLES]\n"
           "                         [--state SAVED_STATE] [--input IN.mid] [--output OUT.mid]\n"
           "Plays Lumivane against a steady host transport: with no saved state it chooses MIDI output\n"
           "with the default chain. Writes the output as a MIDI file and prints its notes.";
}

juce::String HeadlessHost::parseArguments (const juce::StringArray& args, Settings& settings)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];

        if (option == "--help" || option == "-h")
            return getUsage();

        if (i + 1 >= args.size())
            return "missing value after " + option;

        const auto value = args[++i];
        double number = 0.0;

        if (option == "--bars")
        {
            if (! parseNumber (value, number) || number < 1 || number > 1000 || number != std::floor (number))
                return "--bars takes a whole number from 1 to 1000, not \"" + value + "\"";
            settings.bars = (int) number;
        }
        else if (option == "--bpm")
        {
            if (! parseNumber (value, number) || number < 1.0 || number > 999.0)
                return "--bpm takes a tempo from 1 to 999, not \"" + value + "\"";
            settings.bpm = number;
        }
        else if (option == "--rate")
        {
            if (! parseNumber (value, number) || number < 8000.0 || number > 384000.0)
                return "--rate takes a sample rate from 8000 to 384000, not \"" + value + "\"";
            settings.sampleRate = number;
        }
        else if (option == "--block")
        {
            if (! parseNumber (value, number) || number < 1 || number > 8192 || number != std::floor (number))
                return "--block takes a whole number of samples from 1 to 8192, not \"" + value + "\"";
            settings.blockSize = (int) number;
        }
        else if (option == "--signature")
        {
            const auto numerator = value.upToFirstOccurrenceOf ("/", false, false);
            const auto denominator = value.fromFirstOccurrenceOf ("/", false, false);
            double n = 0.0, d = 0.0;

            if (! parseNumber (numerator, n) || ! parseNumber (denominator, d) || n < 1 || n > 32 || d < 1 || d > 32)
                return "--signature takes a time signature such as 4/4 or 6/8, not \"" + value + "\"";

            settings.numerator = (int) n;
            settings.denominator = (int) d;
        }
        else if (option == "--state")
            settings.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--input")
            settings.inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--output")
            settings.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return "unknown option " + option;
    }

    return {};
}

juce::String HeadlessHost::run (const Settings& settings)
{
    used = settings;
    output.clear();

    juce::MidiMessageSequence input;

    if (settings.inputFile != juce::File())
    {
        juce::FileInputStream stream (settings.inputFile);
        juce::MidiFile file;

        if (! stream.openedOk())
            return "cannot read the MIDI file " + settings.inputFile.getFullPathName();

        if (! file.readFrom (stream) || file.getTimeFormat() <= 0)
            return settings.inputFile.getFullPathName() + " is not a MIDI file this host can play";

        // Ticks become seconds at the host tempo.
        const auto secondsPerTick = 60.0 / settings.bpm / file.getTimeFormat();

        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                if (! event->message.isMetaEvent())
                {
                    auto message = event->message;
                    message.setTimeStamp (message.getTimeStamp() * secondsPerTick);
                    input.addEvent (message);
                }

        input.updateMatchedPairs();
    }

    LumivaneAudioProcessor processor;
    SteadyPlayHead playHead;
    playHead.bpm = settings.bpm;
    playHead.numerator = settings.numerator;
    playHead.denominator = settings.denominator;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);

    if (settings.stateFile != juce::File())
    {
        juce::MemoryBlock state;

        if (! settings.stateFile.loadFileAsData (state))
            return "cannot read the saved state " + settings.stateFile.getFullPathName();

        processor.setStateInformation (state.getData(), (int) state.getSize());

        if (processor.currentDestination != destinationMidiOutput)
            return settings.stateFile.getFullPathName() + " holds no state saved with MIDI output";
    }
    else
    {
        processor.activateMidiOutput (false);
    }

    const auto samplesPerBar = 60.0 / settings.bpm * 4.0 * settings.numerator / settings.denominator * settings.sampleRate;
    const auto total = (juce::int64) std::llround (samplesPerBar * settings.bars);
    juce::AudioBuffer<float> audio (2, settings.blockSize);
    juce::MidiBuffer midi;
    auto inputIndex = 0;

    for (juce::int64 start = 0; start < total; start += settings.blockSize)
    {
        const auto length = (int) juce::jmin ((juce::int64) settings.blockSize, total - start);
        audio.setSize (2, length, false, false, true);
        audio.clear();
        midi.clear();

        for (; inputIndex < input.getNumEvents(); ++inputIndex)
        {
            const auto& message = input.getEventPointer (inputIndex)->message;
            const auto position = (juce::int64) std::llround (message.getTimeStamp() * settings.sampleRate);

            if (position >= start + length)
                break;

            midi.addEvent (message, (int) juce::jmax ((juce::int64) 0, position - start));
        }

        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            message.setTimeStamp ((double) (start + metadata.samplePosition) / settings.sampleRate);
            output.addEvent (message);
        }

        playHead.samples += length;
        playHead.ppq += length / settings.sampleRate * settings.bpm / 60.0;
    }

    output.updateMatchedPairs();

    if (settings.outputFile != juce::File() && ! writeMidiFile (settings.outputFile))
        return "cannot write the MIDI file " + settings.outputFile.getFullPathName();

    return {};
}

juce::Array<HeadlessHost::Note> HeadlessHost::getNotes() const
{
    juce::Array<Note> notes;

    for (const auto* event : output)
    {
        if (! event->message.isNoteOn())
            continue;

        Note note;
        note.seconds = event->message.getTimeStamp();
        note.note = event->message.getNoteNumber();
        note.velocity = event->message.getVelocity();
        note.channel = event->message.getChannel();

        if (event->noteOffObject != nullptr)
            note.lengthSeconds = event->noteOffObject->message.getTimeStamp() - note.seconds;

        notes.add (note);
    }

    return notes;
}

juce::String HeadlessHost::formatTable() const
{
    juce::String table;
    table << "time (s)   note  name  velocity  channel  length (s)\n";

    for (const auto& n : getNotes())
        table << juce::String (n.seconds, 4).paddedLeft (' ', 8) << "  " << juce::String (n.note).paddedLeft (' ', 6) << "  "
              << VireonCommon::midiNoteToName (n.note).paddedRight (' ', 4) << "  "
              << juce::String (n.velocity).paddedLeft (' ', 8) << "  " << juce::String (n.channel).paddedLeft (' ', 7) << "  "
              << (n.lengthSeconds >= 0.0 ? juce::String (n.lengthSeconds, 4) : juce::String ("-")).paddedLeft (' ', 10) << "\n";

    return table;
}

bool HeadlessHost::writeMidiFile (const juce::File& file) const
{
    constexpr int ticksPerQuarter = 960;
    const auto ticksPerSecond = ticksPerQuarter * used.bpm / 60.0;

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::llround (60000000.0 / used.bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (used.numerator, used.denominator), 0.0);

    for (const auto* event : output)
    {
        auto message = event->message;
        message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerSecond));
        track.addEvent (message);
    }

    track.updateMatchedPairs();
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (track);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midiFile.writeTo (stream);
}
