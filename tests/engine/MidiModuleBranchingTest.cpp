#include "common/ThreadRandom.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using juce::MidiMessage;

constexpr int stepLength = 480; // 0.01 s at 48 kHz

MidiMessage on (int channel, int note, int velocity = 100) { return MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
MidiMessage off (int channel, int note) { return MidiMessage::noteOff (channel, note); }

// (time, status, note, velocity) of every event, for whole-run comparisons.
using Described = std::vector<std::tuple<juce::int64, int, int, int>>;

Described describe (const std::vector<TimedEvent>& events)
{
    Described result;
    for (const auto& e : events)
        result.emplace_back (e.time, e.message.getRawData()[0], e.message.getRawData()[1], e.message.getRawData()[2]);
    return result;
}

struct BranchingTest : EngineFixture, ::testing::Test
{
    BranchingTest()
    {
        info.octave = 4;
        ThreadRandom::get().setSeed (7);
    }

    // A Step module in the add role whose stages carry the given pitches, stepping
    // every 480 samples.
    std::unique_ptr<StepSequencerMidiModule> brancher (std::initializer_list<int> pitches)
    {
        auto module = std::make_unique<StepSequencerMidiModule> (info, MidiModule::StateCallback());
        int stage = 0;
        for (auto pitch : pitches)
            module->data.stages[(size_t) stage++].pitch = pitch;
        module->data.setLength ((int) pitches.size());
        module->setModuleType (MidiModule::add, false, true);
        module->progression.synced = false;
        module->progression.seconds = 0.01;
        return module;
    }

    static int activeChildren (const MidiModule& module)
    {
        int count = 0;
        for (auto* slot : module.childSequences)
            count += slot->active ? 1 : 0;
        return count;
    }
};
} // namespace

TEST_F (BranchingTest, AChildPlaysTheSequenceOnceOnTheTriggeringChannelFromTheTriggeringNote)
{
    setOutputChannel (3);
    auto module = brancher ({ 0, 2, 4 });

    const auto output = runModule (*module, 3000, 256, { { 100, on (5, 60, 90) }, { 2000, off (5, 60) } });

    // The first stage would repeat the triggering note, so the trigger is dropped
    // with its note-off; each note ends 16 samples before the next step.
    EXPECT_EQ (describe (output), (Described { { 100, 0x94, 60, 90 }, { 564, 0x84, 60, 0 },
                                               { 580, 0x94, 62, 90 }, { 1044, 0x84, 62, 0 },
                                               { 1060, 0x94, 64, 90 }, { 1524, 0x84, 64, 0 } }));
    EXPECT_EQ (activeChildren (*module), 0);
    EXPECT_EQ (module->newestChildIndex, 0);
}

TEST_F (BranchingTest, TheSettingsDecideWhetherTheTriggeringNotePasses)
{
    const struct
    {
        bool keep, transposed;
        double probability;
        int firstPitch, trigger;
        bool triggerPasses, childStarts;
    } cases[] {
        { true, true, 1.0, 0, 60, false, true },
        { true, true, 1.0, 2, 60, true, true },
        { true, false, 1.0, 0, 72, false, true }, // the first stage sounds 72 itself
        { true, false, 1.0, 0, 60, true, true },
        { false, true, 1.0, 2, 60, false, true },
        { true, true, 0.0, 0, 60, true, false },
        { false, true, 0.0, 0, 60, false, false },
    };

    for (const auto& c : cases)
    {
        auto module = brancher ({ c.firstPitch, 0 });
        module->addingMode.keepOriginalNote = c.keep;
        module->addingMode.transposed = c.transposed;
        module->addingMode.probability = c.probability;

        const auto output = runModule (*module, 200, 200, { { 10, on (1, c.trigger) }, { 20, off (1, c.trigger) } });

        // The child's first note ends after the run, so every note-off is the trigger's.
        int noteOns = 0, noteOffs = 0;
        for (const auto& e : output)
            (e.isNoteOn() ? noteOns : noteOffs) += 1;

        SCOPED_TRACE (testing::Message() << "keep " << c.keep << " transposed " << c.transposed << " probability " << c.probability
                                         << " first pitch " << c.firstPitch << " trigger " << c.trigger);
        EXPECT_EQ (noteOns, (c.triggerPasses ? 1 : 0) + (c.childStarts ? 1 : 0));
        EXPECT_EQ (noteOffs, c.triggerPasses ? 1 : 0);
        EXPECT_EQ (activeChildren (*module), c.childStarts ? 1 : 0);
    }
}

TEST_F (BranchingTest, GatedReleaseAndTransportStopEndTheChildren)
{
    for (const auto gated : { true, false })
    {
        auto module = brancher ({ 2, 2, 2, 2 });
        module->addingMode.gated = gated;
        module->addingMode.keepOriginalNote = false;

        auto output = runModule (*module, 700, 700, { { 100, on (1, 60) } });
        MidiEventBuffer buffer;

        if (gated)
        {
            // The release stops the child, which ends its note in the slice after it.
            buffer.addEvent (off (1, 60), 50);
            module->process (buffer, 100, 700, 0, false);
        }
        else
        {
            // The parent and its children carry out the stop in the same sub-block,
            // whose incoming notes still go through the branching.
            module->stop();
            buffer.addEvent (off (1, 60), 50);
            module->process (buffer, 100, 700, 0, false);
            EXPECT_EQ (module->playState, MidiModule::halted);
        }

        SCOPED_TRACE (gated ? "gated release" : "transport stop");
        ASSERT_EQ (buffer.getNumEvents(), 1);
        EXPECT_EQ (buffer[0].samplePosition, gated ? 50 : 0);
        EXPECT_TRUE (buffer[0].getMessage().isNoteOff());
        EXPECT_EQ (buffer[0].getMessage().getNoteNumber(), 62);
        EXPECT_EQ (activeChildren (*module), 0);
    }
}

TEST_F (BranchingTest, ChildrenBeyondTenUsePreparedSlotsUpToTheCapAndAllocateNothing)
{
    auto module = brancher ({ 0, 0, 0, 0 });
    std::vector<MidiModule*> firstModules;
    for (auto* slot : module->childSequences)
        firstModules.push_back (slot->module.get());

    // One more trigger than the cap, 10 samples apart: each starts a child that
    // sounds the trigger's pitch at once, while the earlier children keep playing.
    MidiEventBuffer buffer (1024);
    for (int i = 0; i <= MidiModule::maxChildSequences; ++i)
        buffer.addEvent (on (1, 40 + i), 10 * i);

    {
        AllocationCounter allocations;
        module->process (buffer, 400, 0, 0, false);
        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (module->childSequences.size(), MidiModule::maxChildSequences);
    EXPECT_EQ (activeChildren (*module), MidiModule::maxChildSequences);
    EXPECT_EQ (module->newestChildIndex, MidiModule::maxChildSequences - 1);

    std::map<int, int> noteOnTimes;
    for (const auto& e : buffer)
        if (e.getMessage().isNoteOn())
            noteOnTimes[e.getMessage().getNoteNumber()] = e.samplePosition;

    // The last trigger found every child playing: it passes on as a note of its own.
    ASSERT_EQ ((int) noteOnTimes.size(), MidiModule::maxChildSequences + 1);
    for (const auto& [note, time] : noteOnTimes)
        EXPECT_EQ (time, 10 * (note - 40));

    // Once they retire, a new trigger reuses the first slot and its module.
    runModule (*module, 4 * stepLength, 256, {}, 400);
    EXPECT_EQ (activeChildren (*module), 0);

    MidiEventBuffer next;
    next.addEvent (on (2, 70), 0);
    {
        AllocationCounter allocations;
        module->process (next, 64, 400 + 4 * stepLength, 0, false);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (module->newestChildIndex, 0);
    EXPECT_EQ (module->childSequences[0]->module.get(), firstModules[0]);
    EXPECT_EQ (module->childSequences[0]->channel, 2);
}

TEST_F (BranchingTest, TheSlotsShareOneSetOfBlockListsApartFromTheirParent)
{
    // The children play one after another under their parent's lock: one set of
    // the lists that live through a block serves them all, prepared spares too.
    auto module = brancher ({ 0, 0, 0, 0 });
    MidiEventBuffer buffer (1024);
    for (int i = 0; i < MidiModule::numInitialChildSequences + 3; ++i)
        buffer.addEvent (on (1, 40 + i), 10 * i);
    module->process (buffer, 400, 0, 0, false);

    ASSERT_EQ (module->childSequences.size(), MidiModule::numInitialChildSequences + 3);
    const auto shared = module->childSequences.getFirst()->module->processLists;
    EXPECT_NE (shared, module->processLists);

    for (auto* slot : module->childSequences)
    {
        EXPECT_EQ (slot->module->processLists, shared);
        EXPECT_EQ (&slot->module->outputBuffer, &shared->output);
        EXPECT_EQ (&slot->module->changeEvents, &shared->changeEvents);
        EXPECT_EQ (&slot->module->upcomingStepOffsets, &shared->stepOffsets);
    }

    // A module built outside a slot has lists of its own.
    StepSequencerMidiModule other (info, {});
    EXPECT_NE (other.processLists, shared);
    EXPECT_NE (other.processLists, module->processLists);
}

TEST_F (BranchingTest, OnlyTypesThatBranchBuildSlotsInTheAddRole)
{
    // Chord and Limiter play the add role in their own process(): slots built for
    // them would never play.
    const std::pair<std::function<std::unique_ptr<MidiModule>()>, int> cases[] {
        { [this] { return std::make_unique<StepSequencerMidiModule> (info, MidiModule::StateCallback()); }, MidiModule::numInitialChildSequences },
        { [this] { return std::make_unique<TuringMachineMidiModule> (info, MidiModule::StateCallback()); }, MidiModule::numInitialChildSequences },
        { [this] { return std::make_unique<ChordMidiModule> (info, MidiModule::StateCallback()); }, 0 },
        { [this] { return std::make_unique<LimiterMidiModule> (info, MidiModule::StateCallback()); }, 0 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        const auto& [make, slots] = cases[i];

        // Entering the role through the setter, and through a stored state.
        auto set = make();
        set->setModuleType (MidiModule::add, false, true);
        EXPECT_EQ (set->childSequences.size(), slots);
        set->updateXmlState();

        auto read = make();
        read->setModuleType (read->getAcceptedModuleTypes().getFirst(), false, true);
        read->loadState (set->getState());
        EXPECT_EQ (read->moduleType, MidiModule::add);
        EXPECT_EQ (read->childSequences.size(), slots);

        // A note in the role plays as the type plays it, with or without slots.
        MidiEventBuffer buffer (1024);
        buffer.addEvent (on (1, 60), 0);
        set->playState = MidiModule::playing;
        set->process (buffer, 256, 0, 0, false);
        EXPECT_EQ (activeChildren (*set), slots > 0 ? 1 : 0);
    }
}

TEST_F (BranchingTest, LeavingTheAddRoleEndsTheChildrenNotesAndStoredRolesBuildTheSlots)
{
    auto module = brancher ({ 0, 0 });
    runModule (*module, 100, 100, { { 10, on (1, 60) } });
    ASSERT_EQ (activeChildren (*module), 1);

    module->setModuleType (MidiModule::generate, false, true);
    EXPECT_TRUE (module->childSequences.isEmpty());

    MidiEventBuffer buffer;
    module->process (buffer, 64, 100, 0, false);
    ASSERT_EQ (buffer.getNumEvents(), 1);
    EXPECT_TRUE (buffer[0].getMessage().isNoteOff());
    EXPECT_EQ (buffer[0].getMessage().getNoteNumber(), 60);

    // A stored state in the add role, read into a module in another role.
    StepSequencerMidiModule stored (info, {});
    stored.setModuleType (MidiModule::add, false, true);
    stored.updateXmlState();
    module->loadState (stored.getState());
    EXPECT_EQ (module->moduleType, MidiModule::add);
    EXPECT_EQ (module->childSequences.size(), MidiModule::numInitialChildSequences);

    MidiEventBuffer trigger;
    trigger.addEvent (on (1, 60), 0);
    module->process (trigger, 64, 200, 0, false);
    EXPECT_EQ (activeChildren (*module), 1);
}

TEST_F (BranchingTest, RandomTriggersBalanceTheirNotesWithoutAllocating)
{
    for (int run = 0; run < 8; ++run)
    {
        auto& random = ThreadRandom::get();
        random.setSeed (run);
        random.nextInt(); // the first draws after a small seed are small too

        auto module = brancher ({ 0, 3, -2, 5, 7 });
        module->addingMode.gated = run % 2 == 0;
        module->addingMode.keepOriginalNote = run % 4 < 2;
        module->addingMode.probability = 0.5 + 0.5 * random.nextDouble();

        std::vector<TimedEvent> input;
        std::map<std::pair<int, int>, juce::int64> keyFreeAt;
        for (juce::int64 time = 0; time < 100000; time += random.nextInt (200))
        {
            const auto key = std::pair { 1 + random.nextInt (2), 50 + random.nextInt (12) };
            if (keyFreeAt[key] > time)
                continue;
            const auto up = time + 1 + random.nextInt (3000);
            input.push_back ({ time, on (key.first, key.second) });
            input.push_back ({ up, off (key.first, key.second) });
            keyFreeAt[key] = up + 1;
        }
        std::stable_sort (input.begin(), input.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });

        std::map<std::pair<int, int>, int> sounding;
        std::size_t allocations = 0;
        MidiEventBuffer buffer;
        auto next = input.begin();

        for (juce::int64 blockStart = 0; blockStart < 120000;)
        {
            const auto length = 1 + random.nextInt (600);
            buffer.clear();
            for (; next != input.end() && next->time < blockStart + length; ++next)
                buffer.addEvent (next->message, (int) (next->time - blockStart));

            if (random.nextInt (400) == 0)
                module->stop();

            {
                AllocationCounter counter;
                module->process (buffer, length, (juce::uint64) blockStart, 0, false);
                allocations += counter.count();
            }

            for (const auto& e : buffer)
            {
                auto& count = sounding[{ e.getMessage().getChannel(), e.getMessage().getNoteNumber() }];
                if (e.getMessage().isNoteOn())
                    ++count;
                else
                    ASSERT_GT (count--, 0) << "run " << run << ": note-off without a sounding note at " << blockStart + e.samplePosition;
            }

            blockStart += length;
        }

        // Every child has finished its sequence and every key came up.
        for (const auto& [key, count] : sounding)
            EXPECT_EQ (count, 0) << "run " << run << ": channel " << key.first << " note " << key.second << " left sounding";

        EXPECT_EQ (activeChildren (*module), 0);
        EXPECT_EQ (allocations, 0u) << "run " << run;
    }
}
