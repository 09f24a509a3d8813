#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
// What Debian's python3-mido reads in a MIDI file, as JSON: the file's type, its
// tracks and ticks per quarter note, the first tempo, the track names, the tick of
// every note-on, the tick of the last event before the end of the track, and how
// many note-ons no note-off ended.
constexpr auto midoReader = R"PY(
import json, sys, mido
midi = mido.MidiFile(sys.argv[1])
tick, last, tempo, names, note_ons, sounding = 0, 0, None, [], [], {}
for message in midi.tracks[0]:
    tick += message.time
    if message.type != "end_of_track":
        last = tick
    if message.type == "set_tempo" and tempo is None:
        tempo = message.tempo
    if message.type == "track_name":
        names.append(message.name)
    if message.type in ("note_on", "note_off"):
        key = (message.channel, message.note)
        if message.type == "note_on" and message.velocity > 0:
            note_ons.append(tick)
            sounding[key] = sounding.get(key, 0) + 1
        elif sounding.get(key, 0) > 0:
            sounding[key] -= 1
print(json.dumps({"type": midi.type, "tracks": len(midi.tracks), "ticksPerQuarter": midi.ticks_per_beat,
                  "tempo": tempo, "names": names, "noteOns": note_ons, "lastTick": last,
                  "unended": sum(sounding.values())}))
)PY";

juce::var readWithMido (const juce::File& file)
{
    juce::ChildProcess python;

    if (! python.start (juce::StringArray { "/usr/bin/python3", "-c", midoReader, file.getFullPathName() }))
        return {};

    const auto output = python.readAllProcessOutput();
    return python.getExitCode() == 0 ? juce::JSON::parse (output) : juce::var();
}

// A processor with MIDI output whose Step module plays a stage every quarter note,
// restarting each bar, against a stopped host at 120 beats per minute, 48 kHz.
struct ExportRig : HostedProcessor
{
    ExportRig()
    {
        processor.activateMidiOutput (false);
        chain().updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        chain().setSequenceLengthBars (1);
        auto& step = dynamic_cast<StepSequencerMidiModule&> (*chain().getModule (0));

        for (int stage = 0; stage < 3; ++stage)
            step.data.stages[(size_t) stage].pitch = 2 * stage;

        step.data.setLength (3);
        block();
    }

    ~ExportRig()
    {
        for (const auto& file : exported)
            file.deleteFile();
    }

    PitchSequencerManager& chain() { return processor.sequencerManager; }

    std::optional<juce::File> exportBars (int bars)
    {
        const auto file = processor.exportMidiFile (bars);

        if (file.has_value())
            exported.add (*file);

        return file;
    }

    juce::Array<juce::File> exported;
};

struct ExportTest : ::testing::Test, ExportRig
{
};
} // namespace

TEST_F (ExportTest, FilesReadBackWithMidoAsTypeOneWithTheTempoNameAndPairedNotes)
{
    const struct
    {
        int bars;
        const char* name;
    } cases[] { { 4, "Lumivane - 4 bars" }, { 1, "Lumivane - 1 bar" } };

    for (const auto& c : cases)
    {
        const auto file = exportBars (c.bars);
        ASSERT_TRUE (file.has_value()) << c.bars;
        EXPECT_TRUE (file->existsAsFile());
        EXPECT_EQ (file->getFileExtension(), ".mid");
        EXPECT_EQ (file->getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));

        const auto read = readWithMido (*file);
        ASSERT_TRUE (read.isObject()) << "python3-mido could not read " << file->getFullPathName();
        EXPECT_EQ ((int) read["type"], 1);
        EXPECT_EQ ((int) read["tracks"], 1);
        EXPECT_EQ ((int) read["ticksPerQuarter"], 960);
        EXPECT_EQ ((int) read["tempo"], 500000);
        ASSERT_EQ (read["names"].size(), 1);
        EXPECT_EQ (read["names"][0].toString(), c.name);
        EXPECT_EQ ((int) read["unended"], 0) << c.bars;

        // A stage every quarter note: the note at sample 24000 lands at tick 960.
        // The last event, the end of the last note, at sample bars x 96000 - 1.
        const auto* noteOns = read["noteOns"].getArray();
        ASSERT_NE (noteOns, nullptr);
        ASSERT_EQ (noteOns->size(), 4 * c.bars);

        for (int i = 0; i < noteOns->size(); ++i)
            EXPECT_EQ ((int) noteOns->getReference (i), 960 * i) << i;

        EXPECT_EQ ((int) read["lastTick"], (int) std::floor ((c.bars * 96000 - 1) * 960.0 / 24000.0));
    }

    EXPECT_NE (exported[0], exported[1]);
}

TEST_F (ExportTest, SixEightIsWrittenAsTheFrameworkWritesTimeSignatures)
{
    playHead.numerator = 6;
    playHead.denominator = 8;
    block();

    const auto file = exportBars (1);
    ASSERT_TRUE (file.has_value());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file->loadFileAsData (bytes));

    const juce::uint8 sixEight[] { 0xff, 0x58, 0x04, 0x06, 0x03, 0x01, 0x60 };
    const auto* begin = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_NE (std::search (begin, begin + bytes.getSize(), std::begin (sixEight), std::end (sixEight)), begin + bytes.getSize());

    // A bar of 6/8 at 120 beats per minute is three quarter notes.
    juce::FileInputStream stream (*file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (stream));
    EXPECT_LT (midi.getLastTimestamp(), 3 * 960.0);
    EXPECT_GE (midi.getLastTimestamp(), 3 * 960.0 - 1.0);
}

TEST_F (ExportTest, ModulesPlayOnFromTheirSavedStatesAndTheNextBlockFollowsTheHost)
{
    chain().addSequencer (PitchSequencerManager::chordType, true);
    playHead.ppq = 2.0;
    block();
    ASSERT_EQ (chain().getChainPosition(), 48000);

    juce::StringArray before;

    for (int i = 0; i < chain().getNumModules(); ++i)
    {
        chain().getModule (i)->refreshRequested = false;
        chain().getModule (i)->updateXmlState();
        before.add (chain().getModule (i)->getState());
    }

    ASSERT_TRUE (exportBars (2).has_value());

    for (int i = 0; i < chain().getNumModules(); ++i)
    {
        EXPECT_EQ (chain().getModule (i)->getState(), before[i]) << i;
        EXPECT_TRUE (chain().getModule (i)->refreshRequested.load()) << i;
    }

    // The render left the chain at its end; the host has not moved, yet the next
    // block puts the chain back at the host's position, once.
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (chain().getChainPosition(), 2 * 96000);
    block();
    EXPECT_EQ (chain().getChainPosition(), 48000);

    // Playing on from there, the Step module starts its stages again from the host's
    // position (the third quarter of the bar: its third stage).
    playHead.playing = true;
    const auto played = block();
    ASSERT_FALSE (played.isEmpty());
    const auto first = (*played.begin()).getMessage();
    EXPECT_TRUE (first.isNoteOn());
    EXPECT_EQ (first.getNoteNumber() % 12, 4);
}

TEST_F (ExportTest, NothingIsRenderedOrWrittenWhileAnythingPlaysOrWithoutTimingOrMidiOutput)
{
    const auto hostPlays = [] (ExportRig& rig)
    {
        rig.playHead.playing = true;
        rig.block();
        EXPECT_EQ (rig.processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);
    };

    const auto noteStartsTheChain = [] (ExportRig& rig)
    {
        PlaybackNoteControl control;
        control.active = true;
        control.startNote = 60;
        rig.chain().applyPlaybackNoteControlDefaults (control);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        rig.block (midi);
        EXPECT_TRUE (rig.chain().isPlaying());
        EXPECT_EQ (rig.processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);
    };

    const struct
    {
        const char* what;
        std::function<void (ExportRig&)> arrange;
    } cases[] {
        { "the host plays", hostPlays },
        { "a note started the chain", noteStartsTheChain },
        { "tempo 0", [] (ExportRig& rig) { rig.chain().followHostTiming (0.0, std::nullopt); } },
        { "a tempo that is no number", [] (ExportRig& rig) { rig.chain().followHostTiming (std::nan (""), std::nullopt); } },
        { "sample rate 0", [] (ExportRig& rig) { rig.processor.prepareToPlay (0.0, blockSamples); } },
        { "a sibling's chain", [] (ExportRig& rig) { rig.processor.currentDestination = destinationSaltmere; } },
    };

    for (const auto& c : cases)
    {
        ExportRig fresh;
        c.arrange (fresh);
        fresh.chain().getModule (0)->refreshRequested = false;
        const auto position = fresh.chain().getChainPosition();

        EXPECT_FALSE (fresh.exportBars (4).has_value()) << c.what;
        EXPECT_FALSE (fresh.chain().getModule (0)->refreshRequested.load()) << c.what;
        EXPECT_EQ (fresh.chain().getChainPosition(), position) << c.what;
    }
}

// Blocks played or bypassed while the export renders, each with a chain edit's
// notice for the parameter bindings pending (as after a module deleted just
// before the export): the bindings' adjustment waits for a later block rather
// than for the render.
TEST_F (ExportTest, AudioBlocksDuringTheRenderPassTheHostsMidiWithoutWaitingForIt)
{
    // A long render: 32 bars at 40 beats per minute and 96 kHz.
    playHead.bpm = 40.0;
    processor.prepareToPlay (96000.0, blockSamples);
    block();

    for (const auto bypassed : { false, true })
    {
        // A loaded machine may run a whole render before this thread looks: renders
        // are repeated until blocks have run inside one, within a generous bound.
        auto blocksInside = 0;

        for (int render = 0; render < 50 && blocksInside == 0; ++render)
        {
            std::atomic<bool> exportDone { false };
            std::optional<juce::File> file;
            std::thread exporter ([&]
                                  {
                                      file = processor.exportMidiFile (32);
                                      exportDone = true;
                                  });

            while (! exportDone)
            {
                if (! chain().isRenderingOffline())
                    continue;

                chain().chainEditNotice = true;

                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 3);
                juce::AudioBuffer<float> audio (2, blockSamples);
                audio.clear();

                if (bypassed)
                    processor.processBlockBypassed (audio, midi);
                else
                    processor.processBlock (audio, midi);

                // Ended while the render still ran: the block did not wait for its lock.
                if (chain().isRenderingOffline())
                {
                    ++blocksInside;
                    ASSERT_EQ (midi.getNumEvents(), 1) << bypassed;
                    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 50) << bypassed;
                }
            }

            exporter.join();
            ASSERT_TRUE (file.has_value());
            exported.add (*file);
        }

        EXPECT_GT (blocksInside, 0) << (bypassed ? "bypassed" : "played");

        // The first block after the render follows the edit.
        block();
        EXPECT_FALSE (chain().chainEditNotice.load()) << bypassed;
    }
}
