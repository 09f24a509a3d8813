/*
 * Takes the command-line host from its options to the files it leaves behind. Option lists go
 * through parseArguments into a Settings, or a test fills the Settings itself, and run takes it
 * from there; both answer with a string that is empty on success and otherwise says what went
 * wrong. The tests then read the notes, the summary or the written files. Later ones write into a
 * Scratch folder and list its names afterwards, so that a leftover temporary file shows up too.
 */
#include "tools/headless/HeadlessHost.h"

#include "support/DiskWrites.h"
#include "support/FullDisk.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>
#if __linux__
    #include <sys/sysmacros.h> // makedev
#endif
#include <unistd.h>

TEST (HeadlessHost, BadArgumentsAreExplained)
{
    // Each entry pairs an option list with a fragment its answer must hold. The last seed,
    // 1234567890123456789, would still fit a signed 64-bit integer (up to about 9.2e18), so its
    // refusal shows that the parser's limit lies lower.
    const std::pair<juce::StringArray, const char*> cases[] {
        { { "--bars" }, "missing value" },
        { { "--bars", "0" }, "--bars" },
        { { "--bars", "two" }, "--bars" },
        { { "--bpm", "-3" }, "--bpm" },
        { { "--signature", "4-4" }, "--signature" },
        { { "--block", "1.5" }, "--block" },
        { { "--frobnicate", "1" }, "unknown option" },
        { { "--seed", "-1" }, "--seed" },
        { { "--seed", "1234567890123456789" }, "--seed" },
    };

    for (const auto& [args, expected] : cases)
    {
        HeadlessHost::Settings settings;
        EXPECT_TRUE (HeadlessHost::parseArguments (args, settings).contains (expected)) << args.joinIntoString (" ");
    }

    HeadlessHost::Settings settings;
    EXPECT_TRUE (HeadlessHost::parseArguments ({ "--bars", "3", "--bpm", "90", "--signature", "6/8", "--seed", "42" }, settings).isEmpty());
    EXPECT_EQ (settings.bars, 3);
    EXPECT_EQ (settings.numerator, 6);
    EXPECT_EQ (settings.seed, 42);
}

TEST (HeadlessHost, UnreadableFilesAreReportedNotFatal)
{
    const juce::TemporaryFile junk;
    junk.getFile().replaceWithText ("not a MIDI file");

    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.inputFile = junk.getFile();
    EXPECT_TRUE (host.run (settings).contains ("not a MIDI file"));

    // A file timed in frames has no beats to play at the host's tempo. Its bytes are
    // written as they are: the division's high byte is minus the frames a second (-25),
    // its low byte the ticks a frame (40), and its one track holds only its end.
    const juce::TemporaryFile smpte;
    {
        // 0xe7 is 231, and 231 - 256 = -25 as a signed byte. The header's length of 6 covers the
        // format (0), the number of tracks (1) and the division, two bytes each; the track's 4
        // covers a delta time of 0 and the end-of-track event ff 2f 00.
        const juce::uint8 bytes[] { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xe7, 40,
                                    'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
        ASSERT_TRUE (smpte.getFile().replaceWithData (bytes, sizeof (bytes)));
    }

    settings.inputFile = smpte.getFile();
    EXPECT_EQ (host.run (settings), smpte.getFile().getFullPathName()
                                        + " is timed in SMPTE frames (25 a second), not in beats: this host plays MIDI files timed "
                                          "in ticks per quarter note");

    // Emptying the settings drops the SMPTE input file, which would otherwise still be set for the
    // next runs.
    settings = {};
    settings.stateFile = juce::File ("/nonexistent/state.bin");
    EXPECT_TRUE (host.run (settings).contains ("cannot read"));

    settings.stateFile = junk.getFile();
    // The file can be read, so the answer has to come from decoding it. The second run happens
    // just when the check fails, as gtest evaluates the streamed text then.
    EXPECT_TRUE (host.run (settings).contains ("is damaged")) << host.run (settings);
}

TEST (HeadlessHost, ADamagedStateIsToldApartFromOneSavedWithoutMidiOutput)
{
    const auto saveState = [] (LumivaneAudioProcessor& processor, const juce::File& file, size_t keptBytes)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // jmin lets a caller pass the largest size_t to keep the whole state; without it setSize
        // would try to grow the block to that size.
        state.setSize (juce::jmin (keptBytes, state.getSize()));
        return file.replaceWithData (state.getData(), state.getSize());
    };

    const juce::TemporaryFile cut, undecided;
    LumivaneAudioProcessor playing;
    playing.activateMidiOutput (false);
    // The first 200 bytes make a file cut short. This needs a whole state longer than that, or
    // nothing would be missing.
    ASSERT_TRUE (saveState (playing, cut.getFile(), 200));
    // Its MIDI output is not activated, so the saved file is complete yet of no use to the host,
    // and must not be called damaged.
    LumivaneAudioProcessor fresh;
    ASSERT_TRUE (saveState (fresh, undecided.getFile(), std::numeric_limits<size_t>::max()));

    const std::pair<juce::File, const char*> cases[] {
        { cut.getFile(), "is damaged" },
        { undecided.getFile(), "holds no state saved with MIDI output" },
    };

    for (const auto& [file, expected] : cases)
    {
        HeadlessHost host;
        HeadlessHost::Settings settings;
        settings.stateFile = file;
        const auto answer = host.run (settings);
        EXPECT_TRUE (answer.startsWith (file.getFullPathName()) && answer.contains (expected)) << answer;
    }
}

TEST (HeadlessHost, PlaysTheDefaultChainOnTheBeat)
{
    HeadlessHost host;
    HeadlessHost::Settings settings;
    // One bar at the default settings lasts two seconds: four quarters of 0.5 seconds, which is
    // 120 beats a minute.
    settings.bars = 1;
    ASSERT_TRUE (host.run (settings).isEmpty());

    const auto notes = host.getNotes();
    ASSERT_EQ (notes.size(), 4);

    for (int i = 0; i < notes.size(); ++i)
    {
        EXPECT_NEAR (notes[i].seconds, i * 0.5, 1e-6);
        EXPECT_EQ (notes[i].note, 72);
        EXPECT_EQ (notes[i].channel, 1);
        EXPECT_GT (notes[i].lengthSeconds, 0.49);
    }
}

TEST (HeadlessHost, PresetOptions)
{
    // A preset and a saved state would both supply the chain, so giving the two together is
    // refused.
    const std::pair<juce::StringArray, const char*> refused[] {
        { { "--preset", "No Such Preset" }, "--list-presets lists them" },
        { { "--preset", "Init", "--state", "saved.bin" }, "give one of them" },
        { { "--save-state" }, "missing value" },
    };

    for (const auto& [args, expected] : refused)
    {
        HeadlessHost::Settings settings;
        EXPECT_TRUE (HeadlessHost::parseArguments (args, settings).contains (expected)) << args.joinIntoString (" ");
    }

    HeadlessHost::Settings settings;
    // The preset's name comes with stray spaces and in another case; the lookup below must find it
    // all the same.
    EXPECT_EQ (HeadlessHost::parseArguments ({ "--list-presets", "--preset", "  rhythmic QUANTIZER ", "--save-state", "/tmp/s.bin" }, settings),
               juce::String());
    EXPECT_TRUE (settings.listPresets);
    EXPECT_EQ (HeadlessHost::findFactoryPreset (settings.presetName)->name, "Rhythmic Quantizer");
    EXPECT_EQ (settings.saveStateFile, juce::File ("/tmp/s.bin"));

    // Every factory preset is listed once, in catalogue order; the ones for a
    // sibling looper say this host does not play them.
    const auto lines = juce::StringArray::fromLines (HeadlessHost::listFactoryPresets().trimEnd());
    // The trimmed end matters to this count: fromLines would turn a closing line break into one
    // more, empty line.
    ASSERT_EQ (lines.size(), Presets::numStockPresets);
    EXPECT_TRUE (lines[0].startsWith ("(KF) Dense Pseudo-verb") && lines[0].contains ("sibling looper"));
    EXPECT_EQ (lines[7], "Init");
    EXPECT_EQ (lines[16], "Rhythmic Quantizer  - Conforms incoming MIDI to a rhythm");

    HeadlessHost host;
    settings = {};
    settings.presetName = "Pseudo-shimmer";
    // The name was set directly, so this refusal comes from run and not from parseArguments: a
    // looper's preset is listed but not played.
    EXPECT_TRUE (host.run (settings).contains ("preset for a sibling looper"));
}

TEST (HeadlessHost, APresetPlaysFromTheStartAndItsSavedStateLoadsElsewhere)
{
    const juce::TemporaryFile saved, resaved;

    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.bars = 2;
    settings.presetName = "implied chord progression";
    settings.saveStateFile = saved.getFile();
    ASSERT_EQ (host.run (settings), juce::String());

    // Sum generating every 16th, a Step module transposing it every bar: the
    // preset's chain from the first sample on.
    const auto notes = host.getNotes();
    // Two bars of sixteen sixteenths make 32 notes, 0.125 seconds apart at 120 beats a minute.
    ASSERT_EQ (notes.size(), 32);
    EXPECT_EQ (notes[0].seconds, 0.0);
    EXPECT_NEAR (notes[1].seconds, 0.125, 1e-9);
    // Note 16 opens the second bar, where Step has moved on, so its pitch must differ from the
    // first bar's opening note.
    EXPECT_NE (notes[16].note, notes[0].note);
    EXPECT_TRUE (host.formatSummary().contains ("Sum (generates, steps every 16th) > Step (modifies, steps every Whole)"))
        << host.formatSummary();

    // A processor of a host restores the saved chain and plays it the same.
    LumivaneAudioProcessor processor;
    juce::MemoryBlock state;
    ASSERT_TRUE (saved.getFile().loadFileAsData (state));
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor.sequencerManager.getNumModules(), 2);
    EXPECT_EQ (processor.sequencerManager.getModuleType (0), PitchSequencerManager::sumType);

    HeadlessHost again;
    settings = {};
    settings.bars = 2;
    settings.stateFile = saved.getFile();
    settings.saveStateFile = resaved.getFile();
    ASSERT_EQ (again.run (settings), juce::String());
    EXPECT_TRUE (again.getOutput().getNumEvents() == host.getOutput().getNumEvents());

    for (int i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (again.getNotes()[i].note, notes[i].note);
        EXPECT_EQ (again.getNotes()[i].seconds, notes[i].seconds);
    }

    juce::MemoryBlock restate;
    ASSERT_TRUE (resaved.getFile().loadFileAsData (restate));
    // Byte for byte the same, although the chain was loaded, played for two bars and saved again:
    // neither loading nor playing may alter or redraw what the state holds.
    EXPECT_EQ (restate, state);
}

TEST (HeadlessHost, ASeedMakesEveryRandomDrawRepeatable)
{
    // Probability drops notes by its module's own generator, Brownian walks by the
    // thread's, and the saved state holds module ids drawn as the chain was built.
    const auto play = [] (juce::int64 seed)
    {
        const juce::TemporaryFile midi, state;
        HeadlessHost host;
        HeadlessHost::Settings settings;
        settings.presetName = "Randomly Advancing Sequence";
        settings.seed = seed;
        settings.outputFile = midi.getFile();
        settings.saveStateFile = state.getFile();
        EXPECT_EQ (host.run (settings), juce::String());

        std::pair<juce::MemoryBlock, juce::MemoryBlock> written;
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // lambda has to return one.
        EXPECT_TRUE (midi.getFile().loadFileAsData (written.first) && state.getFile().loadFileAsData (written.second));
        return written;
    };

    const auto first = play (7);
    // Two empty files would compare equal as well, so the size is checked first.
    ASSERT_GT (first.first.getSize(), 100u);
    EXPECT_TRUE (play (7) == first);
    EXPECT_NE (play (8).first, first.first);
}

TEST (HeadlessHost, StoppingTheTransportEndsTheNotesStillSounding)
{
    // One bar of 3/8 with a note every quarter: the second note still sounds when
    // the host stops after 0.75 seconds, which ends it there.
    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.bars = 1;
    settings.numerator = 3;
    settings.denominator = 8;
    ASSERT_EQ (host.run (settings), juce::String());

    const auto notes = host.getNotes();
    // At 0.5 seconds a quarter the notes start at 0 and 0.5, and the bar of one and a half
    // quarters ends at 0.75.
    ASSERT_EQ (notes.size(), 2);
    EXPECT_NEAR (notes[0].lengthSeconds, 0.5, 0.001);
    EXPECT_NEAR (notes[1].seconds + notes[1].lengthSeconds, 0.75, 1e-9);
}

TEST (HeadlessHost, NotesArePairedWithoutChangingWhatWasPlayed)
{
    // The same pitch struck twice before either ends, then a note never ended.
    juce::MidiMessageSequence played;
    played.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0);
    played.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 0.1);
    played.addEvent (juce::MidiMessage::noteOff (1, 60), 0.3);
    played.addEvent (juce::MidiMessage::noteOff (1, 60), 0.4);
    played.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 70), 0.5);

    // A note-off ends the earliest note of its pitch and channel still sounding: 0 to 0.3 and 0.1
    // to 0.4, so 0.3 seconds each. Ending the latest first would give 0.4 and 0.2.
    const auto notes = HeadlessHost::notesOf (played);
    ASSERT_EQ (notes.size(), 3);
    EXPECT_NEAR (notes[0].lengthSeconds, 0.3, 1e-9);
    EXPECT_NEAR (notes[1].lengthSeconds, 0.3, 1e-9);
    // A negative length marks a note without an end.
    EXPECT_LT (notes[2].lengthSeconds, 0.0);
    // JUCE's updateMatchedPairs inserts a note-off where a pitch is struck again before it ends,
    // so pairing in the sequence itself would leave six events.
    EXPECT_EQ (played.getNumEvents(), 5);
}

namespace
{
// A folder of the test's own for the files and nodes it writes to.
struct Scratch
{
    // TemporaryFile just picks an unused name; the folder itself has to be made before files go
    // in.
    Scratch() { folder.getFile().createDirectory(); }
    ~Scratch() { folder.getFile().deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getFile().getChildFile (name); }

    // The names come sorted and separated by spaces, so one comparison shows missing and leftover
    // entries alike.
    juce::String names() const { return SpecialFiles::namesIn (folder.getFile()); }

    juce::TemporaryFile folder;
};

// One bar played, written to the file as the option names it.
juce::String playInto (bool midiFile, const juce::File& file)
{
    // One of the two file settings is filled and the other stays empty, so a run writes a single
    // file.
    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.bars = 1;
    (midiFile ? settings.outputFile : settings.saveStateFile) = file;
    return host.run (settings);
}

// The bytes are what the option writes: a MIDI file, or a state a processor restores.
bool areWhatWasWritten (bool midiFile, const std::string& bytes)
{
    // rfind from position 0 can match just at the start, which makes it a prefix test; an empty
    // string fails it.
    if (midiFile)
        return bytes.rfind ("MThd", 0) == 0;

    LumivaneAudioProcessor processor;
    return processor.restoreState (bytes.data(), (int) bytes.size());
}
} // namespace

TEST (HeadlessHost, PipesAndLinksAreWrittenThroughNotReplaced)
{
    for (const auto midiFile : { true, false })
    {
        SCOPED_TRACE (midiFile ? "--output" : "--save-state");
        // Made anew for each option: the second pass needs the name "missing" to be free again for
        // its dangling link.
        const Scratch scratch;

        // A named pipe with a reader: the reader gets the bytes, the pipe stays.
        const auto fifo = scratch / "fifo";
        ASSERT_TRUE (SpecialFiles::makeFifo (fifo));
        // The reader is set up before the host writes, since opening a pipe for writing waits for
        // a reader by default.
        SpecialFiles::FifoReader reader (fifo);
        EXPECT_EQ (playInto (midiFile, fifo), juce::String());
        EXPECT_TRUE (areWhatWasWritten (midiFile, reader.finish()));
        EXPECT_EQ (SpecialFiles::typeOf (fifo), 'p');

        // A link to a file and a link to a name not taken yet: each stays a link,
        // and the file it names holds the new bytes.
        const auto target = scratch / "target";
        target.replaceWithText ("earlier");
        ASSERT_TRUE (target.createSymbolicLink (scratch / "link", true));
        // symlink is called directly to give the link a relative target, which resolves against
        // the link's own folder and does not exist yet.
        ASSERT_EQ (symlink ("missing", (scratch / "dangling").getFullPathName().toRawUTF8()), 0);

        for (const auto& [link, linked] : { std::pair (scratch / "link", target), std::pair (scratch / "dangling", scratch / "missing") })
        {
            EXPECT_EQ (playInto (midiFile, link), juce::String());
            // Moving a finished file onto the link's name would leave a plain file here instead of
            // a link.
            EXPECT_EQ (SpecialFiles::typeOf (link), 'l');
            juce::MemoryBlock bytes;
            EXPECT_TRUE (linked.loadFileAsData (bytes) && areWhatWasWritten (midiFile, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()))) << linked.getFileName();
        }

        EXPECT_EQ (scratch.names(), "dangling fifo link missing target");
    }
}

TEST (HeadlessHost, DeviceNodesAreWrittenThroughNotReplaced)
{
    for (const auto midiFile : { true, false })
    {
        SCOPED_TRACE (midiFile ? "--output" : "--save-state");
        const Scratch scratch;
        const auto node = scratch / "null";

        // Skipping returns from the whole test, so where a node cannot be made the second option
        // is not tried either.
        if (! SpecialFiles::makeCharacterDevice (node, 1, 3))
            GTEST_SKIP() << "only root on Linux makes a device node";

        EXPECT_EQ (playInto (midiFile, node), juce::String());
        EXPECT_EQ (SpecialFiles::typeOf (node), 'c');
        // The type alone would also fit another device. What goes to the null device cannot be
        // read back, so the content is not checked.
        EXPECT_EQ (SpecialFiles::deviceNumbersOf (node), makedev (1, 3));
        EXPECT_EQ (scratch.names(), "null");
    }
}

TEST (HeadlessHost, EndlessSourcesAndOversizedFilesAreRefusedWithoutBeingRead)
{
    const Scratch scratch;
    const auto large = scratch / "large";
    // truncate sets the length without writing data; one byte beyond the limit is the smallest
    // file that must be refused.
    ASSERT_TRUE (large.create() && truncate (large.getFullPathName().toRawUTF8(), (off_t) HeadlessHost::maxSourceBytes + 1) == 0);
    const auto fifo = scratch / "fifo";
    ASSERT_TRUE (SpecialFiles::makeFifo (fifo));
    const SpecialFiles::FifoFeeder feeder (fifo);

    // /dev/zero yields bytes without end, so a host that read its source before judging it would
    // hang here instead of failing.
    const std::pair<juce::File, const char*> sources[] {
        { large, "it is larger than 4 MB" },
        { fifo, "it is a named pipe, not a plain file" },
        { juce::File ("/dev/zero"), "it is a device, not a plain file" },
    };

    for (const auto midiFile : { true, false })
    {
        for (const auto& [source, reason] : sources)
        {
            HeadlessHost host;
            HeadlessHost::Settings settings;
            (midiFile ? settings.inputFile : settings.stateFile) = source;
            const auto refusal = (midiFile ? "cannot read the MIDI file " : "cannot read the saved state ") + source.getFullPathName() + ": " + reason;
            EXPECT_EQ (host.run (settings), refusal);
        }
    }
}

TEST (HeadlessHost, AFailedWriteSaysWhy)
{
    const Scratch scratch;
    ASSERT_TRUE ((scratch / "folder").createDirectory());
    // 300 characters exceed the 255 bytes that common Linux file systems allow in a name.
    const auto tooLong = juce::String::repeatedString ("n", 300);

    std::vector<std::pair<juce::File, const char*>> cases {
        { scratch / "folder", "it is a folder" },
        { scratch.folder.getFile().getChildFile (tooLong), "its name is too long" },
        { scratch / "missing/out", "its folder does not exist" },
    };

    // A device that is always full: only root may make one.
    if (SpecialFiles::makeCharacterDevice (scratch / "full", 1, 7))
        cases.emplace_back (scratch / "full", "no space is left on the disk");

    for (const auto midiFile : { true, false })
    {
        for (const auto& [file, reason] : cases)
        {
            const auto failure = (midiFile ? "cannot write the MIDI file " : "cannot write the saved state ") + file.getFullPathName() + ": " + reason;
            EXPECT_EQ (playInto (midiFile, file), failure);
        }
    }

    // Four cases mean that the device could be made. After the failed writes the folder may hold
    // nothing but what the test itself put there.
    EXPECT_EQ (scratch.names(), cases.size() == 4 ? "folder full" : "folder");
}

TEST (HeadlessHost, ARunThatCannotWriteOneFileLeavesTheOtherAsItWasOrSaysItWasWritten)
{
    // Sixteen notes a bar for 256 bars make a MIDI file larger than the saved state;
    // one bar, a smaller one.
    const auto run = [] (const juce::File& midi, const juce::File& state, int bars)
    {
        HeadlessHost host;
        HeadlessHost::Settings settings;
        settings.bars = bars;
        settings.presetName = "implied chord progression";
        settings.outputFile = midi;
        settings.saveStateFile = state;
        return host.run (settings);
    };

    juce::MemoryBlock longMidi, shortMidi, state;
    {
        const Scratch sizes;
        ASSERT_EQ (run (sizes / "long.mid", sizes / "state", 256), juce::String());
        ASSERT_EQ (run (sizes / "short.mid", juce::File(), 1), juce::String());
        ASSERT_TRUE ((sizes / "long.mid").loadFileAsData (longMidi) && (sizes / "short.mid").loadFileAsData (shortMidi)
                     && (sizes / "state").loadFileAsData (state));
        // A factor of two on both sides leaves room for a limit midway. With 1000, 3000 and 9000
        // bytes, 2000 would take the short MIDI file but not the state, and 6000 the state but not
        // the long MIDI file.
        ASSERT_LT (shortMidi.getSize() * 2, state.getSize());
        ASSERT_LT (state.getSize() * 2, longMidi.getSize());
    }

    struct Case
    {
        const char* what;
        bool midiFails;       // else the saved state
        int bars;
        const char* folder;   // where the MIDI file goes
        size_t diskBytes;     // the longest file the disk takes; 0 for any
        // Name of the file whose move into place fails, or null when moves are left alone.
        const char* refusedMove;
        const char* reason;
        bool midiWritten;
    };

    // The cases reflect the order of a run: both files are written out first, then the MIDI file
    // is moved into place, then the state. A failure up to the MIDI file's move leaves both
    // earlier files alone; after it, the new MIDI file stays.
    const Case cases[] {
        { "the MIDI file's folder is missing", true, 1, "missing", 0, nullptr, "its folder does not exist", false },
        { "the MIDI file fills the disk", true, 256, ".", (state.getSize() + longMidi.getSize()) / 2, nullptr,
          "it would be larger than a file may be", false },
        { "the saved state fills the disk", false, 1, ".", (shortMidi.getSize() + state.getSize()) / 2, nullptr,
          "it would be larger than a file may be", false },
        { "the MIDI file is not moved into place", true, 1, ".", 0, "out.mid", "the disk reported an error", false },
        // The MIDI file is in place when the state's move fails: that is said.
        { "the saved state is not moved into place", false, 1, ".", 0, "state", "the disk reported an error", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Scratch scratch;
        const auto midi = scratch / "out.mid", saved = scratch / "state";
        ASSERT_TRUE (midi.replaceWithText ("the earlier MIDI file") && saved.replaceWithText ("the earlier state"));
        // With "." this is the same file as midi; with "missing" its folder does not exist, and
        // midi is a bystander that must keep its text.
        const auto target = scratch.folder.getFile().getChildFile (c.folder).getChildFile ("out.mid");

        std::optional<FullDisk> disk;
        std::optional<RefusedMoves> refused;

        if (c.diskBytes > 0)
            disk.emplace ((rlim_t) c.diskBytes);

        if (c.refusedMove != nullptr)
            refused.emplace (c.refusedMove, EIO);

        const auto answer = run (target, saved, c.bars);
        // Both obstacles are lifted before the checks, so that they affect the run alone.
        disk.reset();
        refused.reset();

        const auto midiLine = "the MIDI file " + target.getFullPathName();
        const auto stateLine = "the saved state " + saved.getFullPathName();
        // Two lines: the failure with its reason, then what became of the other file.
        EXPECT_EQ (answer, c.midiFails ? "cannot write " + midiLine + ": " + c.reason + "\n" + stateLine + " was left as it was"
                                       : "cannot write " + stateLine + ": " + c.reason + "\n" + midiLine
                                             + (c.midiWritten ? " was written all the same" : " was left as it was"));
        EXPECT_EQ (saved.loadFileAsString(), "the earlier state");
        EXPECT_EQ (midi.loadFileAsString() == "the earlier MIDI file", ! c.midiWritten);
        EXPECT_EQ (scratch.names(), "out.mid state");
    }
}
