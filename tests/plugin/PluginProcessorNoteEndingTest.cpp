#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "support/NoteFlow.h"
#include "support/ProcessorFixture.h"

#include <functional>
#include <map>

namespace
{
constexpr juce::int64 quarter = 24000; // at 120 beats per minute and 48 kHz

// A processor playing from the host's start, its output kept on one time line
// (samples since the first block).
struct NotePlayer : HostedProcessor
{
    NotePlayer()
    {
        processor.activateMidiOutput (false);
        playHead.playing = true;
    }

    PitchSequencerManager& chain() { return processor.sequencerManager; }

    template <typename Module, typename Write>
    void editModule (int index, Write&& write)
    {
        chain().withModule (index, [&] (MidiModule& m) { write (dynamic_cast<Module&> (m)); });
    }

    // Plays host blocks until the run has reached `until` samples, fed the input
    // that falls within them.
    void playUntil (juce::int64 until)
    {
        while (now < until)
        {
            juce::MidiBuffer midi;

            for (const auto& e : input)
                if (e.time >= now && e.time < now + blockSamples)
                    midi.addEvent (e.message, (int) (e.time - now));

            for (const auto metadata : block (midi))
                played.push_back ({ now + metadata.samplePosition, metadata.getMessage() });

            now += blockSamples;
        }
    }

    // The notes that sound at a time, as (note, channel).
    std::vector<std::pair<int, int>> soundingAt (juce::int64 time) const
    {
        std::map<std::pair<int, int>, int> counts;

        for (const auto& e : played)
        {
            if (e.time >= time)
                break;

            if (e.isNoteOn())
                ++counts[{ e.message.getNoteNumber(), e.message.getChannel() }];
            else if (e.isNoteOff())
                --counts[{ e.message.getNoteNumber(), e.message.getChannel() }];
        }

        std::vector<std::pair<int, int>> notes;

        for (const auto& [key, count] : counts)
            for (int i = 0; i < count; ++i)
                notes.push_back (key);

        return notes;
    }

    void stopHost()
    {
        playHead.playing = false;
        playUntil (now + 4 * blockSamples);
    }

    // The notes ended at a time, as (note, channel).
    std::vector<std::pair<int, int>> noteOffsAt (juce::int64 time) const
    {
        std::vector<std::pair<int, int>> offs;

        for (const auto& e : played)
            if (e.time == time && e.isNoteOff())
                offs.emplace_back (e.message.getNoteNumber(), e.message.getChannel());

        std::sort (offs.begin(), offs.end());
        return offs;
    }

    juce::String describe() const
    {
        juce::String text;

        for (const auto& e : played)
            if (e.message.isNoteOnOrOff())
                text << e.time << (e.isNoteOn() ? " on " : " off ") << e.message.getNoteNumber() << " ch " << e.message.getChannel() << " | ";

        return text;
    }

    juce::int64 now = 0;
    std::vector<TimedEvent> input;
    std::vector<TimedEvent> played;
};

using Offs = std::vector<std::pair<int, int>>;

// A processor played block by block, its output kept on one time line; `press`
// and `release` play key 60 on channel 1.
struct KeyPlayer : HostedProcessor
{
    KeyPlayer()
    {
        press.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        release.addEvent (juce::MidiMessage::noteOff (1, 60), 200);
    }

    void play (const juce::MidiBuffer& in)
    {
        for (const auto metadata : block (in))
            played.push_back ({ now + metadata.samplePosition, metadata.getMessage() });

        now += blockSamples;
    }

    juce::MidiBuffer press, release;
    std::vector<TimedEvent> played;
    juce::int64 now = 0;
};
} // namespace

// The default chain's Step plays 72 every quarter note, each ending 16 samples
// before the next. A module behind it leaves the chain at sample 12288 while the
// notes it made of that 72 sound: they end right there, the 72 still ends at
// 23984, nothing is ended twice or without sounding, and nothing sounds once the
// host has stopped.
TEST (NoteEndingTest, AModuleLeavingTheChainEndsTheNotesItSoundsWhereItLeaves)
{
    using Chain = PitchSequencerManager;
    constexpr juce::int64 leavesAt = 12288;

    const struct
    {
        const char* name;
        Chain::SequencerType type;
        std::function<void (NotePlayer&)> setUp;
        std::function<void (NotePlayer&)> leave;
        Offs endedThere;
        juce::int64 endedAt = leavesAt;
    } cases[] = {
        { "chord deleted", Chain::chordType, nullptr, [] (NotePlayer& t) { t.chain().deleteSequencer (1); },
          { { 76, 1 }, { 79, 1 } } },
        // Replaced at the end of the block that starts at 12288, in which it ends its notes.
        { "chord retyped", Chain::chordType, nullptr,
          [] (NotePlayer& t) { t.chain().setSequencerType (1, Chain::probabilityType, false, true); }, { { 76, 1 }, { 79, 1 } } },
        { "chord replaced by a preset", Chain::chordType, nullptr,
          [] (NotePlayer& t)
          {
              const auto presets = t.processor.presets.getStockPresets();
              for (const auto& preset : presets)
                  if (preset.name == "Init")
                      t.processor.loadPreset (preset.name, preset.chainXml, preset.siblingXml);
          },
          { { 72, 1 }, { 76, 1 }, { 79, 1 } } },
        { "folding limiter deleted", Chain::limiterType,
          [] (NotePlayer& t)
          {
              t.editModule<LimiterMidiModule> (1, [] (LimiterMidiModule& m)
              {
                  m.limitMode = LimiterMidiModule::fold;
                  m.rangeBottom = 40;
                  m.rangeTop = 62;
              });
          },
          [] (NotePlayer& t) { t.chain().deleteSequencer (1); }, { { 60, 1 } } },
        { "channel module deleted", Chain::channelType,
          [] (NotePlayer& t) { t.editModule<ChannelsMidiModule> (1, [] (ChannelsMidiModule& m) { m.outputChannels = { 5, 0, 0, 0, 0 }; }); },
          [] (NotePlayer& t) { t.chain().deleteSequencer (1); }, { { 72, 5 } } },
        // The Step's notes last 2400 samples and come out 12000 later; the one that
        // started at 0 sounds from 12000 with its note-off held back until 14400.
        { "timing with a held-back note-off deleted", Chain::timingType,
          [] (NotePlayer& t)
          {
              t.editModule<StepSequencerMidiModule> (0, [] (StepSequencerMidiModule& m) { m.generateMode.relativeLength = 0.1; });
              t.editModule<TimingMidiModule> (1, [] (TimingMidiModule& m) { m.stepDelaysMs.fill (250); });
              dynamic_cast<TimingMidiModule&> (*t.chain().getModule (1)).setTimingMode (TimingMidiModule::custom);
          },
          [] (NotePlayer& t) { t.chain().deleteSequencer (1); }, { { 72, 1 } } },
        // Holding the last note until the next active stage: the 72 comes on a step
        // and plays at once, cut 16 samples before the step after.
        { "beat holding notes deleted", Chain::beatType,
          [] (NotePlayer& t) { dynamic_cast<RhythmMidiModule&> (*t.chain().getModule (1)).setRearrangeMode (RhythmMidiModule::holdOneNote); },
          [] (NotePlayer& t) { t.chain().deleteSequencer (1); }, { { 72, 1 } }, 512 },
    };

    for (const auto& c : cases)
    {
        NotePlayer t;
        t.chain().addSequencer (c.type, false);

        if (c.setUp)
            c.setUp (t);

        t.playUntil (c.endedAt);
        c.leave (t);
        t.playUntil (quarter + 2 * (juce::int64) HostedProcessor::blockSamples);
        t.stopHost();

        EXPECT_EQ (t.noteOffsAt (c.endedAt), c.endedThere) << c.name << ": " << t.describe();
        const auto flow = checkNoteFlow (t.played);
        EXPECT_GT (flow.noteOns, 0) << c.name;
        EXPECT_EQ (flow.strayNoteOffs, 0) << c.name << ": " << t.describe();
        EXPECT_EQ (flow.unendedNoteOns, 0) << c.name << ": " << t.describe();
    }
}

// A host that sends its position only when it moves other than by playing (an LV2
// host) jumps back and loops back over a Step playing C D E F G A B C in quarter
// notes: what sounds at the jump ends there, before the notes of the new
// position start, and no note-off of the old pass reaches the new one. Ardour
// stops for a jump while playing, moves, and starts again; through JUCE's LV2
// wrapper it gives its position in samples only.
TEST (NoteEndingTest, AJumpOrLoopBackEndsWhatSoundsBeforeTheNewPositionPlays)
{
    const struct
    {
        const char* name;
        juce::int64 jumpAt; // run samples played when the host jumps
        double to;          // the quarter it jumps to
        Offs endedThere;
        bool stopsToMove = false;
    } cases[] = {
        { "jump back into the first note", 2048, 0.0, { { 72, 1 } } },
        { "loop back from quarter 3.5", 84480, 0.0, { { 77, 1 } } },
        { "jump back into the middle of a note", 50176, 1.5, { { 76, 1 } } },
        { "stop, move back into the first note and start", 12288, 0.0, { { 72, 1 } }, true },
    };

    for (const auto givesQuarterNotes : { true, false })
    {
        for (const auto& c : cases)
        {
            const auto name = juce::String (c.name) + (givesQuarterNotes ? "" : ", position in samples");
            NotePlayer t;
            t.playHead.reportsOnlyChanges = true;
            t.playHead.givesQuarterNotes = givesQuarterNotes;
            t.editModule<StepSequencerMidiModule> (0, [] (StepSequencerMidiModule& m)
            {
                const int degrees[] = { 0, 2, 4, 5, 7, 9, 11, 12 };
                for (int stage = 0; stage < 8; ++stage)
                    m.data.stages[(size_t) stage].pitch = degrees[stage];
                m.data.setLength (8);
            });

            t.playUntil (c.jumpAt);
            auto restartAt = c.jumpAt;

            if (c.stopsToMove)
            {
                t.playHead.playing = false;
                t.playUntil (c.jumpAt + t.blockSamples);
                t.playHead.ppq = c.to;
                t.playUntil (c.jumpAt + 3 * t.blockSamples);
                t.playHead.playing = true;
                restartAt = t.now;
            }
            else
            {
                t.playHead.ppq = c.to;
            }

            t.playUntil (c.jumpAt + 2 * quarter);
            t.stopHost();

            EXPECT_EQ (t.noteOffsAt (c.jumpAt), c.endedThere) << name << ": " << t.describe();

            // Each key starts only while it is silent: the notes of the new pass are
            // not doubled by the old one, nor cut by its note-offs.
            std::map<int, int> sounding;

            for (const auto& e : t.played)
            {
                if (e.isNoteOn())
                    EXPECT_EQ (sounding[e.message.getNoteNumber()]++, 0) << name << " at " << e.time << ": " << t.describe();
                else if (e.isNoteOff())
                    --sounding[e.message.getNoteNumber()];
            }

            const auto flow = checkNoteFlow (t.played);
            EXPECT_EQ (flow.strayNoteOffs, 0) << name << ": " << t.describe();
            EXPECT_EQ (flow.unendedNoteOns, 0) << name << ": " << t.describe();

            // The new position plays from its first note, which keeps its whole
            // length.
            if (c.to == 0.0)
            {
                const auto restart = std::find_if (t.played.begin(), t.played.end(), [&] (const TimedEvent& e) { return e.time >= restartAt && e.isNoteOn(); });
                const auto end = std::find_if (restart, t.played.end(), [] (const TimedEvent& e) { return e.isNoteOff() && e.message.getNoteNumber() == 72; });

                EXPECT_TRUE (restart != t.played.end() && restart->time == restartAt && restart->message.getNoteNumber() == 72
                             && end != t.played.end() && end->time - restart->time == quarter - 16)
                    << name << ": " << t.describe();
            }
        }
    }
}

// A jump back into the middle of the sequence's first step (a locate, or a host
// back after one stray position) takes that step at once, late: its note ends
// where it would have, had it been taken on time, and not over the next step's.
TEST (NoteEndingTest, AJumpBackIntoTheFirstStepEndsItsNoteWhereTheStepEnds)
{
    NotePlayer t;
    t.editModule<StepSequencerMidiModule> (0, [] (StepSequencerMidiModule& m)
    {
        const int degrees[] = { 0, 2, 4, 5, 7, 9, 11, 12 };
        for (int stage = 0; stage < 8; ++stage)
            m.data.stages[(size_t) stage].pitch = degrees[stage];
        m.data.setLength (8);
    });

    constexpr juce::int64 jumpAt = 84480;
    t.playUntil (jumpAt);
    t.playHead.ppq = 0.5;
    t.playUntil (jumpAt + 2 * quarter);
    t.stopHost();

    const auto first = std::find_if (t.played.begin(), t.played.end(), [] (const TimedEvent& e) { return e.time >= jumpAt && e.isNoteOn(); });
    ASSERT_TRUE (first != t.played.end()) << t.describe();
    EXPECT_EQ (first->time, jumpAt) << t.describe();
    EXPECT_EQ (first->message.getNoteNumber(), 72) << t.describe();

    const auto end = std::find_if (first, t.played.end(), [] (const TimedEvent& e) { return e.isNoteOff() && e.message.getNoteNumber() == 72; });
    ASSERT_TRUE (end != t.played.end()) << t.describe();
    EXPECT_EQ (end->time, jumpAt + quarter / 2 - 16) << t.describe();
}

// A chain emptied of its modules (an undo can leave it so) lets the keys through:
// when the host jumps back or forward while one is held, its note ends there, as
// a chain with modules ends what it sounds, and the key's later note-off comes
// out as nothing.
TEST (NoteEndingTest, AnEmptyChainEndsTheKeysItLetThroughWhenTheHostJumps)
{
    for (const auto to : { 0.0, 8.0 })
    {
        NotePlayer t;
        t.chain().clearSequencers();
        t.input = { { 1000, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, { 20000, juce::MidiMessage::noteOff (1, 60) } };
        t.playUntil (4096);
        ASSERT_EQ (t.chain().getNumModules(), 0);
        ASSERT_EQ (t.soundingAt (4096), Offs ({ { 60, 1 } })) << t.describe();

        t.playHead.ppq = to;
        t.playUntil (quarter);
        t.stopHost();

        EXPECT_EQ (t.noteOffsAt (4096), Offs ({ { 60, 1 } })) << to << ": " << t.describe();
        const auto flow = checkNoteFlow (t.played);
        EXPECT_EQ (flow.strayNoteOffs, 0) << to << ": " << t.describe();
        EXPECT_EQ (flow.unendedNoteOns, 0) << to << ": " << t.describe();
    }
}

// A Morph module transposing a held key is given another type while its note
// sounds. Its notes end in the block that replaces it, also when the new module
// drops note-offs of notes it never started (a Beat module masking notes, a
// Channel module) and when the module before it leaves the chain first; the key's
// own note-off, which the Morph module would have turned into its note's, does not
// come out as a note-off without a note (a Step module transposing passes it on).
TEST (NoteEndingTest, AModuleGivenAnotherTypeEndsItsNotesWhateverTakesItsPlace)
{
    using Chain = PitchSequencerManager;
    constexpr juce::int64 retypedAt = 12288;

    const struct
    {
        Chain::SequencerType type;
        bool behindAStep; // the Morph module follows the Step module, deleted after the type change is asked for
    } cases[] = {
        { Chain::beatType, false },
        { Chain::stepType, false },
        { Chain::channelType, false },
        { Chain::channelType, true },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String ((int) c.type) + (c.behindAStep ? " behind a Step" : "");
        NotePlayer t;

        if (c.behindAStep)
            t.chain().addSequencer (Chain::morphType, false);
        else
            t.chain().setSequencerType (0, Chain::morphType, false, true);

        t.playUntil (HostedProcessor::blockSamples);
        const auto morph = c.behindAStep ? 1 : 0;
        t.chain().withModule (morph, [] (MidiModule& m)
        {
            m.setModuleType (MidiModule::modify, true, true);
            m.progression.style = ModulatorProgressionStyle::none;
        });

        t.input = { { 2000, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) }, { 30000, juce::MidiMessage::noteOff (1, 69) } };
        t.playUntil (retypedAt);
        const auto sounding = t.soundingAt (retypedAt);
        ASSERT_FALSE (sounding.empty()) << name << ": " << t.describe();

        t.chain().setSequencerType (morph, c.type, false, true);

        if (c.behindAStep)
            t.chain().deleteSequencer (0);

        t.playUntil (2 * quarter);
        t.stopHost();

        EXPECT_EQ (t.noteOffsAt (retypedAt), sounding) << name << ": " << t.describe();
        const auto flow = checkNoteFlow (t.played);
        EXPECT_EQ (flow.strayNoteOffs, 0) << name << ": " << t.describe();
        EXPECT_EQ (flow.unendedNoteOns, 0) << name << ": " << t.describe();
    }
}

// A role read back from the history, as an undo or a redo gives it, ends the notes
// of the role left behind as the role setter does: a Step module whose redone role
// is "add" would otherwise never end the note it was generating.
TEST (NoteEndingTest, ARoleChangeReadBackFromTheHistoryEndsTheNotesOfTheRoleLeft)
{
    NotePlayer t;
    t.chain().getModule (0)->setModuleType (MidiModule::add, false, false);
    t.playUntil (2048);
    ASSERT_TRUE (t.processor.undo());
    t.playUntil (quarter + 2048);
    const auto sounding = t.soundingAt (t.now);
    ASSERT_EQ (sounding, (std::vector<std::pair<int, int>> { { 72, 1 } })) << t.describe();

    const auto redoneAt = t.now;
    ASSERT_TRUE (t.processor.redo());
    t.playUntil (2 * quarter);
    t.stopHost();

    EXPECT_EQ (t.noteOffsAt (redoneAt), sounding) << t.describe();
    const auto flow = checkNoteFlow (t.played);
    EXPECT_EQ (flow.strayNoteOffs, 0) << t.describe();
    EXPECT_EQ (flow.unendedNoteOns, 0) << t.describe();
}

// The demo preset "Random Chord Extensions": a Chord module and a Probability
// module behind it that leaves some of the chord's notes out. A key is held while
// the host stops (and, stopped, is moved), a second key is pressed, and both are
// let go: every note either key started ends, whatever the Probability module
// drew, and no note-off comes without its note. One round per seed of its draws.
TEST (NoteEndingTest, KeysHeldAcrossAStopEndEveryNoteTheyStarted)
{
    constexpr juce::int64 round = 8192;

    for (const auto moved : { false, true })
    {
        NotePlayer t;
        t.playHead.playing = false;

        for (juce::int64 seed = 0; seed < 40; ++seed)
        {
            for (const auto& preset : t.processor.presets.getStockPresets())
                if (preset.name == "Random Chord Extensions")
                    t.processor.loadPreset (preset.name, preset.chainXml, preset.siblingXml);

            for (int i = 0; i < t.chain().getNumModules(); ++i)
                t.chain().withModule (i, [seed] (MidiModule& m)
                {
                    if (auto* probability = dynamic_cast<ProbabilityMidiModule*> (&m))
                        probability->random.setSeed (seed);
                });

            const auto start = t.now;
            t.played.clear();
            t.input = { { start, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
                        { start + 2048, juce::MidiMessage::noteOn (1, 58, (juce::uint8) 100) },
                        { start + 3072, juce::MidiMessage::noteOff (1, 48) },
                        { start + 4096, juce::MidiMessage::noteOff (1, 58) } };
            t.playHead.playing = true;
            t.playUntil (start + 1024);
            t.playHead.playing = false;
            t.playUntil (start + 1536);

            if (moved)
                t.playHead.ppq += 4.0;

            t.playUntil (start + round);

            const auto name = juce::String (moved ? "stopped and moved" : "stopped") + ", seed " + juce::String (seed);
            const auto flow = checkNoteFlow (t.played);
            EXPECT_GT (flow.noteOns, 0) << name;
            EXPECT_EQ (flow.strayNoteOffs, 0) << name << ": " << t.describe();
            EXPECT_EQ (flow.unendedNoteOns, 0) << name << ": " << t.describe();
        }
    }
}

// A key pressed while the chain has no part in what the host plays: the host
// bypasses the plug-in, or the key was down before the plug-in was inserted (its
// first block brings the release alone). When the key is let go with the chain
// running again (the host stands still, so nothing ends it before), its note
// ends: the note-off reaches the host whatever the chain makes of the keys it
// plays.
TEST (NoteEndingTest, AKeyPressedWhileTheChainHadNoPartEndsWhenItIsLetGo)
{
    using Chain = PitchSequencerManager;

    const struct
    {
        const char* name;
        std::optional<Chain::SequencerType> chain; // none: no destination chosen
        bool pressedWhileBypassed;                 // else before the plug-in was there
    } cases[] = {
        { "bypassed, no destination", std::nullopt, true },
        { "bypassed, a Chord", Chain::chordType, true },
        { "bypassed, a Channel module", Chain::channelType, true },
        { "bypassed, the default Step", Chain::stepType, true },
        { "inserted, no destination", std::nullopt, false },
        { "inserted, a Chord", Chain::chordType, false },
        { "inserted, a Channel module", Chain::channelType, false },
        { "inserted, the default Step", Chain::stepType, false },
    };

    for (const auto& c : cases)
    {
        HostedProcessor h;

        if (c.chain.has_value())
        {
            h.processor.activateMidiOutput (false);
            h.processor.sequencerManager.setSequencerType (0, *c.chain, false, true);
        }

        std::vector<TimedEvent> played;
        juce::int64 now = 0;
        const auto play = [&] (const juce::MidiBuffer& in, bool bypassed)
        {
            auto midi = in;
            juce::AudioBuffer<float> audio (2, HostedProcessor::blockSamples);
            audio.clear();

            if (bypassed)
                h.processor.processBlockBypassed (audio, midi);
            else
                h.processor.processBlock (audio, midi);

            for (const auto metadata : midi)
                played.push_back ({ now + metadata.samplePosition, metadata.getMessage() });

            now += HostedProcessor::blockSamples;
        };

        juce::MidiBuffer press, release;
        press.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        release.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

        if (c.pressedWhileBypassed)
        {
            for (int i = 0; i < 4; ++i)
                play ({}, false);

            play (press, true);
            play ({}, true);
            play ({}, false);
        }

        const auto releasedAt = now + 200;
        play (release, false);

        for (int i = 0; i < 4; ++i)
            play ({}, false);

        const auto released = std::count_if (played.begin(), played.end(), [&] (const TimedEvent& e)
                                             { return e.time == releasedAt && e.isNoteOff() && e.message.getNoteNumber() == 60; });
        EXPECT_EQ (released, 1) << c.name;

        if (c.pressedWhileBypassed)
        {
            const auto flow = checkNoteFlow (played);
            EXPECT_EQ (flow.strayNoteOffs, 0) << c.name;
            EXPECT_EQ (flow.unendedNoteOns, 0) << c.name;
        }
    }
}

// A Step module transposing the keys (a step every quarter note, 24000 samples,
// each moving the held notes to the next stage) and a Chord adding a third and a
// fifth, with a triad held from 1000 to 61000: the host bypasses the plug-in for
// a while just before a step or between two, and the keys are let go while it is
// bypassed or after. Every note the plug-in sent ends, and none sounds once the
// keys are up.
TEST (NoteEndingTest, ABypassNearAStepLeavesNothingSoundingOnceTheKeysAreUp)
{
    const struct
    {
        juce::int64 bypassFrom, bypassUntil, release;
    } cases[] = {
        { 47616, 53248, 50000 }, // bypassed a block before the step at 48000, let go while bypassed
        { 47616, 48640, 61000 }, // back for the step's block, let go afterwards
        { 36000, 41000, 38000 }, // between two steps, let go while bypassed
        { 36000, 41000, 61000 },
        { 47616, 72704, 61000 }, // let go while bypassed, back after the next step
    };

    for (const auto& c : cases)
    {
        NotePlayer t;
        t.chain().getModule (0)->setModuleType (MidiModule::modify, false, false);

        for (int stage = 0; stage < 4; ++stage)
            dynamic_cast<StepSequencerMidiModule&> (*t.chain().getModule (0)).setSequenceValue (stage, 2 * stage, false);

        t.chain().addSequencer (PitchSequencerManager::chordType, false);
        auto& chord = dynamic_cast<ChordMidiModule&> (*t.chain().getModule (1));
        chord.setHarmony (0, 2);
        chord.setHarmony (1, 4);

        for (const auto note : { 67, 71, 74 })
        {
            t.input.push_back ({ 1000, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
            t.input.push_back ({ c.release, juce::MidiMessage::noteOff (1, note) });
        }

        while (t.now < 120000)
        {
            juce::MidiBuffer midi;

            for (const auto& e : t.input)
                if (e.time >= t.now && e.time < t.now + HostedProcessor::blockSamples)
                    midi.addEvent (e.message, (int) (e.time - t.now));

            juce::AudioBuffer<float> audio (2, HostedProcessor::blockSamples);
            audio.clear();

            if (t.now >= c.bypassFrom && t.now < c.bypassUntil)
                t.processor.processBlockBypassed (audio, midi);
            else
                t.processor.processBlock (audio, midi);

            for (const auto metadata : midi)
                t.played.push_back ({ t.now + metadata.samplePosition, metadata.getMessage() });

            t.playHead.advance (HostedProcessor::blockSamples, HostedProcessor::rate);
            t.now += HostedProcessor::blockSamples;
        }

        const auto name = juce::String (c.bypassFrom) + " to " + juce::String (c.bypassUntil) + ", let go at " + juce::String (c.release);
        const auto flow = checkNoteFlow (t.played);
        EXPECT_GT (flow.noteOns, 3) << name;
        EXPECT_EQ (flow.strayNoteOffs, 0) << name << ": " << t.describe();
        EXPECT_EQ (flow.unendedNoteOns, 0) << name << ": " << t.describe();
        EXPECT_TRUE (t.soundingAt (c.release + 24000).empty()) << name << ": " << t.describe();
    }
}

// A key held while the destination changes under it: from none (the host's MIDI
// passes) to MIDI output with a Chord, and from a Chord to the start page or to a
// sibling. Whatever sounded for the key ends once, at the change or when the key
// is let go, and no note-off comes without its note.
TEST (NoteEndingTest, AKeyHeldWhileTheDestinationChangesEndsOnce)
{
    const struct
    {
        const char* name;
        bool chordBefore;
        std::function<void (LumivaneAudioProcessor&)> change;
    } cases[] = {
        { "none to a Chord", false,
          [] (LumivaneAudioProcessor& p)
          {
              p.activateMidiOutput (false);
              p.sequencerManager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
          } },
        { "a Chord to the start page", true, [] (LumivaneAudioProcessor& p) { p.disconnectFromClient(); } },
        { "a Chord to a sibling", true, [] (LumivaneAudioProcessor& p) { p.connectedToClient (destinationSaltmere); } },
    };

    for (const auto& c : cases)
    {
        KeyPlayer h;

        if (c.chordBefore)
        {
            h.processor.activateMidiOutput (false);
            h.processor.sequencerManager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
        }

        h.play ({});
        h.play (h.press);
        h.play ({});
        c.change (h.processor);
        h.play ({});
        h.play (h.release);
        h.play ({});

        const auto flow = checkNoteFlow (h.played);
        EXPECT_GT (flow.noteOns, 0) << c.name;
        EXPECT_EQ (flow.strayNoteOffs, 0) << c.name;
        EXPECT_EQ (flow.unendedNoteOns, 0) << c.name;
    }
}

// Recording into a Step while a key held sounds through a Chord: the modules play
// no part while recording, so none would hear that key's note-off. The chord
// ends when recording starts; the key's release then ends nothing twice.
TEST (NoteEndingTest, NotesAKeyMadeThroughTheModulesEndWhenRecordingStarts)
{
    KeyPlayer h;
    h.processor.activateMidiOutput (false);
    h.playHead.playing = true;
    auto& chain = h.processor.sequencerManager;
    chain.setSequencerType (0, PitchSequencerManager::chordType, false, true);
    chain.addSequencer (PitchSequencerManager::stepType, false);

    h.play ({});
    h.play (h.press);
    h.play ({});
    chain.armRecording (1);
    h.play ({});
    h.play ({});
    ASSERT_TRUE (chain.getChainView().recording);
    h.play (h.release);
    h.play ({});

    const auto flow = checkNoteFlow (h.played);
    EXPECT_GT (flow.noteOns, 1);
    EXPECT_EQ (flow.strayNoteOffs, 0);
    EXPECT_EQ (flow.unendedNoteOns, 0);
}

// Notes held back when the host stops (or, stopped, moves): the factory preset
// "Rhythmic Quantizer", whose Beat module holds every incoming note for its next
// step, a key played between two steps; a Chord with a Timing module behind it
// that delays every note by 250 ms, a key held across the stop. What was held
// back belongs to what was played before: none of it comes out afterwards, when
// the host plays again or the key is let go, to sound with no note-off to follow.
TEST (NoteEndingTest, NotesHeldBackWhenTheHostStopsAreForgotten)
{
    using Chain = PitchSequencerManager;

    const struct
    {
        const char* name;
        std::function<void (NotePlayer&)> setUp;
        juce::int64 letGoAt;
    } cases[] = {
        { "Rhythmic Quantizer",
          [] (NotePlayer& t)
          {
              for (const auto& preset : t.processor.presets.getStockPresets())
                  if (preset.name == "Rhythmic Quantizer")
                      t.processor.loadPreset (preset.name, preset.chainXml, preset.siblingXml);
          },
          1600 },
        { "a Chord and a Timing module",
          [] (NotePlayer& t)
          {
              t.chain().setSequencerType (0, Chain::chordType, false, true);
              t.chain().addSequencer (Chain::timingType, false);
              t.playUntil (t.blockSamples);
              t.editModule<TimingMidiModule> (1, [] (TimingMidiModule& m)
              {
                  m.timingMode = TimingMidiModule::custom;
                  m.stepDelaysMs.fill (250);
              });
          },
          20000 },
    };

    for (const auto& c : cases)
    {
        for (const auto moved : { false, true })
        {
            const auto name = juce::String (c.name) + (moved ? ", stopped and moved: " : ", stopped: ");
            NotePlayer t;
            c.setUp (t);

            t.input = { { 1000, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) }, { c.letGoAt, juce::MidiMessage::noteOff (1, 64) } };
            t.playUntil (2048);
            t.playHead.playing = false;
            t.playUntil (4096);

            if (moved)
                t.playHead.ppq = 0.0;

            t.playUntil (6144);
            t.playHead.playing = true;
            t.playUntil (quarter * 2);
            t.stopHost();

            EXPECT_EQ (checkNoteFlow (t.played).noteOns, 0) << name << t.describe();
        }
    }
}

// Four Chords in a row make dozens of notes of each key, and the pressure of each
// key goes to all of them: forty pressure messages for each of four keys become
// more events in one block than the chain's list holds. The keys let go in that
// same block still end every note, however much of the pressure there was room for.
TEST (NoteEndingTest, AFloodOfPressureThroughStackedChordsLeavesTheKeysTheirNoteOffs)
{
    KeyPlayer h;
    h.processor.activateMidiOutput (false);
    auto& chain = h.processor.sequencerManager;
    chain.setSequencerType (0, PitchSequencerManager::chordType, false, true);

    for (int i = 0; i < 3; ++i)
        chain.addSequencer (PitchSequencerManager::chordType, false);

    const int keys[] { 36, 43, 48, 55 };
    juce::MidiBuffer press, pressAndRelease;

    for (const auto key : keys)
    {
        press.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 10);

        for (int i = 0; i < 40; ++i)
            pressAndRelease.addEvent (juce::MidiMessage::aftertouchChange (1, key, 3 * i), 10 * i);

        pressAndRelease.addEvent (juce::MidiMessage::noteOff (1, key), 400);
    }

    h.play (press);
    h.play (pressAndRelease);
    h.play ({});

    const auto flow = checkNoteFlow (h.played);
    EXPECT_GT (flow.noteOns, 100);
    EXPECT_EQ (flow.strayNoteOffs, 0);
    EXPECT_EQ (flow.unendedNoteOns, 0);
}

// A host may call with no samples (to hand over parameter changes, the bypass
// among them): what the block writes has no sample to stand on, and a host drops
// it. A Chord sounds a held key when the host bypasses the plug-in in such an
// empty block: its notes end in the first bypassed block with samples, and the
// key's release leaves nothing sounding.
TEST (NoteEndingTest, AnEmptyBlockThatBypassesLeavesTheEndOfTheNotesToTheNextBlock)
{
    KeyPlayer k;
    k.processor.activateMidiOutput (false);
    k.processor.sequencerManager.setSequencerType (0, PitchSequencerManager::chordType, false, true);
    k.play (k.press);
    k.play ({});
    const auto sounding = checkNoteFlow (k.played).unendedNoteOns;
    ASSERT_GT (sounding, 0);

    const auto bypassed = [&k] (const juce::MidiBuffer& in, int samples)
    {
        auto midi = in;
        juce::AudioBuffer<float> audio (2, samples);
        audio.clear();
        k.processor.processBlockBypassed (audio, midi);

        for (const auto metadata : midi)
            k.played.push_back ({ k.now + metadata.samplePosition, metadata.getMessage() });

        k.now += samples;
        return midi.getNumEvents();
    };

    EXPECT_EQ (bypassed ({}, 0), 0);
    EXPECT_EQ (bypassed ({}, HostedProcessor::blockSamples), sounding);
    bypassed (k.release, HostedProcessor::blockSamples);
    k.play ({});

    const auto flow = checkNoteFlow (k.played);
    EXPECT_EQ (flow.unendedNoteOns, 0);
    EXPECT_EQ (flow.strayNoteOffs, 0);
}
