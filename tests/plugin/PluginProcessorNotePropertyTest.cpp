#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <deque>
#include <map>
#include <set>

// Random chains of every module type and role, edited at random while a host
// plays them with a random transport, random input notes and random block sizes,
// bypasses the plug-in now and then, and note control starts and stops the chain.
// Whatever happens, every note-on the plug-in sends ends exactly once, no note-off
// comes without a note sounding, and what sounds when the chain stops, pauses, is
// moved to another position, is bypassed, loses its modules to a preset or a
// state, or changes destination ends right there, ahead of anything that starts
// there. Each run ends with the chain stopped while keys are held, the player
// playing on a little and letting go of every key: then nothing sounds, with no
// stop after the keys were let go to end what they started.
//
// Some runs have a host that gives its position in samples only, restores states
// whose note control it has not seen, loads "Init", turns the play switch and
// stops, often moving its playhead in the stopping block: once a stop has stopped
// the chain, the player keeps off the keys a while and no note may start.
//
// The test command plays a few dozen runs. LUMIVANE_NOTE_PROPERTY_SECONDS plays
// runs for that long instead, LUMIVANE_NOTE_PROPERTY_SEED sets the first run's
// seed (each run's seed is printed with its failure). A run's seed fixes the
// modules' own random draws too, so that a failure repeats.
namespace
{
using Chain = PitchSequencerManager;

int environmentInt (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isNotEmpty() ? text.getIntValue() : fallback;
}

struct Figures
{
    int runs = 0;
    juce::int64 blocks = 0;
    juce::int64 edits = 0;
    juce::int64 notesChecked = 0; // note-ons seen through to their note-offs
    juce::int64 endingsChecked = 0; // stops, jumps and loads whose notes ended at once
    juce::int64 quietStopsChecked = 0; // stops after which nothing started
    int failures = 0;
};

// One run: a processor, its host and a player at a keyboard, driven by one seed.
class NoteRun
{
public:
    explicit NoteRun (juce::int64 seedToUse) : seed (seedToUse), random (seedToUse) {}

    // The modules' own draws repeat with the run's seed too.
    struct FixedDraws
    {
        explicit FixedDraws (juce::int64 seed) { ThreadRandom::setFixedSeed (seed); }
        ~FixedDraws() { ThreadRandom::clearFixedSeed(); }
    };

    // Plays the run; an empty text when every check held, else what failed.
    juce::String play (Figures& figures)
    {
        const double rates[] { 44100.0, 48000.0, 96000.0 };
        rate = rates[random.nextInt (3)];
        maxBlock = random.nextBool() ? 512 : 1024;
        playHead.reportsOnlyChanges = random.nextInt (3) == 0;
        playHead.givesQuarterNotes = random.nextInt (4) != 0;
        playHead.sampleRate = rate;
        playHead.bpm = 60.0 + random.nextInt (140);

        // A host that gives its bar and the beat in the bar but no quarter notes
        // (Ardour, jalv), with tempo changes: the LV2 module hands the processor
        // quarter notes made from them, and the tempo and the time signature change
        // often.
        barAndBeatWithTempoChanges = random.nextInt (6) == 0;

        if (barAndBeatWithTempoChanges)
            playHead.givesQuarterNotes = true;

        // Some hosts give their quarter notes cut to 960 or 192 ticks, or jittering
        // by up to 2/1920 of a quarter note or a millisecond; some ramp their tempo
        // to the one they change to, a little every block. Drawn apart, so that
        // each seed's other draws stay, past a first draw.
        juce::Random hostDraws (seed * 97 + 5);
        hostDraws.nextInt();
        const int ticks[] { 0, 0, 960, 192 };
        playHead.ticksPerQuarter = ticks[hostDraws.nextInt (4)];
        playHead.jitterDraws.setSeed (seed);

        if (const auto jitter = hostDraws.nextInt (4); jitter == 1)
            playHead.jitterQuarters = 2.0 / 1920.0;
        else if (jitter == 2)
            playHead.jitterQuarters = 0.001 * playHead.bpm / 60.0;

        rampsTempo = hostDraws.nextInt (3) == 0;

        chooseSamplesOnlyStops();
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, maxBlock);
        processor.activateMidiOutput (false);
        chain().updatePlaybackSyncing ((Chain::PlaybackSyncing) random.nextInt (3), true);

        if (random.nextBool())
            chain().setSequenceLengthBars (1 + random.nextInt (4));

        buildChain();

        // A count-in now and then.
        if (random.nextInt (4) == 0)
            playHead.ppq = -1.0 - random.nextInt (4);

        const auto numBlocks = 1500 + random.nextInt (1500);

        for (int block = 0; block < numBlocks && failure.isEmpty(); ++block)
        {
            if (quietBlocks == 0 && random.nextInt (40) == 0)
            {
                edit();
                ++figures.edits;
            }

            if (quietBlocks == 0)
                stopsNowAndThen();

            moveTransport();
            bypassNowAndThen();
            playBlock();
        }

        // The host stops and the chain with it, whatever started it, while keys are
        // held. The player plays on a little and lets go of every key; what is played
        // then ends with the keys, with nothing stopping the chain again.
        if (failure.isEmpty())
        {
            bypassed = false;
            playHead.playing = false;
            processor.stopSequence();
            expectEnding = "the last stop";
            playBlock();
            playingOut = true;

            // A hold gate sounds a note until the next one, and a branch that is not
            // gated plays on, whatever the keys do.
            for (int i = 0; i < chain().getNumModules(); ++i)
            {
                if (auto* module = chain().getModule (i))
                {
                    auto generate = module->copyUnderLock ([] (MidiModule& m) { return m.generateMode; });
                    auto adding = module->copyUnderLock ([] (MidiModule& m) { return m.addingMode; });

                    if (generate.gateLengthType == MidiModule::GateLengthType::hold)
                    {
                        generate.gateLengthType = MidiModule::GateLengthType::relative;
                        module->setGenerateMode (generate, false);
                    }

                    if (! adding.gated)
                    {
                        adding.gated = true;
                        module->setAddingMode (adding, false);
                    }
                }
            }

            for (int i = 0; i < 16 && failure.isEmpty(); ++i)
                playBlock();

            releaseEveryKey = true;
            playBlock();
            keysDown = false;

            // Long enough for a Timing module's longest delay and a gate of seconds.
            for (const auto letGo = now; now < letGo + 3 * (juce::int64) rate && failure.isEmpty();)
                playBlock();
        }

        if (failure.isEmpty())
        {
            for (const auto& [key, notes] : sounding)
                if (! notes.empty())
                    fail ("a note-on of note " + juce::String (key.second) + " on channel " + juce::String (key.first) + " at "
                          + juce::String (notes.front()) + " never ended, though every key was let go");
        }

        figures.blocks += blocksPlayed;
        figures.notesChecked += notesEnded;
        figures.endingsChecked += endingsChecked;
        figures.quietStopsChecked += quietStopsChecked;
        return failure;
    }

private:
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    void fail (const juce::String& what)
    {
        if (failure.isEmpty())
            failure = "seed " + juce::String (seed) + ", block " + juce::String (blocksPlayed) + " (sample " + juce::String (now) + "): " + what
                      + "\nedits: " + log.joinIntoString (", ");
    }

    //==============================================================================
    // The chain and its edits.

    Chain::SequencerType randomType (bool anyType)
    {
        return (Chain::SequencerType) (anyType && random.nextInt (10) == 0 ? 1 + random.nextInt (2) : 3 + random.nextInt (11));
    }

    void buildChain()
    {
        // A Shift or MIDI module stands alone; any other type starts a chain.
        if (random.nextInt (12) == 0)
        {
            chain().setSequencerType (0, randomType (true), false, true);
            return;
        }

        // Now and then the demo preset's pair: a Chord and a Probability module
        // behind it.
        const auto chordFirst = random.nextInt (4) == 0;
        chain().setSequencerType (0, chordFirst ? Chain::chordType : randomType (false), false, true);
        playBlock();

        if (chordFirst)
            chain().addSequencer (Chain::probabilityType, false);

        for (int i = random.nextInt (6); --i >= 0;)
            chain().addSequencer (randomType (false), false);

        for (int i = 0; i < chain().getNumModules(); ++i)
            changeSettings (i);
    }

    // What the user sets on a module's page and sheets: its role, progression,
    // gate and what its type plays.
    void changeSettings (int index)
    {
        auto* module = chain().getModule (index);

        if (module == nullptr)
            return;

        const auto accepted = module->getAcceptedModuleTypes();

        if (! accepted.isEmpty() && random.nextInt (3) == 0)
            module->setModuleType (accepted[random.nextInt (accepted.size())], false, false);

        auto progression = module->copyUnderLock ([] (MidiModule& m) { return m.progression; });
        progression.style = (ModulatorProgressionStyle) random.nextInt (4);
        progression.noteValue = random.nextInt (12);
        module->setProgression (progression, false);

        auto generate = module->copyUnderLock ([] (MidiModule& m) { return m.generateMode; });
        generate.gateLengthType = 1 + random.nextInt (5);
        generate.keepOriginalNotes = random.nextBool();
        generate.resetOnMidi = random.nextInt (4) == 0;
        generate.relativeLength = 0.1 + 1.5 * random.nextDouble();
        module->setGenerateMode (generate, false);

        auto adding = module->copyUnderLock ([] (MidiModule& m) { return m.addingMode; });
        adding.keepOriginalNote = random.nextBool();
        adding.gated = random.nextBool();
        adding.probability = random.nextDouble();
        module->setAddingMode (adding, false);

        if (auto* chord = dynamic_cast<ChordMidiModule*> (module))
        {
            for (int h = 0; h < ChordMidiModule::numHarmonies; ++h)
                chord->setHarmony (h, random.nextInt (3) == 0 ? 0 : random.nextInt (29) - 14);
        }
        else if (auto* limiter = dynamic_cast<LimiterMidiModule*> (module))
        {
            limiter->setLimitMode (1 + random.nextInt (4));
            limiter->setRangeBottom (24 + random.nextInt (40));
            limiter->setRangeTop (40 + random.nextInt (40));
        }
        else if (auto* channels = dynamic_cast<ChannelsMidiModule*> (module))
        {
            channels->setDistributionMode (1 + random.nextInt (4));

            for (int output = 0; output < ChannelsMidiModule::numOutputs; ++output)
                channels->setOutputChannel (output, random.nextInt (3) == 0 ? 0 : 1 + random.nextInt (16));
        }
        else if (auto* timing = dynamic_cast<TimingMidiModule*> (module))
        {
            timing->setTimingMode (1 + random.nextInt (3));
            timing->setSwingKnob (50.0 + random.nextInt (41));
            timing->setMaxRandomDelay (random.nextInt (500));

            for (int step = 0; step < TimingMidiModule::numSteps; ++step)
                timing->setStepDelay (step, random.nextInt (250));
        }
        else if (auto* beat = dynamic_cast<RhythmMidiModule*> (module))
        {
            beat->setRearrangeMode (1 + random.nextInt (3));
            beat->setFollowPitch (random.nextInt (4) == 0);
        }
        else if (auto* probability = dynamic_cast<ProbabilityMidiModule*> (module))
        {
            probability->setProbability (random.nextInt (8), random.nextDouble(), false);
        }
        else if (auto* step = dynamic_cast<StepSequencerMidiModule*> (module))
        {
            step->setSequenceValue (random.nextInt (16), random.nextInt (25) - 12, false);
        }
        else if (auto* morph = dynamic_cast<TuringMachineMidiModule*> (module))
        {
            morph->setRange (-random.nextInt (24), random.nextInt (24), false);
        }
    }

    void edit()
    {
        const auto size = chain().getNumModules();
        const auto index = size > 0 ? random.nextInt (size) : 0;
        const auto anyIndex = random.nextInt (juce::jmax (1, size));

        // The chain is edited, and its history replayed, whatever the destination
        // and the bypass: every block takes the edits waiting for one.
        switch (random.nextInt (17))
        {
            case 0:
                log.add ("append");
                chain().addSequencer (randomType (false), false);
                changeSettings (chain().getNumModules() - 1);
                break;
            case 1:
                log.add ("insert at " + juce::String (index));
                chain().insertSequencer (index, randomType (false), std::nullopt, std::nullopt, false);

                // An insert into the chain pauses it; an empty chain takes none.
                if (size > 0)
                    expectEnding = "an insert";
                break;
            case 2:
                log.add ("delete " + juce::String (index));
                chain().deleteSequencer (index);
                break;
            case 3:
                log.add ("type change of " + juce::String (index));
                chain().setSequencerType (index, randomType (true), false, true);
                break;
            case 4:
                log.add ("move " + juce::String (index) + " to " + juce::String (anyIndex));
                chain().rearrangeSequencers (index, anyIndex, false);

                if (size > 0)
                    expectEnding = "a move";
                break;
            case 5:
            case 6:
                log.add ("settings of " + juce::String (index));
                changeSettings (index);
                break;
            case 7:
                log.add ("undo");
                processor.undo();
                break;
            case 8:
                log.add ("redo");
                processor.redo();
                break;
            case 9:
                loadPreset();
                break;
            case 10:
                restoreState();
                break;
            case 11:
                changeDestination();
                break;
            case 12:
                log.add ("syncing");
                chain().updatePlaybackSyncing ((Chain::PlaybackSyncing) random.nextInt (3), false);
                break;
            case 13:
                log.add ("loop length");
                if (random.nextBool())
                    chain().setSequenceLengthFree();
                else
                    chain().setSequenceLengthBars (1 + random.nextInt (4));
                break;
            case 14:
                log.add ("record into " + juce::String (index));
                chain().armRecording (index);
                break;
            case 15:
                setNoteControl();
                break;
            default:
                log.add ("play switch");
                processor.parameters.getParameter (externalPlayParameterId)->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
                break;
        }

        if (random.nextInt (4) == 0)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);

            if (processor.currentDestination == destinationMidiOutput)
                savedStates.push_back (state);
        }
    }

    // Note control as the settings menu sets it: the keys and controllers the
    // player uses start and stop the chain, and states saved afterwards hold it.
    void setNoteControl()
    {
        PlaybackNoteControl control;
        const auto someKey = [this] { return random.nextInt (3) == 0 ? std::optional<int>() : std::optional<int> (36 + random.nextInt (60)); };
        control.active = random.nextBool();
        control.startNote = someKey();
        control.stopNote = someKey();
        control.latching = random.nextBool();
        control.controlCc = random.nextBool() ? std::optional<int>() : std::optional<int> (random.nextBool() ? 64 : 1 + random.nextInt (100));
        control.pauseOnStop = random.nextBool();
        log.add ("note control " + juce::String (control.active ? "on" : "off"));

        // Switched on, the chain stops or pauses.
        if (control.active && ! chain().getPlaybackNoteControl().active)
            expectEnding = "note control switched on";

        chain().updatePlaybackNoteControl (control, false);
    }

    void loadPreset()
    {
        const auto stock = processor.presets.getStockPresets();
        std::vector<int> forMidiOutput;

        for (int i = 0; i < stock.size(); ++i)
            if (stock.getReference (i).destinations.contains (destinationMidiOutput))
                forMidiOutput.push_back (i);

        const auto& preset = stock.getReference (forMidiOutput[(size_t) random.nextInt ((int) forMidiOutput.size())]);
        log.add ("preset " + preset.name);
        processor.loadPreset (preset.name, preset.chainXml, std::nullopt);

        if (processor.currentDestination == destinationMidiOutput)
            expectEnding = "a preset load";
    }

    void restoreState()
    {
        if (savedStates.empty())
            return;

        const auto& state = savedStates[(size_t) random.nextInt ((int) savedStates.size())];
        log.add ("state restore");
        const auto wasMidiOutput = processor.currentDestination == destinationMidiOutput;
        processor.setStateInformation (state.getData(), (int) state.getSize());

        if (wasMidiOutput)
            expectEnding = "a state restore";
    }

    // Away from MIDI output to a sibling (not reached) or to the start page, and
    // back.
    void changeDestination()
    {
        const auto destination = processor.currentDestination.load();
        expectEnding = "a change of destination";

        if (destination != destinationMidiOutput)
        {
            // As the start page goes back: leaving a sibling forgets it, so that no
            // state saved afterwards looks for it again when restored.
            log.add ("back to MIDI output");

            if (destination != destinationNone)
                processor.disconnectFromClient();

            processor.activateMidiOutput (random.nextBool());
        }
        else if (random.nextBool())
        {
            log.add ("to a sibling");
            processor.connectedToClient (random.nextBool() ? destinationSaltmere : destinationKelpfold);
        }
        else
        {
            log.add ("to the start page");
            processor.disconnectFromClient();
        }
    }

    //==============================================================================
    // The host.

    // The host bypasses the plug-in now and then, for a while: what the chain
    // sounds ends at the first bypassed block, and keys played meanwhile pass.
    void bypassNowAndThen()
    {
        if (random.nextInt (bypassed ? 30 : 300) != 0)
            return;

        bypassed = ! bypassed;
        log.add (bypassed ? "bypass" : "bypass off");

        if (bypassed)
            expectEnding = "a bypass";
    }

    void moveTransport()
    {
        if (rampBlocksLeft > 0)
        {
            playHead.bpm += rampStep;
            --rampBlocksLeft;
        }

        const auto syncing = chain().getPlaybackSyncing();
        const auto followed = processor.currentDestination == destinationMidiOutput && ! chain().getPlaybackNoteControl().active && ! bypassed;

        if (! playHead.playing)
        {
            if (random.nextInt (30) == 0)
                playHead.ppq = random.nextInt (64) * 0.25;

            if (random.nextInt (20) == 0)
            {
                playHead.playing = true;
                quietBlocks = 0; // the host starts the chain again
            }

            return;
        }

        const auto choice = random.nextInt (1000);

        if (choice < 6 || std::exchange (hostStopsNow, false))
        {
            playHead.playing = false;

            if (syncing != Chain::none && followed)
                expectEnding = syncing == Chain::pause ? "a pause" : "a stop";

            stopsWithMovesAndQuiet (syncing != Chain::none && followed);
        }
        else if (choice < 12 || (loopEnd > 0.0 && playHead.ppq >= loopEnd))
        {
            // A jump back, or a loop's end: back to its start.
            const auto to = loopEnd > 0.0 && playHead.ppq >= loopEnd ? loopStart : juce::jmax (0.0, playHead.ppq - 0.25 * (1 + random.nextInt (32)));

            // The plug-in takes a position before the last block's start as a jump
            // back; one within the block just played, or less than a tick before it
            // (a host's rounding), as the host standing still; and for a host cut
            // to coarser ticks or jittering, less than what such a host may be off
            // (at most 1/160 of a quarter note) from where its last position, itself
            // that far off, put it, either way.
            const auto coarse = playHead.ticksPerQuarter > 0 || playHead.jitterQuarters > 0.0;

            if (to < lastBlockPpq - (coarse ? 2.0 / 160.0 : 1.0 / 1920.0) && followed)
                expectEnding = "a jump back";

            playHead.ppq = to;
        }
        else if (choice < 16)
        {
            playHead.ppq += 1.0 + random.nextInt (32) * 0.25;

            if (followed)
                expectEnding = "a jump forward";
        }
        else if (choice < 19)
        {
            // A loop over a few quarters from here, or none.
            loopStart = playHead.ppq;
            loopEnd = random.nextBool() ? loopStart + 1.0 + random.nextInt (16) * 0.5 : 0.0;
        }
        else if (choice < (barAndBeatWithTempoChanges ? 60 : 22))
        {
            // A new tempo at once; a ramping host gets there a little every block,
            // from where it was; others at times ramp to it over some hundreds of
            // blocks, the tempo given exactly at each block's start.
            const auto bpm = 40.0 + random.nextInt (200);

            if (rampsTempo && ! barAndBeatWithTempoChanges)
            {
                rampTo = bpm;
            }
            else if (! barAndBeatWithTempoChanges && random.nextBool())
            {
                rampBlocksLeft = 50 + random.nextInt (400);
                rampStep = (bpm - playHead.bpm) / rampBlocksLeft;
            }
            else
            {
                playHead.bpm = bpm;
                rampBlocksLeft = 0;
            }
        }
        else if (choice < (barAndBeatWithTempoChanges ? 70 : 24))
        {
            const int numerators[] { 3, 4, 5, 7, 6 };
            const int denominators[] { 4, 4, 4, 8, 8 };
            const auto signature = random.nextInt (5);
            playHead.numerator = numerators[signature];
            playHead.denominator = denominators[signature];
        }
    }

    // The block's input: keys pressed and released on three channels, now and
    // then pressure and a controller; each key pressed once at a time.
    juce::MidiBuffer makeInput (int length)
    {
        juce::MidiBuffer input;

        if (releaseEveryKey)
        {
            for (const auto& [channel, note] : heldKeys)
                input.addEvent (juce::MidiMessage::noteOff (channel, note), 0);

            heldKeys.clear();
            return input;
        }

        std::set<std::pair<int, int>> touched;

        // Playing out, the player keeps off the keys and the controller that start
        // the chain.
        const auto control = chain().getPlaybackNoteControl();
        const auto startsChain = [&] (int note) { return playingOut && (control.startNote == note || control.stopNote == note); };

        for (int i = random.nextInt (4); --i >= 0;)
        {
            const auto position = random.nextInt (length);

            if (! heldKeys.empty() && random.nextBool())
            {
                auto key = heldKeys.begin();
                std::advance (key, random.nextInt ((int) heldKeys.size()));

                if (touched.count (*key) > 0)
                    continue;

                touched.insert (*key);
                input.addEvent (random.nextInt (4) == 0 ? juce::MidiMessage::noteOn (key->first, key->second, (juce::uint8) 0)
                                                        : juce::MidiMessage::noteOff (key->first, key->second),
                                position);
                heldKeys.erase (key);
            }
            else if (random.nextInt (3) == 0)
            {
                const std::pair<int, int> key { 1 + random.nextInt (3), 36 + random.nextInt (60) };

                if (heldKeys.count (key) > 0 || touched.count (key) > 0 || startsChain (key.second))
                    continue;

                touched.insert (key);
                heldKeys.insert (key);
                input.addEvent (juce::MidiMessage::noteOn (key.first, key.second, (juce::uint8) (1 + random.nextInt (127))), position);
            }
            else if (! heldKeys.empty() && random.nextInt (4) == 0)
            {
                const auto& key = *heldKeys.begin();

                if (touched.count (key) == 0)
                    input.addEvent (juce::MidiMessage::aftertouchChange (key.first, key.second, random.nextInt (128)), position);
            }
            else
            {
                const auto controller = random.nextInt (8) == 0 ? 64 : 1 + random.nextInt (100);

                if (! (playingOut && control.controlCc == controller))
                    input.addEvent (juce::MidiMessage::controllerEvent (1, controller, random.nextInt (128)), position);
            }
        }

        return input;
    }

    //==============================================================================
    // A host that gives its position in samples only (frame, speed and tempo, as an
    // LV2 host without bar and beat), through note-control restores, "Init", the
    // play switch and stops that move the playhead in the same block: after a stop
    // that stopped the chain nothing starts until something starts it again.

    void chooseSamplesOnlyStops()
    {
        samplesOnlyStops = random.nextInt (3) == 0;

        if (! samplesOnlyStops)
            return;

        playHead.givesQuarterNotes = false;
        playHead.reportsOnlyChanges = false;
        barAndBeatWithTempoChanges = false;
    }

    // Now and then a state restore (note control the chain has not seen, or
    // "Init") and a turn of the play switch, both before the next block, and most
    // often the host stopping right after them, in that same block.
    void stopsNowAndThen()
    {
        if (! samplesOnlyStops || random.nextInt (20) != 0)
            return;

        if (random.nextBool())
        {
            restoreNoteControlState();
        }
        else
        {
            for (const auto& preset : processor.presets.getStockPresets())
                if (preset.name == "Init")
                    restoreInit (preset);
        }

        log.add ("play switch");
        processor.parameters.getParameter (externalPlayParameterId)->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
        hostStopsNow = playHead.playing && random.nextInt (4) != 0;
    }

    // The state as it stands, with note control the chain has not seen: restored,
    // it starts and stops the chain as it says, with no switch-on of its own.
    void restoreNoteControlState()
    {
        if (processor.currentDestination != destinationMidiOutput)
            return;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return;

        const auto active = random.nextBool();
        const auto startNote = random.nextBool() ? 60 : 36 + random.nextInt (60);
        const auto latching = random.nextInt (4) != 0;
        const std::pair<juce::String, int> values[] { { VireonCommon::saveStatePlaybackNoteControlActive, active ? 1 : 0 },
                                                      { VireonCommon::saveStateStartPlaybackNote, startNote },
                                                      { VireonCommon::saveStateLatchingNotePlayback, latching ? 1 : 0 },
                                                      { VireonCommon::saveStatePlaybackNotePauseOnStop, random.nextBool() ? 1 : 0 } };

        for (const auto& [key, value] : values)
        {
            auto* element = xml->getChildByAttribute (VireonCommon::XML_ID_ATTR, key);

            if (element == nullptr)
            {
                element = xml->createNewChildElement (VireonCommon::psmChildElementName);
                element->setAttribute (VireonCommon::XML_ID_ATTR, key);
            }

            element->setAttribute (VireonCommon::XML_VALUE_ATTR, value);
        }

        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        log.add ("note-control state restore (" + juce::String (active ? "active" : "inactive") + ", start note " + juce::String (startNote) + ")");
        processor.setStateInformation (state.getData(), (int) state.getSize());
        expectEnding = "a state restore";
    }

    void restoreInit (const Presets::Preset& preset)
    {
        log.add ("Init");
        processor.loadPreset (preset.name, preset.chainXml, std::nullopt);

        if (processor.currentDestination == destinationMidiOutput)
            expectEnding = "a preset load";
    }

    // The host stops, now and then moving its playhead in the same block. When the
    // chain follows the stop (whether or not it followed the start: note control
    // may have played it then), the player keeps off the keys for a while.
    void stopsWithMovesAndQuiet (bool stopsChain)
    {
        if (! samplesOnlyStops)
            return;

        if (random.nextBool())
        {
            playHead.ppq = juce::jmax (0.0, playHead.ppq + 0.25 * (random.nextInt (65) - 32));
            log.add ("stop with a move");
        }

        if (stopsChain)
        {
            quietBlocks = 16 + random.nextInt (48);
            quietSince = now;
        }
    }

    void checkQuietAfterStop (const juce::MidiBuffer& output)
    {
        if (quietBlocks == 0)
            return;

        for (const auto metadata : output)
            if (metadata.getMessage().isNoteOn())
                fail ("a note-on of note " + juce::String (metadata.getMessage().getNoteNumber()) + " after the host stopped the chain at "
                      + juce::String (quietSince) + ", with nothing starting it again");

        if (--quietBlocks == 0 && failure.isEmpty())
            ++quietStopsChecked;
    }

    int nextBlockLength()
    {
        switch (random.nextInt (8))
        {
            case 0: return 1 + random.nextInt (16);
            case 1: return 1 + random.nextInt (maxBlock);
            case 2: return maxBlock;
            default: return juce::jmin (maxBlock, 256 << random.nextInt (2));
        }
    }

    void playBlock()
    {
        const auto length = nextBlockLength();

        // A block that ends what sounds gets no input, so that nothing it brings
        // blurs whether the end came.
        const auto ending = expectEnding;
        auto midi = (ending.isEmpty() && keysDown && quietBlocks == 0) || releaseEveryKey ? makeInput (length) : juce::MidiBuffer();
        expectEnding = {};
        releaseEveryKey = false;

        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        lastBlockPpq = playHead.ppq;

        if (rampTo > 0.0)
            playHead.bpm += juce::jlimit (-0.2, 0.2, rampTo - playHead.bpm);

        if (bypassed)
            processor.processBlockBypassed (audio, midi);
        else
            processor.processBlock (audio, midi);

        ++blocksPlayed;

        // The notes that sounded before the block, as the block began. (Where the
        // host moved, a note struck in the block before may sound on: the step due
        // where the chain moved struck its key again at once, which a guess the
        // host showed wrong a block late had struck. Older ones end.)
        std::map<std::pair<int, int>, int> earlier;
        const auto hostMoved = ending == "a jump back" || ending == "a jump forward";

        if (ending.isNotEmpty())
            for (const auto& [key, notes] : sounding)
                if (const auto older = std::count_if (notes.begin(), notes.end(), [&] (juce::int64 t) { return ! hostMoved || t < blockBeforeStart; });
                    older > 0)
                    earlier[key] = (int) older;

        auto earlierLeft = 0;

        for (const auto& [key, count] : earlier)
            earlierLeft += count;

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const std::pair<int, int> key { message.getChannel(), message.getNoteNumber() };
            const auto time = now + metadata.samplePosition;

            if (message.isNoteOn())
            {
                if (earlierLeft > 0 && earlier[key] > 0)
                    fail (ending + ": note " + juce::String (key.second) + " started again before it ended");

                sounding[key].push_back (time);
            }
            else if (message.isNoteOff (true))
            {
                auto& notes = sounding[key];

                if (notes.empty())
                {
                    fail ("a note-off of note " + juce::String (key.second) + " on channel " + juce::String (key.first) + " while none sounded");
                    continue;
                }

                notes.pop_front();
                ++notesEnded;

                if (earlier[key] > 0)
                {
                    --earlier[key];
                    --earlierLeft;
                }
            }

            if (earlierLeft > 0 && metadata.samplePosition > 0)
                fail (ending + ": " + juce::String (earlierLeft) + " notes that sounded did not end at the block's start");
        }

        if (earlierLeft > 0)
            fail (ending + ": " + juce::String (earlierLeft) + " notes that sounded did not end at the block's start");
        else if (ending.isNotEmpty())
            ++endingsChecked;

        checkQuietAfterStop (midi);

        blockBeforeStart = now;
        now += length;

        if (playHead.playing)
            playHead.advance (length, rate);
    }

    const juce::int64 seed;
    FixedDraws fixedDraws { seed };
    juce::Random random;
    FakePlayHead playHead;
    LumivaneAudioProcessor processor;
    double rate = 48000.0;
    int maxBlock = 512;
    double loopStart = 0.0, loopEnd = 0.0;
    double lastBlockPpq = 0.0;

    std::set<std::pair<int, int>> heldKeys;
    bool releaseEveryKey = false;
    bool keysDown = true; // the player plays on
    bool playingOut = false; // the chain stopped, for the last blocks
    bool bypassed = false;
    bool barAndBeatWithTempoChanges = false;
    int rampBlocksLeft = 0; // blocks of a tempo ramp still to come, each rampStep faster
    double rampStep = 0.0;
    bool rampsTempo = false;
    double rampTo = 0.0; // the tempo a ramping host heads for

    bool samplesOnlyStops = false;
    bool hostStopsNow = false;
    int quietBlocks = 0; // blocks after a stop in which the player keeps off the keys
    juce::int64 quietSince = 0;
    juce::String expectEnding;
    std::vector<juce::MemoryBlock> savedStates;

    std::map<std::pair<int, int>, std::deque<juce::int64>> sounding;
    juce::int64 now = 0, blockBeforeStart = 0;
    juce::int64 blocksPlayed = 0;
    juce::int64 notesEnded = 0;
    juce::int64 endingsChecked = 0;
    juce::int64 quietStopsChecked = 0;
    juce::StringArray log;
    juce::String failure;
};
} // namespace

namespace
{
// Plays one run a seed, from LUMIVANE_NOTE_PROPERTY_SEED on: as many runs as the
// test command plays, or for LUMIVANE_NOTE_PROPERTY_SECONDS. playRun plays the run
// of a seed and gives what failed; report prints the figures so far, after a
// prefix. The first few failures go to the test; the test command stops at a few,
// a long run counts them all and says every minute how far it got, with the next
// seed to go on from. Thousands of processors come and go: none asks for an
// update, whose job the processor's end would have to wait for.
void playSeeds (int runsInTheTestCommand, int& runs, int& failures, const std::function<juce::String (juce::int64)>& playRun,
                const std::function<void (const juce::String&)>& report)
{
    const auto updateHost = juce::SystemStats::getEnvironmentVariable ("LUMIVANE_UPDATE_HOST", {});
    setenv ("LUMIVANE_UPDATE_HOST", "none", 1);

    const auto seconds = environmentInt ("LUMIVANE_NOTE_PROPERTY_SECONDS", 0);
    const auto firstSeed = (juce::int64) environmentInt ("LUMIVANE_NOTE_PROPERTY_SEED", 4501);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    auto nextProgress = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    for (auto seed = firstSeed;; ++seed)
    {
        if (seconds > 0 ? juce::Time::getMillisecondCounterHiRes() >= deadline : runs >= runsInTheTestCommand)
            break;

        if (seconds > 0 && juce::Time::getMillisecondCounterHiRes() >= nextProgress)
        {
            nextProgress += 60000.0;
            report ("next seed " + juce::String (seed) + ": ");
        }

        const auto failure = playRun (seed);
        ++runs;

        if (failure.isNotEmpty())
        {
            if (++failures <= 5)
                ADD_FAILURE() << failure;
            else
                std::printf ("failed: %s\n", failure.upToFirstOccurrenceOf ("\n", false, false).toRawUTF8());

            if (seconds == 0 && failures >= 5)
                break;
        }
    }

    setenv ("LUMIVANE_UPDATE_HOST", updateHost.toRawUTF8(), 1);
    report ({});
}
} // namespace

TEST (PluginProcessorNotePropertyTest, EveryNoteStartedEndsOnceWhateverTheEditsAndTheTransport)
{
    Figures figures;

    playSeeds (80, figures.runs, figures.failures, [&figures] (juce::int64 seed) { return NoteRun (seed).play (figures); },
               [&figures] (const juce::String& prefix)
               {
                   std::printf ("%s%d runs, %lld blocks, %lld edits, %lld notes checked, %lld endings checked, %lld quiet stops checked, %d failures\n",
                                prefix.toRawUTF8(), figures.runs, (long long) figures.blocks, (long long) figures.edits,
                                (long long) figures.notesChecked, (long long) figures.endingsChecked, (long long) figures.quietStopsChecked,
                                figures.failures);
                   std::fflush (stdout);
               });

    EXPECT_GT (figures.notesChecked, 0);
    EXPECT_GT (figures.endingsChecked, 0);
}

// A host that gives its bar and the beat in the bar but no quarter notes (Ardour,
// as LV2: the positions pass the LV2 module's completion), whose tempo and meter
// (4/4, 3/4, 5/4, 6/8, 7/8) change at its bars while it plays, jumps, loops over
// changes it played across and past ones it never heard, stops, has a meter change
// deleted while it stands, and starts (also inside a beat), now and then at a
// speed a little off 1 (varispeed), under a Step stepping in sixteenths, eighths
// or quarter notes (with a Chord or a Probability module behind it now and
// then). Every note-on falls on the host's
// own grid: its step's note value counted in the host's quarter notes from the
// start, which a jump past a change never heard may shift by whole bars' beats
// (from a meter in eighths, by half a quarter note), never off the grid. Between
// the host's moves, stops and starts, each note-on plays the stage the steps of
// host time since the last one lead to: nothing the host played across (a tempo
// or a meter change) makes the chain skip, repeat or take its stage afresh.
namespace
{
struct GridFigures
{
    int runs = 0;
    juce::int64 blocks = 0;
    juce::int64 noteOns = 0;
    int failures = 0;
};

class GridRun
{
public:
    explicit GridRun (juce::int64 seedToUse) : seed (seedToUse), random (seedToUse), edits (seedToUse + 1) {}

    juce::String play (GridFigures& figures)
    {
        const double rates[] { 44100.0, 48000.0, 96000.0 };
        rate = rates[random.nextInt (3)];
        maxBlock = 256 << random.nextInt (3);
        everyBlock = random.nextBool();
        map.tempos = { { 0.0, 60.0 + random.nextInt (140) } };

        // A third of the hosts are jalv under a JACK timebase master: a position
        // every block, the beat's fraction counted in the beat's own unit, cut to
        // the master's ticks, of one of the counts masters use. Drawn apart, so
        // that each seed's other draws stay, past a first draw, which lies close
        // for close seeds.
        juce::Random jalvHosts (seed * 31 + 7);
        jalvHosts.nextInt();

        if (jalvHosts.nextInt (3) == 0)
        {
            const int ticksPerBeat[] { 1920, 960, 480, 384, 192 };
            map.fractionInQuarters = false;
            map.ticksPerBeat = ticksPerBeat[jalvHosts.nextInt (5)];
            everyBlock = true;
        }

        // A quarter of the hosts play faster or slower than the plug-in's samples
        // (varispeed): their frame, bar and beat advance by the speed times each
        // block, and their positions say the speed (as a float). Drawn apart too,
        // past a first draw, which lies close for close seeds.
        juce::Random speeds (seed * 53 + 11);
        speeds.nextInt();

        if (speeds.nextInt (4) == 0)
            speed = (double) (float) (0.9 + 0.2 * speeds.nextDouble());

        // A third of the hosts ramp their tempo where they change it, in steps of
        // an eighth of a quarter note over one or two bars of 4/4. Drawn apart too.
        juce::Random ramps (seed * 71 + 13);
        ramps.nextInt();
        rampsTempo = ramps.nextInt (3) == 0;
        rampDraws.setSeed (seed * 89 + 17);

        playHead = std::make_unique<Lv2PositionPlayHead> (rate);
        processor.setPlayHead (playHead.get());
        processor.prepareToPlay (rate, maxBlock);
        processor.activateMidiOutput (false);
        buildChain();

        for (int block = 0; block < 2000 + random.nextInt (2000) && failure.isEmpty(); ++block)
        {
            moveTransport();
            playBlock();
        }

        figures.blocks += blocksPlayed;
        figures.noteOns += noteOns;
        return failure;
    }

private:
    using Chain = PitchSequencerManager;
    using Meter = lv2positions::HostMap::Meter;

    Chain& chain() { return processor.sequencerManager; }

    void fail (const juce::String& what)
    {
        if (failure.isEmpty())
            failure = "grid seed " + juce::String (seed) + ", block " + juce::String (blocksPlayed) + ": " + what + "\nhost" + (rampsTempo ? " ramping" : "")
                      + (map.ticksPerBeat > 0 ? " at " + juce::String (map.ticksPerBeat) + " ticks a beat" : "")
                      + (speed != 1.0 ? " at speed " + juce::String (speed) : "") + ": " + log.joinIntoString (", ");
    }

    void buildChain()
    {
        // The host's stops pause the chain: one stopped and reset plays its
        // sequence from the start wherever the host starts it again.
        chain().updatePlaybackSyncing (Chain::pause, true);

        // No loop of bars: the chain counts a bar in whole samples, which drifts
        // from a host's bar that is not.
        chain().setSequenceLengthFree();

        const int noteValues[] { 3, 6, 9 }; // a sixteenth, an eighth, a quarter note
        const double quarters[] { 0.25, 0.5, 1.0 };
        const auto which = random.nextInt (3);
        stepQuarters = quarters[which];

        // Each stage a semitone above the one before, in a chromatic scale, so that
        // a note tells its stage; over a length that no bar's quarter notes or
        // eighths divide, so that a stage taken a bar or a beat off shows.
        chain().setQuantizerPitches ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, ScaleOption::scaleCustom);
        const auto pitches = chain().getPlaybackInfo();
        firstStagePitch = pitches.rootNote + MidiModule::getOctaveTerm (pitches.octave);

        chain().withModule (0, [&] (MidiModule& module)
        {
            auto progression = module.progression;
            progression.style = ModulatorProgressionStyle::regular;
            progression.synced = true;
            progression.noteValue = noteValues[which];
            module.setProgression (progression, false);

            if (auto* step = dynamic_cast<StepSequencerMidiModule*> (&module))
            {
                step->data.setLength (numStages);

                for (int stage = 0; stage < numStages; ++stage)
                    step->setSequenceValue (stage, stage, false);
            }
        });

        if (random.nextInt (3) == 0)
            chain().addSequencer (random.nextBool() ? Chain::chordType : Chain::probabilityType, false);
    }

    // The plug-in's samples a host quarter note lasts at the host's speed.
    double samplesPerQuarter (double at) const { return rate * 60.0 / (map.bpmAt (at) * speed); }

    // The host quarter note a number of the plug-in's samples after another.
    double quarterAfterSamples (double from, double samples) const { return map.quarterAfter (from, samples * speed / rate); }

    // The next bar's downbeat after a quarter note.
    double nextDownbeat (double at) const { return map.downbeatOf (map.barAt (at) + 1); }

    void moveTransport()
    {
        if (! playing)
        {
            // The user deletes a meter change, one the host may have played across.
            // The change due next was put at the next bar's downbeat of the map
            // before: the bars after the one deleted have moved, so it may now lie
            // inside a bar, where it would recount the bar the host plays in (as
            // if the user changed that bar's meter while it played).
            if (map.meters.size() > 1 && edits.nextInt (40) == 0)
            {
                const auto removed = map.meters.begin() + 1 + edits.nextInt ((int) map.meters.size() - 1);
                log.add ("meter change at bar " + juce::String (removed->bar) + " deleted");
                map.meters.erase (removed);
                change.reset();
                moved = true;
            }

            if (random.nextInt (30) == 0)
                jumpAnywhere();

            if (random.nextInt (15) == 0)
            {
                playing = true;
                log.add ("start at " + juce::String (quarter, 3));
            }

            return;
        }

        const auto choice = random.nextInt (1000);

        if (choice < 3)
        {
            playing = false;
            log.add ("stop at " + juce::String (quarter, 3));
        }
        else if (choice < 8)
        {
            jumpAnywhere();
        }
        else if (choice < 12)
        {
            // A loop from this bar over a few bars, or none; now and then its end
            // dragged off the grid.
            loopStart = map.downbeatOf (map.barAt (quarter));
            loopEnd = random.nextBool() ? map.downbeatOf (map.barAt (quarter) + 1 + random.nextInt (4)) : -1.0;

            if (loopEnd > 0.0 && random.nextInt (3) == 0)
                loopEnd -= random.nextDouble() * 0.9;
            log.add ("loop to " + juce::String (loopEnd, 3));
        }
        else if (choice < 30 && ! change.has_value())
        {
            // A tempo or a meter from the next bar on.
            const Meter meters[] { { 0, 4, 4 }, { 0, 3, 4 }, { 0, 5, 4 }, { 0, 6, 8 }, { 0, 7, 8 } };
            change = Change { nextDownbeat (quarter), random.nextBool() ? std::optional<double> (40.0 + random.nextInt (200)) : std::nullopt,
                              meters[random.nextInt (5)] };

            if (rampsTempo && change->bpm.has_value())
                change->rampQuarters = 4.0 * (1 + rampDraws.nextInt (2));
        }
    }

    void jumpAnywhere()
    {
        // To a bar's downbeat, a beat, or anywhere, within the first 40 bars past the
        // first (the chain sounds its first step at once anywhere before the second).
        const auto bar = 1 + random.nextInt (40);
        const auto downbeat = map.downbeatOf (bar);
        const auto [meter, unused] = map.meterOfBar (bar);
        (void) unused;
        const auto kind = random.nextInt (3);
        const auto to = kind == 0 ? downbeat : kind == 1 ? downbeat + random.nextInt (meter.beatsPerBar) * 4.0 / meter.beatUnit
                                                        : downbeat + random.nextDouble() * meter.quartersPerBar();

        // A move of two blocks or less while playing is the host playing on (so the
        // plug-in takes it, and keeps its own count).
        if (playing && std::abs (map.secondsBetween (quarter, to)) * rate / speed <= 2 * maxBlock + 1)
            return;

        // A jump back to less than a block past a sixteenth (as the host gives it,
        // cut to its tick) is all a host whose loop wraps inside a block (ahead of
        // its transport by its latency) shows of its wrap, wherever the loop ends:
        // the step there may be taken at the next block's first sample.
        if (playing && to < quarter)
        {
            constexpr double sixteenth = 0.25;
            const auto start = std::floor ((to + hostTick()) / sixteenth) * sixteenth;
            const auto passedBefore = (to - start) * lastBlockBpm / map.bpmAt (to);

            if (passedBefore < lastBlockQuarters + hostTick())
                wrapLikeStart = start;
        }

        quarter = to;
        moved = true;
        loopEnd = -1.0;
        change.reset();
        log.add ("jump to " + juce::String (quarter, 3));
    }

    int nextBlockLength()
    {
        switch (random.nextInt (6))
        {
            case 0: return 1 + random.nextInt (16);
            case 1: return 1 + random.nextInt (maxBlock);
            default: return maxBlock;
        }
    }

    void playBlock()
    {
        auto length = nextBlockLength();

        // The host's map changes at a bar it reaches at a block's start, and the
        // host wraps at its loop's end there (as a host without latency does).
        if (playing)
        {
            for (const auto boundary : { change.has_value() ? change->at : -1.0, loopEnd })
                if (boundary > quarter + 1.0e-9)
                    length = (int) juce::jlimit<double> (1.0, length, std::round (map.secondsBetween (quarter, boundary) * rate / speed));
        }

        // The host counts the samples it plays from where it was put: a position
        // put on a change's bar, a fraction of a sample from where the samples
        // led, does not move it.
        if (moved || ! frame.has_value())
            frame = (double) std::llround (map.secondsBetween (0.0, quarter) * rate);

        const Reported now { map.bpmAt (quarter), map.meterOfBar (map.barAt (quarter)).first.beatsPerBar,
                             map.meterOfBar (map.barAt (quarter)).first.beatUnit, playing };
        std::vector<lv2positions::Event> events;

        if (everyBlock || moved || ! reported.has_value() || ! (*reported == now))
            events.push_back ({ 0, map.position (quarter, std::llround (*frame), playing, speed) });

        // Only a move, a stop or a start of the host's may put the chain on another
        // stage than the steps played since the last note-on lead to; and the
        // block after the chain wrapped at the end of a loop the host has just
        // left, which puts the chain back where the host plays on.
        // There the step at the loop's end, which the chain passed over in wrapping,
        // may be taken at the block's first sample.
        const auto playedOnFrom = wrappedAlone ? wrappedAt : std::nullopt;

        if (moved || ! reported.has_value() || reported->playing != playing || wrappedAlone)
        {
            placedAtBpm = map.bpmAt (quarter);
            lastStage.reset();
            wrappedAlone = false;
        }

        reported = now;
        moved = false;
        playHead->giveBlock (events, (uint32_t) length);

        juce::AudioBuffer<float> audio (2, length);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
        ++blocksPlayed;

        std::optional<std::pair<int, int>> lowest; // the Step's note under a chord: (sample, pitch)

        for (const auto metadata : midi)
        {
            if (! metadata.getMessage().isNoteOn())
                continue;

            if (playing && lowest.has_value() && lowest->first != metadata.samplePosition)
                checkStage (*lowest);

            if (playing && (! lowest.has_value() || lowest->first != metadata.samplePosition || metadata.getMessage().getNoteNumber() < lowest->second))
                lowest = std::pair (metadata.samplePosition, metadata.getMessage().getNoteNumber());

            ++noteOns;
            const auto at = playing ? quarterAfterSamples (quarter, metadata.samplePosition) : quarter;
            const auto passedStep = metadata.samplePosition == 0
                                    && ((wrapLikeStart.has_value() && onGrid (*wrapLikeStart)) || (playedOnFrom.has_value() && onGrid (*playedOnFrom)));

            // Where the host last wrapped, the chain wraps on by itself, whether or not
            // the host still does (it may have moved its loop's end off the grid).
            const auto atLearnedWrap = wrappedAt.has_value() && std::abs (at - *wrappedAt) <= offGridAllowed (at);

            if (! onGrid (at) && ! passedStep && ! atLearnedWrap)
                fail ("a note-on at quarter note " + juce::String (at, 6) + " (" + juce::String (metadata.samplePosition) + " into the block from "
                      + juce::String (quarter, 6) + ") is off the grid of " + juce::String (stepQuarters) + " quarter notes");
        }

        if (lowest.has_value())
            checkStage (*lowest);

        wrapLikeStart.reset();

        if (! playing)
            return;

        *frame += speed * length;
        lastBlockBpm = map.bpmAt (quarter);
        lastBlockQuarters = quarterAfterSamples (quarter, length) - quarter;
        quarter = quarterAfterSamples (quarter, length);

        if (change.has_value() && quarter >= change->at - 1.0e-9)
        {
            quarter = change->at;
            log.add ("change at " + juce::String (quarter, 3));

            // From the change on, the map holds it alone (what it held there was
            // played before a jump back), and stays in order, as a host's does.
            const auto bpm = change->bpm.value_or (map.bpmAt (change->at));
            const auto bpmBefore = map.bpmAt (change->at);
            map.tempos.erase (std::remove_if (map.tempos.begin(), map.tempos.end(), [this] (const auto& t) { return t.quarter >= change->at - 1.0e-9; }),
                              map.tempos.end());

            // A ramp reaches the new tempo over its quarter notes, a step an eighth.
            const auto steps = (int) std::lround (change->rampQuarters * 8.0);

            for (int rampStep = 1; rampStep <= steps; ++rampStep)
                map.tempos.push_back ({ change->at + rampStep / 8.0, bpmBefore + (bpm - bpmBefore) * rampStep / steps });

            map.tempos.insert (std::find_if (map.tempos.begin(), map.tempos.end(), [this] (const auto& t) { return t.quarter > change->at + 1.0e-9; }),
                               { change->at, steps > 1 ? bpmBefore : bpm });

            auto meter = change->meter;
            meter.bar = map.barAt (change->at);
            map.meters.erase (std::remove_if (map.meters.begin(), map.meters.end(), [&meter] (const Meter& m) { return m.bar >= meter.bar; }),
                              map.meters.end());
            map.meters.push_back (meter);
            sawEighths = sawEighths || meter.beatUnit == 8;
            change.reset();
        }

        if (loopEnd > 0.0 && quarter >= loopEnd - 1.0e-9)
        {
            wrappedAt = quarter;
            quarter = loopStart;
            moved = true;
            log.add ("wrap");
        }
    }

    // On the step's grid in the host's quarter notes, which a jump past a change in
    // eighths never heard may shift by half a quarter note; within the host's tick,
    // two of Ardour's and a sample: the host's positions are cut to a tick, and the
    // chain, which counts on from where a jump put it, carries what it was off
    // before across forward jumps (by what a jump's distance lost to a whole
    // sample, too). The tick the host was placed to after its last move lasts as
    // long at any tempo after it: as many more quarter notes as that is faster.
    bool onGrid (double at) const
    {
        const auto grid = sawEighths ? juce::jmin (stepQuarters, 0.5) : stepQuarters;
        return std::abs (at / grid - std::round (at / grid)) * grid <= offGridAllowed (at);
    }

    double offGridAllowed (double at) const
    {
        return 2.0 / 1920.0 + hostTick() * juce::jmax (1.0, map.bpmAt (at) / placedAtBpm) + 1.5 / samplesPerQuarter (at);
    }

    // The host's tick in quarter notes, at most (no beat is longer than a quarter
    // note here).
    double hostTick() const { return map.ticksPerBeat > 0 ? 1.0 / map.ticksPerBeat : 1.0 / map.ticksPerQuarter; }

    // While the host plays on, the stage a note-on plays is the last note-on's
    // moved on by the steps of host time between them: never a stage skipped,
    // repeated or taken afresh.
    void checkStage (std::pair<int, int> note)
    {
        const auto [sample, pitch] = note;
        const auto at = quarterAfterSamples (quarter, sample);
        const auto stage = pitch - firstStagePitch;

        // At the end of a loop it has heard the chain plays the loop's start there,
        // as the host does (unless the host has just switched its loop off).
        if (wrappedAt.has_value() && std::abs (at - *wrappedAt) <= offGridAllowed (at))
        {
            lastStage.reset();
            wrappedAlone = true;
            return;
        }

        if (lastStage.has_value())
        {
            const auto steps = (int) std::lround ((at - lastStage->second) / stepQuarters);
            const auto expected = (lastStage->first + steps) % numStages;

            if (stage != expected)
                fail ("a note-on at quarter note " + juce::String (at, 6) + " plays stage " + juce::String (stage) + ", not stage "
                      + juce::String (expected) + ": " + juce::String (steps) + " steps on from stage " + juce::String (lastStage->first)
                      + " at quarter note " + juce::String (lastStage->second, 6));
        }

        lastStage = std::pair (stage, at);
    }

    struct Change
    {
        double at;
        std::optional<double> bpm;
        Meter meter;
        double rampQuarters = 0.0; // over which the tempo reaches bpm, in steps; 0 at once
    };

    struct Reported
    {
        double bpm;
        int beatsPerBar, beatUnit;
        bool playing;

        bool operator== (const Reported& other) const
        {
            return bpm == other.bpm && beatsPerBar == other.beatsPerBar && beatUnit == other.beatUnit && playing == other.playing;
        }
    };

    const juce::int64 seed;
    juce::Random random;
    juce::Random edits; // apart, so that the transport's draws stay as they were
    double rate = 48000.0;
    int maxBlock = 512;
    bool everyBlock = true;
    lv2positions::HostMap map;
    std::unique_ptr<Lv2PositionPlayHead> playHead;
    LumivaneAudioProcessor processor;
    double stepQuarters = 1.0;
    bool sawEighths = false;
    static constexpr int numStages = 13;
    int firstStagePitch = 60;
    std::optional<std::pair<int, double>> lastStage; // (stage, quarter note) of the last note-on played on

    double quarter = 0.0;
    bool playing = false;
    bool moved = true;
    std::optional<double> frame; // at a speed other than 1, between whole samples
    double speed = 1.0;
    bool rampsTempo = false;
    juce::Random rampDraws;
    double lastBlockBpm = 120.0, lastBlockQuarters = 0.0;
    double placedAtBpm = 120.0; // the tempo where the host last moved, stopped or started
    std::optional<double> wrapLikeStart;
    double loopStart = 0.0, loopEnd = -1.0;
    std::optional<double> wrappedAt;
    bool wrappedAlone = false;
    std::optional<Change> change;
    std::optional<Reported> reported;

    juce::int64 blocksPlayed = 0;
    juce::int64 noteOns = 0;
    juce::StringArray log;
    juce::String failure;
};
} // namespace

TEST (PluginProcessorNotePropertyTest, EveryNoteOnFallsOnTheGridOfAHostGivingBarAndBeatThroughMeterAndTempoChanges)
{
    GridFigures figures;

    playSeeds (24, figures.runs, figures.failures, [&figures] (juce::int64 seed) { return GridRun (seed).play (figures); },
               [&figures] (const juce::String& prefix)
               {
                   std::printf ("%sgrid: %d runs, %lld blocks, %lld note-ons on the grid, %d failures\n", prefix.toRawUTF8(), figures.runs,
                                (long long) figures.blocks, (long long) figures.noteOns, figures.failures);
                   std::fflush (stdout);
               });

    EXPECT_GT (figures.noteOns, 0);
}
