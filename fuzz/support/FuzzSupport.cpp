#include "support/FuzzSupport.h"

#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "plugin/FileManager.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FuzzSupport
{
namespace
{
constexpr int blockSamples = 512;
constexpr int playedBlocks = 8;
constexpr int loopEndBlock = 5;
const juce::String seedOption { "-write_seeds=" };

juce::File& fuzzFolder()
{
    static juce::File folder;
    return folder;
}

void removeFuzzFolder() { fuzzFolder().deleteRecursively(); }

// What settingsOf gave in the current input.
struct SettingsRead
{
    PitchSequencerManager::SequencerType type;
    juce::MemoryBlock record;
    juce::MemoryBlock settings;
};

std::vector<SettingsRead>& settingsReads()
{
    static auto* const reads = new std::vector<SettingsRead>(); // lives for the whole run
    return *reads;
}

// Delivers the messages earlier inputs left queued (their objects are gone, so
// nothing runs), so that the queue does not grow over a long run. A marker posted
// last ends the wait without sleeping on an empty queue.
void drainMessageQueue()
{
    struct Marker : juce::CallbackMessage
    {
        explicit Marker (bool& flag) : reached (flag) {}
        void messageCallback() override { reached = true; }
        bool& reached;
    };

    auto reached = false;
    (new Marker (reached))->post();

    while (! reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}
} // namespace

void fail (const char* check, const char* file, int line)
{
    std::fprintf (stderr, "\n==FUZZ CHECK FAILED== %s\n    at %s:%d\n", check, file, line);
    std::fflush (stderr);
    std::abort();
}

void failUnequal (const juce::String& first, const juce::String& second, const char* check, const char* file, int line)
{
    auto start = 0;

    for (auto a = first.getCharPointer(), b = second.getCharPointer(); ! a.isEmpty() && a.getAndAdvance() == b.getAndAdvance();)
        ++start;

    std::fprintf (stderr, "\n==FUZZ CHECK FAILED== texts differ from character %d:\n--- first\n%s\n--- second\n%s\n", start,
                  first.toRawUTF8(), second.toRawUTF8());
    fail (check, file, line);
}

//==============================================================================
SeedWriter::SeedWriter (juce::File seedFolder) : folder (std::move (seedFolder))
{
    folder.createDirectory();
}

void SeedWriter::add (const juce::String& name, const void* data, size_t size)
{
    const auto file = folder.getChildFile ("seed-" + name);

    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "Cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    ++count;
}

void SeedWriter::add (const juce::String& name, const juce::MemoryBlock& data) { add (name, data.getData(), data.getSize()); }

void SeedWriter::add (const juce::String& name, const juce::String& text)
{
    add (name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
int initialise (int* argc, char*** argv, SeedFunction writeSeeds)
{
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance();

    // Settings and preset files go to a folder of this run, never to the user's.
    // Made by the system in one step under a name of its own: harnesses started
    // together (libFuzzer's -jobs, several harnesses at once) could otherwise pick
    // the same free name, and the first to end deleted the others' files with it.
    // A folder in memory when the system has one: the harnesses that write files
    // (the link's shared files, presets, settings) replace some on every input, and
    // a disk's file system writes a replaced file out at each rename.
    const juce::File memoryFolder ("/dev/shm");
    const auto parent = memoryFolder.isDirectory() && memoryFolder.hasWriteAccess() ? memoryFolder
                                                                                     : juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto folderTemplate = parent.getChildFile ("lumivane-fuzz-XXXXXX").getFullPathName().toStdString();

    if (mkdtemp (folderTemplate.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (1);
    }

    fuzzFolder() = juce::File (juce::String (folderTemplate));
    FileManager::setApplicationDataFolder (fuzzFolder());
    std::atexit (removeFuzzFolder);

    setenv ("LUMIVANE_UPDATE_HOST", "none", 1);

    for (int i = 1; i < *argc; ++i)
    {
        const juce::String argument ((*argv)[i]);

        if (! argument.startsWith (seedOption))
            continue;

        SeedWriter seeds (juce::File::getCurrentWorkingDirectory().getChildFile (argument.fromFirstOccurrenceOf (seedOption, false, false)));
        beginInput();
        writeSeeds (seeds);
        std::printf ("Wrote %d seeds\n", seeds.getCount());
        std::exit (0);
    }

    return 0;
}

void beginInput()
{
    drainMessageQueue();
    ThreadRandom::get().setSeed (0x4c756d69);
}

void endInput()
{
    // Freed within the input that made them: libFuzzer runs an input that
    // allocates more than it frees a second time to look for a leak. The messages
    // the input posted (modules the chain set aside for deletion on the message
    // thread, among them) are delivered here for that reason.
    drainMessageQueue();
    std::vector<SettingsRead>().swap (settingsReads());

    // Names parsed from the input (XML attribute names, property names) are kept in
    // the framework's string pool, which frees the unused ones only now and then.
    juce::StringPool::getGlobalPool().garbageCollect();
}

//==============================================================================
ChainContext::ChainContext()
{
    manager.prepare (48000.0, blockSamples);
    manager.followHostTiming (120.0, std::nullopt);
    manager.startMidiOutput ({ &output1, &output2, &output3, &output4 });
}

ChainContext& sharedChainContext()
{
    static auto* const context = new ChainContext(); // lives for the whole run
    return *context;
}

PitchSequencerManager::SequencerType moduleTypeFromByte (std::uint8_t byte) noexcept
{
    return (PitchSequencerManager::SequencerType) (firstModuleType + byte % (lastModuleType - firstModuleType + 1));
}

juce::MidiBuffer makeIncomingMidi (int block, int numSamples)
{
    juce::MidiBuffer midi;
    const auto note = 36 + (block * 7) % 48;
    const auto quarter = numSamples / 4;

    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, note + 4, (juce::uint8) 90), quarter);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 16 % 128), quarter);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, note, 64), quarter + 1);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 32), quarter + 2);
    midi.addEvent (juce::MidiMessage::noteOff (1, note), 2 * quarter);
    midi.addEvent (juce::MidiMessage::noteOn (1, note + 7, (juce::uint8) 80), 3 * quarter);
    midi.addEvent (juce::MidiMessage::noteOff (2, note + 4), numSamples - 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, note + 7), numSamples - 1);
    return midi;
}

void playModule (MidiModule& module)
{
    MidiEventBuffer buffer (1024);
    juce::uint64 position = 0;

    {
        const juce::ScopedLock sl (module.getLock());
        module.playState = MidiModule::playing;
    }

    const auto run = [&] (int block, int numSamples, int startSample)
    {
        buffer.clear();
        buffer.addEvents (makeIncomingMidi (block, blockSamples));
        module.process (buffer, numSamples, position, startSample, block == loopEndBlock);
        position += (juce::uint64) numSamples;
    };

    for (int block = 0; block < playedBlocks; ++block)
        run (block, blockSamples, 0);

    // A sub-block that starts inside the buffer, as the chain splits a block.
    run (playedBlocks, blockSamples / 2, blockSamples / 2);

    module.pause();
    run (playedBlocks + 1, blockSamples, 0);

    {
        const juce::ScopedLock sl (module.getLock());
        module.playState = MidiModule::playing;
    }

    run (playedBlocks + 2, blockSamples, 0);
    module.stop();
    run (playedBlocks + 3, blockSamples, 0);
}

void playChain (PitchSequencerManager& manager)
{
    manager.playSequence (false);

    for (int block = 0; block < playedBlocks; ++block)
    {
        auto midi = makeIncomingMidi (block, blockSamples);
        manager.processBlock (midi, blockSamples, true);
    }

    manager.pauseChain();
    auto paused = makeIncomingMidi (playedBlocks, blockSamples);
    manager.processBlock (paused, blockSamples, true);

    manager.playSequence (false);
    auto resumed = makeIncomingMidi (playedBlocks + 1, blockSamples);
    manager.processBlock (resumed, blockSamples, true);

    manager.stopChain();
    auto stopped = makeIncomingMidi (playedBlocks + 2, blockSamples);
    manager.processBlock (stopped, blockSamples, true);
}

juce::String writeModuleState (MidiModule& module)
{
    module.updateXmlState();
    return module.getState();
}

juce::MemoryBlock settingsOf (ChainContext& context, PitchSequencerManager::SequencerType type, const juce::MemoryBlock& record)
{
    auto& reads = settingsReads();

    for (const auto& read : reads)
        if (read.type == type && read.record == record)
            return read.settings;

    // A new module may draw random values (Morph stages) that a record of the wrong
    // size leaves in place: it draws the same ones every time, and the run's own
    // draws go on as they would have.
    auto& random = ThreadRandom::get();
    const auto seed = random.getSeed();
    random.setSeed (0x5e771495);
    auto fresh = context.manager.createModuleForType (type, 3);
    random.setSeed (seed);
    FUZZ_CHECK (fresh != nullptr);
    fresh->deserializeAndUpdateSettings (record);
    reads.push_back ({ type, record, fresh->serializeData() });
    return reads.back().settings;
}

namespace
{
// Reduces the data record of a state element to the settings it carries.
void keepSettingsOnly (ChainContext& context, PitchSequencerManager::SequencerType type, juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->getStringAttribute (VireonCommon::XML_ID_ATTR) != MidiModule::keySerializedModuleData)
            continue;

        juce::MemoryBlock record;

        if (! record.fromBase64Encoding (child->getStringAttribute (VireonCommon::XML_VALUE_ATTR)))
            record.reset();

        child->setAttribute (VireonCommon::XML_VALUE_ATTR, settingsOf (context, type, record).toBase64Encoding());
    }
}
} // namespace

void checkModuleStateReloads (ChainContext& context, PitchSequencerManager::SequencerType type, MidiModule& module)
{
    const auto written = writeModuleState (module);
    auto reloaded = context.manager.createModuleForType (type, 1);
    FUZZ_CHECK (reloaded != nullptr);
    reloaded->loadState (written);

    // The type's settings come back as they were.
    FUZZ_CHECK_SAME (settingsOf (context, type, reloaded->serializeData()), settingsOf (context, type, module.serializeData()));

    // Reading tidies what setters may leave behind (a progression style the type
    // does not permit, say); from then on every setting is a fixed point. Running
    // positions are left out: a restore moves them with the stored start positions.
    // The text is parsed once, as a load parses it, to load and to compare with;
    // what the second read writes is compared as the element its text is made from
    // (the text's way back to an element was just taken).
    const auto tidied = VireonCommon::parseXml (writeModuleState (*reloaded));
    FUZZ_CHECK (tidied != nullptr);
    auto again = context.manager.createModuleForType (type, 2);
    FUZZ_CHECK (again->readFromXml (tidied.get()));
    again->updateXmlState();
    const auto rewritten = std::make_unique<juce::XmlElement> (*again->getStateElement());
    keepSettingsOnly (context, type, *rewritten);
    keepSettingsOnly (context, type, *tidied);
    FUZZ_CHECK_SAME_XML (*rewritten, *tidied);
}

juce::String writeChainBlock (PitchSequencerManager& manager)
{
    juce::XmlElement root ("ROOT");
    manager.writeToXml (&root);
    return root.toString();
}

void markScaleAsSet (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute (VireonCommon::XML_ID_ATTR) == VireonCommon::saveStateScaleHasBeenSet)
            child->setAttribute (VireonCommon::XML_VALUE_ATTR, "1");
}
} // namespace FuzzSupport
