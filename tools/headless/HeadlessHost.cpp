#include "tools/headless/HeadlessHost.h"

#include "common/GivenDescriptors.h"
#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/MidiEventBuffer.h"
#include "plugin/MidiFileWriter.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// A host transport that moves on block by block while it plays.
struct SteadyPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        info.setIsPlaying (playing);
        return info;
    }

    bool playing = false;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;
    juce::int64 samples = 0;
};

// A file named on the command line, read whole: a plain file of at most the size
// the plug-in reads states and presets at. Anything else (a pipe, a device) is
// refused without waiting on it.
std::optional<juce::MemoryBlock> readSource (const juce::File& file, juce::String& whyNot)
{
    return PrivateFiles::readRegularFile (file, HeadlessHost::maxSourceBytes, PrivateFiles::Links::follow, &whyNot);
}

// What the user names is written as a shell writes it: a link is followed, and a
// device, a pipe or a socket is written through (this host may wait for a reader),
// as is a descriptor named by its number (/dev/stdout, /dev/fd/3) when the caller
// gave it to the program. A plain file gets the usual permissions and is on the
// disk when the run ends.
PrivateFiles::WriteOptions outputOptions()
{
    PrivateFiles::WriteOptions options;
    options.sync = PrivateFiles::Sync::durable;
    options.access = PrivateFiles::Access::usual;
    options.special = PrivateFiles::Special::writeThrough;
    options.descriptorGiven = GivenDescriptors::isGiven;
    return options;
}

// What the options take. A tempo slower than about 3.6 has no tempo event in a
// MIDI file; a bar is a byte of beats in one, over a power of two, and the chain
// counts in note values down to the 64th.
constexpr double minBpm = 4.0, maxBpm = 999.0;
constexpr juce::int64 maxBeatsInBar = 255, maxBeatUnit = 64;
static_assert (minBpm >= MidiFileWriter::slowestBpm);

// Digits alone, as a whole number is written: no sign, point or exponent, which
// the framework's reading of numbers would stop at and ignore what follows.
std::optional<juce::int64> parseWholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.length() > 15 || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    return trimmed.getLargeIntValue();
}

// Digits with at most one point, between digits: "120", "92.5".
std::optional<double> parseDecimal (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto fraction = trimmed.fromFirstOccurrenceOf (".", false, false);

    if (! parseWholeNumber (trimmed.upToFirstOccurrenceOf (".", false, false)).has_value()
        || (trimmed.containsChar ('.') && (fraction.isEmpty() || ! fraction.containsOnly ("0123456789"))))
        return std::nullopt;

    return trimmed.getDoubleValue();
}

// A file the run writes: its bytes, made before any file is written.
struct Output
{
    juce::String what; // "the MIDI file", "the saved state"
    juce::File file;
    juce::MemoryBlock bytes;
    std::unique_ptr<PrivateFiles::Writer> writer;
    bool changed = false;
};

// Every file is written beside its place first, and a device or a pipe (which takes
// the bytes as they come) only after those: only once all are written whole does
// any take its place, so a write that fails changes none. A move that fails after
// another's says which file changed.
juce::String writeAll (std::vector<Output>& outputs)
{
    const auto failure = [&outputs] (const Output& failed, const juce::Result& why)
    {
        auto text = "cannot write " + failed.what + " " + failed.file.getFullPathName() + ": " + why.getErrorMessage();

        for (const auto& other : outputs)
            if (&other != &failed)
                text << "\n" << other.what << " " << other.file.getFullPathName()
                     << (other.changed ? " was written all the same" : " was left as it was");

        return text;
    };

    for (auto& output : outputs)
    {
        output.writer = std::make_unique<PrivateFiles::Writer> (output.file, outputOptions());

        if (output.writer->getStatus().failed())
            return failure (output, output.writer->getStatus());
    }

    std::vector<Output*> order;

    for (const auto throughFirst : { false, true })
        for (auto& output : outputs)
            if (output.writer->writesThrough() == throughFirst)
                order.push_back (&output);

    for (auto* output : order)
    {
        output->changed = output->writer->writesThrough();

        if (! output->writer->write (output->bytes.getData(), output->bytes.getSize()))
            return failure (*output, output->writer->getStatus());
    }

    for (auto* output : order)
    {
        if (const auto finished = output->writer->finish(); finished.failed())
            return failure (*output, finished);

        output->changed = true;
    }

    return {};
}
} // namespace

juce::String HeadlessHost::getUsage()
{
    return "usage: lumivane_headless [--bars N] [--bpm BPM] [--signature N/D] [--rate HZ] [--block SAMPLES]\n"
           "                         [--preset NAME | --state SAVED_STATE] [--input IN.mid] [--output OUT.mid]\n"
           "                         [--save-state SAVED_STATE] [--seed N]\n"
           "       lumivane_headless --list-presets\n"
           "       lumivane_headless --help\n"
           "Plays Lumivane against a host transport that starts, plays the bars and stops: with MIDI output and\n"
           "the default chain, a factory preset (--preset, by name, ignoring case) or a saved state (--state).\n"
           "Writes the output as a MIDI file (by default lumivane-output.mid in the working folder) and prints\n"
           "its notes; --save-state writes the processor's saved state after playing, as a host saves it.\n"
           "Each file is replaced whole, and only once both are written: a run that fails leaves both as they\n"
           "were, or says which one it changed.\n"
           "  --bars N          a whole number from 1 to 1000 (default 4)\n"
           "  --bpm BPM         a tempo from 4 to 999 beats a minute, such as 120 or 92.5 (default 120); a MIDI\n"
           "                    file holds no tempo slower than about 3.6\n"
           "  --signature N/D   from 1 to 255 beats to the bar over a note value of 1, 2, 4, 8, 16, 32 or 64\n"
           "                    (default 4/4), as a MIDI file's time signature holds them\n"
           "  --rate HZ         a sample rate from 8000 to 384000 (default 48000)\n"
           "  --block SAMPLES   a whole number from 1 to 8192 (default 512)\n"
           "  --seed N          a whole number of up to 18 digits: seeds every random draw of the chain and\n"
           "                    its modules, so that the same seed and options give the same output and saved\n"
           "                    state each time; without it each run draws anew, as the plug-in does\n"
           "A path that is not absolute is in the working folder; one that begins with \"-\" is written\n"
           "./-NAME, so that it does not read as an option.";
}

juce::String HeadlessHost::getModuleTypeName (int type)
{
    const auto* entry = ModuleTypes::find (type);
    return entry != nullptr ? juce::String (entry->displayName) : juce::String();
}

juce::String HeadlessHost::listFactoryPresets()
{
    LumivaneAudioProcessor processor;
    juce::String list;

    for (const auto& preset : processor.presets.getStockPresets())
    {
        list << preset.name;

        if (! preset.destinations.contains (destinationMidiOutput))
            list << "  (for a sibling looper; not played here)";
        else if (preset.description.has_value())
            list << "  - " << *preset.description;

        list << "\n";
    }

    return list;
}

std::optional<Presets::Preset> HeadlessHost::findFactoryPreset (const juce::String& name)
{
    LumivaneAudioProcessor processor;

    for (const auto& preset : processor.presets.getStockPresets())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return preset;

    return std::nullopt;
}

juce::String HeadlessHost::parseArguments (const juce::StringArray& args, Settings& settings)
{
    return parseArguments (args, settings, [] (int) { return true; });
}

juce::String HeadlessHost::parseCommandLine (const std::vector<std::string>& args, Settings& settings)
{
    juce::StringArray text;
    std::vector<bool> utf8;

    for (const auto& bytes : args)
    {
        text.add (VireonCommon::textFromBytes (bytes.data(), bytes.size()));
        utf8.push_back (VireonCommon::isWellFormedUtf8 (bytes.data(), bytes.size()));
    }

    return parseArguments (text, settings, [&utf8] (int i) { return utf8[(size_t) i]; });
}

juce::String HeadlessHost::parseArguments (const juce::StringArray& args, Settings& settings, const std::function<bool (int)>& isUtf8)
{
    // A path is used as the bytes it was given as; a juce::File holds text.
    const auto path = [&] (int i, juce::File& file) -> juce::String
    {
        if (! isUtf8 (i))
            return args[i - 1] + " takes a path that is UTF-8, and \"" + args[i] + "\" is not (its bytes are shown as Windows-1252)";

        if (args[i].startsWithChar ('/'))
        {
            file = juce::File (args[i]);
            return {};
        }

        // Any other name is in the working folder ("~x" too: only a shell reads "~").
        juce::String whyNot;
        const auto folder = SystemPaths::workingFolder (&whyNot);

        if (folder == juce::File())
            return args[i - 1] + " names \"" + args[i] + "\" in the working folder, and " + whyNot + ": give its absolute path";

        file = juce::File (folder.getFullPathName() + "/" + args[i]);
        return {};
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];

        if (option == "--help" || option == "-h")
        {
            settings.showHelp = true;
            return {};
        }

        if (option == "--list-presets")
        {
            settings.listPresets = true;
            continue;
        }

        if (i + 1 >= args.size())
            return "missing value after " + option;

        const auto value = args[++i];
        const auto isPath = option == "--state" || option == "--save-state" || option == "--input" || option == "--output";

        // A value forgotten takes the next option for one; a file of such a name is
        // named with its folder.
        if (isPath && value.startsWithChar ('-'))
            return option + " takes a path, and \"" + value + "\" reads as an option: give ./" + value + " for a file of that name";

        if (value.startsWith ("--"))
            return "missing value after " + option + " (\"" + value + "\" is an option)";

        if (option == "--bars")
        {
            const auto bars = parseWholeNumber (value);

            if (! bars.has_value() || *bars < 1 || *bars > 1000)
                return "--bars takes a whole number from 1 to 1000, not \"" + value + "\"";
            settings.bars = (int) *bars;
        }
        else if (option == "--bpm")
        {
            const auto bpm = parseDecimal (value);

            if (! bpm.has_value() || *bpm < minBpm || *bpm > maxBpm)
                return "--bpm takes a tempo from 4 to 999 beats a minute, such as 120 or 92.5, not \"" + value + "\"";
            settings.bpm = *bpm;
        }
        else if (option == "--rate")
        {
            const auto rate = parseDecimal (value);

            if (! rate.has_value() || *rate < 8000.0 || *rate > 384000.0)
                return "--rate takes a sample rate from 8000 to 384000, not \"" + value + "\"";
            settings.sampleRate = *rate;
        }
        else if (option == "--block")
        {
            const auto block = parseWholeNumber (value);

            if (! block.has_value() || *block < 1 || *block > 8192)
                return "--block takes a whole number of samples from 1 to 8192, not \"" + value + "\"";
            settings.blockSize = (int) *block;
        }
        else if (option == "--signature")
        {
            const auto parts = juce::StringArray::fromTokens (value, "/", "");
            const auto beats = parseWholeNumber (parts[0]);
            const auto unit = parseWholeNumber (parts[1]);

            if (parts.size() != 2 || ! beats.has_value() || ! unit.has_value())
                return "--signature takes a time signature of whole numbers such as 4/4 or 6/8, not \"" + value + "\"";

            if (*beats < 1 || *beats > maxBeatsInBar)
                return "--signature takes from 1 to 255 beats to the bar, not \"" + value + "\"";

            if (*unit < 1 || *unit > maxBeatUnit || ! juce::isPowerOfTwo (*unit))
                return "--signature takes a note value of 1, 2, 4, 8, 16, 32 or 64 under the line (a MIDI file holds no other), not \""
                       + value + "\"";

            settings.numerator = (int) *beats;
            settings.denominator = (int) *unit;
        }
        else if (option == "--state")
        {
            if (const auto error = path (i, settings.stateFile); error.isNotEmpty())
                return error;
        }
        else if (option == "--preset")
        {
            if (! findFactoryPreset (value).has_value())
                return "no factory preset is named \"" + value + "\" (--list-presets lists them)";
            settings.presetName = value.trim();
        }
        else if (option == "--seed")
        {
            const auto digits = value.trim();

            if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
                return "--seed takes a whole number of up to 18 digits, not \"" + value + "\"";
            settings.seed = digits.getLargeIntValue();
        }
        else if (option == "--save-state")
        {
            if (const auto error = path (i, settings.saveStateFile); error.isNotEmpty())
                return error;
        }
        else if (option == "--input")
        {
            if (const auto error = path (i, settings.inputFile); error.isNotEmpty())
                return error;
        }
        else if (option == "--output")
        {
            if (const auto error = path (i, settings.outputFile); error.isNotEmpty())
                return error;
        }
        else
            return "unknown option " + option;
    }

    if (settings.presetName.isNotEmpty() && settings.stateFile != juce::File())
        return "--preset and --state both choose what plays: give one of them";

    if (settings.saveStateFile != juce::File() && settings.saveStateFile == settings.outputFile)
        return "--output and --save-state both name " + settings.outputFile.getFullPathName() + ": give each a file of its own";

    return {};
}

juce::String HeadlessHost::run (const Settings& settings)
{
    // With a seed, every generator the run makes draws from one fixed sequence;
    // those made after it seed themselves randomly again.
    const auto seeded = settings.seed.has_value();

    if (seeded)
        ThreadRandom::setFixedSeed (*settings.seed);

    const juce::ScopeGuard unseed { [seeded]
                                    {
                                        if (seeded)
                                            ThreadRandom::clearFixedSeed();
                                    } };

    used = settings;
    input.clear();
    output.clear();
    chainDescription.clear();
    preset.reset();

    if (settings.inputFile != juce::File())
    {
        juce::String whyNot;
        const auto bytes = readSource (settings.inputFile, whyNot);

        if (! bytes.has_value())
            return "cannot read the MIDI file " + settings.inputFile.getFullPathName() + ": " + whyNot;

        juce::MemoryInputStream stream (*bytes, false);
        juce::MidiFile file;

        // The notes are paired here, not by the reader: its pairing searches the rest
        // of the track for each note-on, quadratic in the track's length.
        if (! file.readFrom (stream, false))
            return settings.inputFile.getFullPathName() + " is not a MIDI file this host can play";

        // A negative format is frames a second (its high byte) and ticks a frame;
        // -29 stands for 29.97.
        if (const auto format = (int) file.getTimeFormat(); format < 0)
        {
            const auto framesPerSecond = -(int) (juce::int8) (format >> 8);
            return settings.inputFile.getFullPathName() + " is timed in SMPTE frames ("
                   + (framesPerSecond == 29 ? juce::String ("29.97") : juce::String (framesPerSecond))
                   + " a second), not in beats: this host plays MIDI files timed in ticks per quarter note";
        }

        if (file.getTimeFormat() == 0)
            return settings.inputFile.getFullPathName() + " is not a MIDI file this host can play: it gives no ticks per quarter note";

        // Ticks become seconds at the host tempo. The tracks are merged by one stable
        // sort (events at the same time stay in track order), so that each event is
        // then added at the sequence's end rather than searched for a place.
        const auto secondsPerTick = 60.0 / settings.bpm / file.getTimeFormat();
        std::vector<juce::MidiMessage> messages;

        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                if (! event->message.isMetaEvent())
                {
                    messages.push_back (event->message);
                    messages.back().setTimeStamp (event->message.getTimeStamp() * secondsPerTick);
                }

        std::stable_sort (messages.begin(), messages.end(),
                          [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });

        for (const auto& message : messages)
            input.addEvent (message);
    }

    if (settings.presetName.isNotEmpty())
    {
        preset = findFactoryPreset (settings.presetName);

        if (! preset.has_value())
            return "no factory preset is named \"" + settings.presetName + "\"";

        if (! preset->destinations.contains (destinationMidiOutput))
            return "\"" + preset->name + "\" is a preset for a sibling looper; this host plays MIDI output";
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
        juce::String whyNot;
        const auto loaded = readSource (settings.stateFile, whyNot);

        if (! loaded.has_value())
            return "cannot read the saved state " + settings.stateFile.getFullPathName() + ": " + whyNot;

        const auto& state = *loaded;

        // A blob that gives no state (cut short, or not a state at all) is damaged; a
        // readable state may still be one saved with a sibling looper or before a
        // destination was chosen.
        if (! processor.restoreState (state.getData(), (int) state.getSize()))
            return settings.stateFile.getFullPathName() + " is damaged: it holds no saved state this host can read";

        if (processor.currentDestination != destinationMidiOutput)
            return settings.stateFile.getFullPathName() + " holds no state saved with MIDI output";
    }
    else
    {
        processor.activateMidiOutput (false);

        // As the presets sheet loads it: the chain takes it at the end of the next block.
        if (preset.has_value())
            processor.loadPreset (preset->name, preset->chainXml, preset->siblingXml);
    }

    const auto samplesPerBar = 60.0 / settings.bpm * 4.0 * settings.numerator / settings.denominator * settings.sampleRate;
    const auto total = (juce::int64) std::llround (samplesPerBar * settings.bars);
    juce::AudioBuffer<float> audio (2, settings.blockSize);
    juce::MidiBuffer midi;
    auto inputIndex = 0;

    // Plays one block that starts at start (in samples of the transport); keeps its
    // output on the same time line.
    const auto play = [&] (juce::int64 start, int length, bool feedInput)
    {
        audio.setSize (2, length, false, false, true);
        audio.clear();
        midi.clear();

        for (; feedInput && inputIndex < input.getNumEvents(); ++inputIndex)
        {
            const auto& message = input.getEventPointer (inputIndex)->message;
            const auto position = (juce::int64) std::llround (message.getTimeStamp() * settings.sampleRate);

            if (position >= start + length)
                break;

            // In time order: appended without the search the buffer's own addEvent
            // makes from its start for each event.
            MidiEventBuffer::appendInOrder (midi, message.getRawData(), message.getRawDataSize(),
                                            (int) juce::jmax ((juce::int64) 0, position - start));
        }

        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            message.setTimeStamp ((double) (start + metadata.samplePosition) / settings.sampleRate);
            output.addEvent (message);
        }
    };

    // The host stands at the start for a block (a preset takes effect), plays the
    // bars, then stops, which ends the notes still sounding.
    play (0, settings.blockSize, false);
    playHead.playing = true;

    for (juce::int64 start = 0; start < total; start += settings.blockSize)
    {
        const auto length = (int) juce::jmin ((juce::int64) settings.blockSize, total - start);
        play (start, length, true);
        playHead.samples += length;
        playHead.ppq += length / settings.sampleRate * settings.bpm / 60.0;
    }

    playHead.playing = false;
    play (total, settings.blockSize, false);

    chainDescription = describeChain (processor.sequencerManager);

    std::vector<Output> outputs;

    if (settings.outputFile != juce::File())
        outputs.push_back ({ "the MIDI file", settings.outputFile, makeMidiFile(), nullptr });

    if (settings.saveStateFile != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        outputs.push_back ({ "the saved state", settings.saveStateFile, std::move (state), nullptr });
    }

    return writeAll (outputs);
}

juce::String HeadlessHost::describeChain (PitchSequencerManager& chain)
{
    juce::StringArray modules;

    for (const auto& entry : chain.getChainView().modules)
    {
        const auto& module = entry.summary;
        juce::String text = getModuleTypeName ((int) entry.type);

        switch (module.role)
        {
            case MidiModule::generate: text << " (generates"; break;
            case MidiModule::modify:   text << " (modifies"; break;
            case MidiModule::add:      text << " (adds"; break;
        }

        switch (module.progression.style)
        {
            case ModulatorProgressionStyle::none:     break;
            case ModulatorProgressionStyle::everyLoop: text << ", steps when a loop ends"; break;
            case ModulatorProgressionStyle::everyNote: text << ", steps on each incoming note"; break;
            case ModulatorProgressionStyle::regular:
                text << ", steps every " << (module.progression.synced ? VireonCommon::getNoteValueShortLabel (module.progression.noteValue)
                                                                       : juce::String (module.progression.seconds) + " s");
                break;
        }

        modules.add (text + ")");
    }

    return modules.joinIntoString (" > ");
}

juce::Array<HeadlessHost::Note> HeadlessHost::notesOf (const juce::MidiMessageSequence& sequence)
{
    // The framework's own pairing is not used: it inserts a note-off wherever a
    // pitch starts again while sounding, ending notes the plug-in never ended (and
    // hiding the ones it leaves hanging).
    juce::Array<Note> notes;
    std::map<std::pair<int, int>, std::deque<int>> sounding;

    for (const auto* event : sequence)
    {
        const auto& message = event->message;

        if (! message.isNoteOnOrOff())
            continue;

        const auto key = std::make_pair (message.getChannel(), message.getNoteNumber());

        if (message.isNoteOn())
        {
            Note note;
            note.seconds = message.getTimeStamp();
            note.note = message.getNoteNumber();
            note.velocity = message.getVelocity();
            note.channel = message.getChannel();
            sounding[key].push_back (notes.size());
            notes.add (note);
        }
        else if (auto& waiting = sounding[key]; ! waiting.empty())
        {
            auto& ended = notes.getReference (waiting.front());
            ended.lengthSeconds = message.getTimeStamp() - ended.seconds;
            waiting.pop_front();
        }
    }

    return notes;
}

juce::String HeadlessHost::formatNotes (const juce::Array<Note>& notes)
{
    // Written to a stream, which grows by doubling: a string appended to copies
    // itself whole on each append, which made a long table quadratic.
    juce::MemoryOutputStream table;
    table << "time (s)   note  name  velocity  channel  length (s)\n";

    for (const auto& n : notes)
        table << juce::String (n.seconds, 4).paddedLeft (' ', 8) << "  " << juce::String (n.note).paddedLeft (' ', 6) << "  "
              << VireonCommon::midiNoteToName (n.note).paddedRight (' ', 4) << "  "
              << juce::String (n.velocity).paddedLeft (' ', 8) << "  " << juce::String (n.channel).paddedLeft (' ', 7) << "  "
              << (n.lengthSeconds >= 0.0 ? juce::String (n.lengthSeconds, 4) : juce::String ("-")).paddedLeft (' ', 10) << "\n";

    return table.toUTF8();
}

juce::String HeadlessHost::formatSummary() const
{
    juce::String summary;

    if (preset.has_value())
        summary << "Preset: " << preset->name << (preset->description.has_value() ? " - " + *preset->description : juce::String()) << "\n";
    else if (used.stateFile != juce::File())
        summary << "Saved state: " << used.stateFile.getFullPathName() << "\n";
    else
        summary << "Default chain\n";

    summary << "Chain: " << chainDescription << "\n"
            << "Played " << used.bars << (used.bars == 1 ? " bar" : " bars") << " at " << used.bpm << " BPM, "
            << used.numerator << "/" << used.denominator << "\n";

    if (used.inputFile != juce::File())
        summary << "Input: " << used.inputFile.getFullPathName() << "\n";

    return summary;
}

juce::String HeadlessHost::formatTable() const
{
    juce::String table;

    if (used.inputFile != juce::File())
        table << "Input notes\n" << formatNotes (notesOf (input)) << "\n";

    return table << "Output notes\n" << formatNotes (getNotes());
}

juce::MemoryBlock HeadlessHost::makeMidiFile() const
{
    // The output is stamped in seconds; the writer takes samples.
    juce::MidiMessageSequence samples;

    for (const auto* event : output)
    {
        auto message = event->message;
        message.setTimeStamp (std::round (message.getTimeStamp() * used.sampleRate));
        samples.addEvent (message);
    }

    // Written as the plug-in sent it: the framework's pairing would end a pitch
    // struck twice at its second note-on, leaving a note-off without a note.
    const MidiFileWriter::Timing timing { used.bpm, used.sampleRate, used.numerator, used.denominator };
    return MidiFileWriter::toBytes (MidiFileWriter::makeTrack (samples, timing, LumivaneAudioProcessor::exportTrackName (used.bars),
                                                               MidiFileWriter::Pairing::asTheyCame));
}
