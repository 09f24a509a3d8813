/*
 * Drives a RhythmMidiModule through its setters, host parameters and stored records, and checks
 * the on/off pattern, the counts and the flags it ends up with. The fixture fixes the random seed
 * and holds a log of the names the module declares. Some edits declare during the call and are
 * compared right away; debounced ones arrive once the message loop has run, so those tests wait
 * for a number of names first. Several tests write controller fields directly to reach a starting
 * state that the setters would not produce.
 */
#include "common/ThreadRandom.h"
#include "engine/DataRecord.h"
#include "engine/RhythmMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace
{
struct RhythmModuleTest : EngineFixture, ::testing::Test
{
    // With a fixed seed the random choices repeat from run to run; the test that counts flips
    // replaces it with seeds of its own.
    RhythmModuleTest() { ThreadRandom::get().setSeed (3); }

    // Stages past the loop's length are left out of the text, so checks on those have to read
    // controller.stages directly.
    static std::string pattern (const RhythmMidiModule& module)
    {
        std::string text;
        for (int s = 0; s < module.controller.length; ++s)
            text += module.controller.stages[(size_t) s].noteOn ? 'x' : '.';
        return text;
    }

    // Keeps the order of the destination list, which is not the numeric order of the ids.
    static std::vector<int> ids (const juce::Array<MidiModule::ParameterDestination>& destinations)
    {
        std::vector<int> result;
        for (const auto& d : destinations)
            result.push_back (d.id);
        return result;
    }

    // Runs the message loop until the log holds this many declarations.
    void awaitDeclarations (size_t count)
    {
        // The log keeps growing during a test, so a second wait has to pass the running total: 1,
        // then 2, and so on.
        pumpMessagesUntil ([this, count] { return log.names.size() >= count; });
    }

    DeclarationLog log;
};

// A blob of the given size: the default rhythm, with the given bytes from offset 792.
juce::MemoryBlock blob (size_t size, const RhythmMidiModule::Controller& rhythm, std::initializer_list<std::pair<size_t, int>> ints = {})
{
    // The block starts at full record size even when a shorter one is wanted, because the writes
    // below need the room. The bytes not written stay zero, which is why a 797-byte blob carries a
    // morphing flag of 0.
    juce::MemoryBlock block (juce::jmax (size, (size_t) 838), true);
    rhythm.writeTo (block);
    for (const auto& [offset, value] : ints)
        DataRecord::writeInt (block, offset, value);
    // Cutting comes last, so a short blob is an exact prefix of a full record: with a size of 792
    // the rhythm is whole and the int written at 792 is gone.
    block.setSize (size);
    return block;
}
} // namespace

// Three hits over eight steps are spread with the longer gaps first, 3 + 3 + 2, which gives
// x..x..x. as the default pattern.
TEST_F (RhythmModuleTest, NewModuleHasTheDefaultRhythmAndItsFullRecord)
{
    RhythmMidiModule module (info, log.callback());

    EXPECT_EQ (pattern (module), "x..x..x.");
    EXPECT_EQ (module.getRhythmMode(), RhythmMidiModule::euclideanRhythm);
    EXPECT_EQ (module.rearrangeMode, RhythmMidiModule::maskNotes);
    EXPECT_FALSE (module.followPitch);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    EXPECT_EQ (module.getAcceptedModuleTypes(), (juce::Array<MidiModule::MidiModuleType> { MidiModule::generate, MidiModule::modify }));

    const auto data = module.serializeData();
    ASSERT_EQ (data.getSize(), 838u);
    // The record is packed without padding: the rearrange mode takes 792 to 795 and the morphing
    // flag the single byte 796, so the next ints start at the odd offsets 797 and 801.
    EXPECT_EQ (DataRecord::readInt (data, 792), 1);
    EXPECT_EQ (DataRecord::readInt (data, 797), 1);
    EXPECT_EQ (DataRecord::readInt (data, 801), 1);
    // The state text embeds the same bytes as Base64, so a change to the record layout also
    // changes what getState() writes.
    EXPECT_TRUE (module.getState().contains (data.toBase64Encoding()));

    // Every field survives its own record.
    module.rearrangeMode = 3;
    module.morphing = true;
    module.changesPerLoop = 4;
    module.changeFrequency = 6;
    // Stage 30 lies far outside the eight-step loop: locks are stored for the whole stage array,
    // not just for the stages in use.
    module.lockedStages[30] = true;
    module.followPitch = true;
    module.controller.stages[7].gateLength = 0.5;
    RhythmMidiModule copy (info, {});
    copy.deserializeAndUpdateSettings (module.serializeData());
    // Comparing whole records checks the edited values together; each was moved off its default,
    // so one that failed to load would leave different bytes.
    EXPECT_TRUE (copy.serializeData() == module.serializeData());
}

// The mode is worked out from the Euclidean and morphing flags. Leaving Euclidean mode keeps the
// stages as they are, while returning to it overwrites them from the stored length, hits and
// rotation.
TEST_F (RhythmModuleTest, RhythmModeFollowsTheFlagsAndRewritesEuclideanStages)
{
    RhythmMidiModule module (info, log.callback());
    module.setRhythmMode (RhythmMidiModule::customRhythm);
    // With the Euclidean flag off, this stores the three numbers and leaves the stages alone; they
    // take effect at the switch back below.
    module.controller.setEuclideanRhythm (8, 5, 2);
    EXPECT_EQ (pattern (module), "x..x..x.");
    EXPECT_EQ (module.getRhythmMode(), RhythmMidiModule::customRhythm);

    module.setRhythmMode (RhythmMidiModule::morphingRhythm);
    EXPECT_EQ (module.getRhythmMode(), RhythmMidiModule::morphingRhythm);

    module.setRhythmMode (RhythmMidiModule::euclideanRhythm);
    // Five hits over eight steps have the gaps 2, 2, 2, 1, 1, so x.x.x.xx; a rotation of 2 moves
    // each hit two steps later and wraps the last two round to the start, giving xxx.x.x.
    EXPECT_EQ (pattern (module), "xxx.x.x.");
    EXPECT_FALSE (module.morphing);
    // Each of the three mode changes declares under the same name, whichever mode was chosen, and
    // does so without the message loop running.
    EXPECT_EQ (log.names, (std::vector<juce::String> (3, "Beat Euclidean mode")));
}

TEST_F (RhythmModuleTest, HostParametersDriveTheRhythm)
{
    RhythmMidiModule module (info, {});
    // Eight general destinations come before the 32 steps. Step s has the id 3 + s, so the steps
    // take 3 to 34 and the rhythm's own values begin at 35; index 8 therefore holds id 3.
    EXPECT_EQ (ids (module.getParameterDestinations (true)).size(), 8u + 32u);
    EXPECT_EQ (ids (module.getParameterDestinations (true))[0], 0);
    EXPECT_EQ (ids (module.getParameterDestinations (true))[8], 3);
    module.progression.style = ModulatorProgressionStyle::everyNote;
    EXPECT_EQ (ids (module.getParameterDestinations (false)).front(), 35);

    // The host's 0..1 value is scaled to the range of its target. Length is 1 + 31 * value, so
    // 7/31 gives 8; hits run from 1 to the length and rotation from 0 to the length less one. A
    // shorter length pulls hits down with it, as in 3 to 1, and wraps the current stage, as in 12
    // to 4 for a loop of 8.
    const struct
    {
        int id;
        float value;
        int currentStage;
        int expectedLength, expectedHits, expectedRotation, expectedStage;
    } cases[] {
        { 35, 0.5f, 0, 16, 3, 0, 0 },  // round (16.5) to even
        { 35, 0.0f, 0, 1, 1, 0, 0 },
        { 35, 7.0f / 31.0f, 12, 8, 3, 0, 4 },
        { 36, 0.0f, 0, 8, 1, 0, 0 },
        { 36, 1.0f, 0, 8, 8, 0, 0 },
        { 37, 1.0f, 0, 8, 3, 7, 0 },
    };

    for (const auto& c : cases)
    {
        // A new module for each row keeps the starting point at 8 steps, 3 hits and rotation 0, on
        // which the expected values depend.
        RhythmMidiModule fresh (info, {});
        fresh.controller.currentStage = c.currentStage;
        fresh.applyParameterChange (c.id, c.value, MidiModule::midiOutput);
        SCOPED_TRACE (testing::Message() << "id " << c.id << " value " << c.value);
        EXPECT_EQ (fresh.controller.length, c.expectedLength);
        EXPECT_EQ (fresh.controller.hits, c.expectedHits);
        EXPECT_EQ (fresh.controller.rotation, c.expectedRotation);
        EXPECT_EQ (fresh.controller.currentStage, c.expectedStage);
        EXPECT_TRUE (fresh.refreshRequested);
    }

    module.applyParameterChange (38, 0.5f, MidiModule::midiOutput);
    module.applyParameterChange (39, 1.0f, MidiModule::midiOutput);
    // Half of the host's range gives 4 changes, where a linear 0..32 would give 16: the parameter
    // covers a smaller range than setChangesPerLoop() accepts.
    EXPECT_EQ (module.changesPerLoop, 4);
    EXPECT_EQ (module.changeFrequency, 8);

    // A step beyond the loop changes nothing but still asks for a refresh; one
    // inside it leaves the Euclidean pattern.
    module.applyParameterChange (3 + 8, 1.0f, MidiModule::midiOutput);
    EXPECT_EQ (pattern (module), "x..x..x.");
    EXPECT_TRUE (module.controller.euclidean);
    // The exchange reads the flag and clears it in one go, so the request just checked does not
    // linger.
    EXPECT_TRUE (module.refreshRequested.exchange (false));
    // A value of exactly 0.5 already turns a step on.
    module.applyParameterChange (3 + 1, 0.5f, MidiModule::midiOutput);
    EXPECT_EQ (pattern (module), "xx.x..x.");
    EXPECT_FALSE (module.controller.euclidean);

    // 40 is the first id past the last parameter and -1 lies below the first. The flag is cleared
    // inside the loop so that each id is judged alone.
    for (const auto ignored : { 40, -1 })
    {
        module.refreshRequested = false;
        module.applyParameterChange (ignored, 1.0f, MidiModule::midiOutput);
        EXPECT_FALSE (module.refreshRequested);
    }
}

TEST_F (RhythmModuleTest, StoredBlobsLoadAsFarAsTheyGoWithCountsKeptInRange)
{
    RhythmMidiModule::Controller stored;
    stored.setEuclideanRhythm (12, 5, 0);
    // Stage 40 is outside both the stored loop of 12 and the module's loop of 8, so it shows where
    // the stage is taken over and how it is limited.
    stored.currentStage = 40;

    // Loading goes field by field and stops where the bytes run out: the rhythm needs 792 bytes,
    // the mode 796 and the morphing flag 797. A mode outside 1..3 is ignored rather than clamped,
    // so both 0 and 4 leave the 2 set beforehand.
    const struct
    {
        size_t size;
        int mode;
        int expectedMode;
        bool expectedMorphing;
    } cases[] {
        { 791, 3, 2, true },  // too short: nothing at all
        { 792, 3, 2, true },
        { 796, 3, 3, true },
        { 796, 0, 2, true },
        { 796, 4, 2, true },
        { 797, 1, 1, false }, // the mode and the morphing flag (0)
    };

    for (const auto& c : cases)
    {
        RhythmMidiModule module (info, {});
        // These three values differ from the module's defaults, so a field the blob does not reach
        // can be told from one that was reset. The lock has to survive in each row, since the
        // longest blob here ends right after the morphing flag.
        module.rearrangeMode = 2;
        module.morphing = true;
        module.lockedStages[0] = true;
        module.deserializeAndUpdateSettings (blob (c.size, stored, { { 792, c.mode } }));

        SCOPED_TRACE (testing::Message() << c.size << " bytes, mode " << c.mode);
        EXPECT_EQ (pattern (module), c.size < 792 ? "x..x..x." : "x..x..x.x.x.");
        EXPECT_EQ (module.rearrangeMode, c.expectedMode);
        EXPECT_EQ (module.morphing, c.expectedMorphing);
        EXPECT_TRUE (module.lockedStages[0]);
        // Settings leave the running stage alone, although the stored rhythm holds 40.
        EXPECT_EQ (module.controller.currentStage, 0);
    }

    // Only a bare record carries the running stage, kept inside the loop.
    RhythmMidiModule module (info, {});
    module.deserializeAndUpdateState (module.serializeData());
    EXPECT_EQ (module.controller.currentStage, 0);
    module.deserializeAndUpdateState (blob (792, stored));
    // The state call clamps the stage to the module's own loop of 8, so 40 becomes 7; the stored
    // length of 12 is not taken over, or the limit would have been 11.
    EXPECT_EQ (module.controller.currentStage, 7);

    // Lengths and hits from a blob never reach beyond the stage array.
    for (const auto& [length, hits, expectedLength, expectedHits] :
         { std::tuple { 40, 50, 32, 32 }, { 0, 3, 1, 1 }, { -5, -5, 1, 1 }, { 2147483647, 2, 32, 2 } })
    {
        // The fields are set directly because out-of-range counts have to reach the record as they
        // are. On loading, length is kept to 1..32 first and hits then to 1..length: a length of 0
        // with 3 hits becomes 1 and 1.
        RhythmMidiModule::Controller broken;
        broken.length = length;
        broken.hits = hits;
        module.deserializeAndUpdateSettings (blob (838, broken, { { 792, 1 } }));
        EXPECT_EQ (module.controller.length, expectedLength);
        EXPECT_EQ (module.controller.hits, expectedHits);

        // Spreading the hits again and advancing past the end shows that the loaded counts can be
        // worked with; 40 steps are more than the longest loop of 32, so each row wraps at least
        // once.
        module.applyParameterChange (36, 0.5f, MidiModule::midiOutput);
        module.setRhythmMode (RhythmMidiModule::euclideanRhythm);
        for (int step = 0; step < 40; ++step)
            module.advance (0);
        EXPECT_LT (module.controller.currentStage, module.controller.length);
    }
}

// The number of flips is the smaller of the changes asked for and the unlocked stages inside the
// loop. With 5 changes and stages 0, 2, 4 and 6 locked, the four others flip once each.
TEST_F (RhythmModuleTest, MorphingFlipsExactlyTheUnlockedStagesItMayAndNeverALockedOne)
{
    const struct
    {
        int changes;
        std::vector<int> locked;
        int expectedFlips;
    } cases[] {
        { 3, {}, 3 },
        { 3, { 0, 1, 2, 3, 4 }, 3 },
        { 5, { 0, 2, 4, 6 }, 4 }, // more changes than unlocked stages: each flips once
        { 2, { 0, 1, 2, 3, 4, 5, 6, 7 }, 0 },
        { 0, {}, 0 },
    };

    for (const auto& c : cases)
    {
        // Which stages flip is random, so the rules are checked over 20 seeds instead of one lucky
        // draw.
        for (int seed = 0; seed < 20; ++seed)
        {
            ThreadRandom::get().setSeed (seed);
            RhythmMidiModule module (info, {});
            module.changesPerLoop = c.changes;
            // A lock past the loop must not lower the number of stages that may flip.
            module.lockedStages[20] = true; // beyond the loop
            for (auto stage : c.locked)
                module.lockedStages[(size_t) stage] = true;

            // A copy is needed here, since recalculateStages() changes the stages in place.
            const auto before = module.controller.stages;
            module.recalculateStages();

            int flips = 0;
            // The loop runs over the whole array, not just the eight steps in use, to catch a flip
            // past the end. A stage chosen twice would flip back and make the count too small.
            for (int s = 0; s < RhythmMidiModule::numStages; ++s)
            {
                const auto flipped = before[(size_t) s].noteOn != module.controller.stages[(size_t) s].noteOn;
                flips += flipped ? 1 : 0;
                EXPECT_FALSE (flipped && (module.lockedStages[(size_t) s] || s >= 8)) << "stage " << s;
            }

            EXPECT_EQ (flips, c.expectedFlips) << "changes " << c.changes << " seed " << seed;
            // The Euclidean flag falls when a stage has really changed; with no changes, or with
            // all stages locked, the rhythm still counts as Euclidean.
            EXPECT_EQ (module.controller.euclidean, flips == 0);
        }
    }
}

TEST_F (RhythmModuleTest, MorphingChangesAfterTheGivenNumberOfLoopsCountingResets)
{
    RhythmMidiModule module (info, {});
    module.setRhythmMode (RhythmMidiModule::morphingRhythm);
    module.changeFrequency = 2;
    module.changesPerLoop = 1;
    // With two steps per loop, two calls of advance (0) make one loop end, which keeps the count
    // below easy to follow.
    module.controller.length = 2;

    // Comparing two stages is enough, because flips stay inside the loop. One change per loop
    // means a flip cannot be undone within the same action, whichever stage is drawn.
    const auto changedBy = [&module] (auto action)
    {
        const auto before = module.controller.stages;
        action();
        return before[0].noteOn != module.controller.stages[0].noteOn || before[1].noteOn != module.controller.stages[1].noteOn;
    };

    // Lanes other than 0 never move the rhythm.
    EXPECT_FALSE (changedBy ([&] { for (int lane = 1; lane < 7; ++lane) module.advance (lane); }));
    EXPECT_EQ (module.controller.currentStage, 0);

    EXPECT_FALSE (changedBy ([&] { module.advance (0); }));
    EXPECT_FALSE (changedBy ([&] { module.advance (0); })); // first loop end
    EXPECT_TRUE (changedBy ([&] { module.resetSequence(); })); // second: a reset counts
    // The count starts again after a change: this loop end is the first of the next pair and the
    // one below is the second.
    EXPECT_FALSE (changedBy ([&] { module.advance (0); module.advance (0); }));
    EXPECT_TRUE (changedBy ([&] { module.advance (0); module.advance (0); }));
}

// Mode 1 masks notes, and 2 and 3 are the modes that hold them. Leaving the hold modes has to
// clear the lists and still end what is sounding.
TEST_F (RhythmModuleTest, RoleOptionsDeclareAtOnceAndKeepTheirRules)
{
    RhythmMidiModule module (info, log.callback());
    module.setModuleType (MidiModule::modify, false, true);
    module.generateMode.resetOnMidi = true;
    module.setRearrangeMode (2);

    ActiveNote held;
    held.noteOut = 60;
    held.channelOut = 1;
    module.addHeldNote (held);
    // The same note is placed in both lists, yet a single note-off is expected: it comes from the
    // generated note, the one that sounds.
    module.generatedNotes.add (held);

    // Between the two hold modes the lists stay; to masking they empty and the
    // sounding notes end at the next sub-block.
    module.setRearrangeMode (3);
    EXPECT_TRUE (module.heldNotes[0].has_value());
    module.setRearrangeMode (1);
    EXPECT_FALSE (module.heldNotes[0].has_value());
    EXPECT_TRUE (module.generatedNotes.isEmpty());
    EXPECT_EQ (module.pendingNoteOffs.size(), 1);
    // Mode 0 is refused: the mode stays 1 and the log below gets no fourth entry for it.
    module.setRearrangeMode (0);
    EXPECT_EQ (module.rearrangeMode, 1);

    // Following pitch excludes keeping the original notes and resetting on MIDI, so switching it
    // on clears both options.
    module.setFollowPitch (true);
    EXPECT_FALSE (module.generateMode.keepOriginalNotes);
    EXPECT_FALSE (module.generateMode.resetOnMidi);

    EXPECT_EQ (log.names, (std::vector<juce::String> { "Beat rearrange mode", "Beat rearrange mode", "Beat rearrange mode",
                                                       "Beat follow pitch mode" }));
}

TEST_F (RhythmModuleTest, HeldNotesIgnoreRepeatsAndDropBeyondTheirSlots)
{
    RhythmMidiModule module (info, {});
    ActiveNote note;
    note.channelOut = 2;

    for (int n = 0; n < 30; ++n)
    {
        note.noteOut = 40 + n % 26; // 26 different notes and four repeats
        module.addHeldNote (note);
        module.addReleasedNote (note);
    }

    // Slots fill in order of arrival, so slot 5 holds note 45 in both lists. The slot is read
    // without a check for empty, so the loop relies on numNoteSlots being no more than the 26
    // different notes offered.
    for (int slot = 0; slot < RhythmMidiModule::numNoteSlots; ++slot)
    {
        EXPECT_EQ (module.heldNotes[(size_t) slot]->noteOut, 40 + slot);
        EXPECT_EQ (module.releasedNotes[(size_t) slot]->noteOut, 40 + slot);
    }
}

// Stages are counted from 0 in the calls and from 1 in the declared names, so toggleStage (1)
// declares "Beat step 2 on".
TEST_F (RhythmModuleTest, StageClicksAndLocksDeclareAtOnceAndStayInsideTheLoop)
{
    RhythmMidiModule module (info, log.callback());
    ASSERT_EQ (pattern (module), "x..x..x.");

    module.toggleStage (1);
    EXPECT_EQ (pattern (module), "xx.x..x.");
    EXPECT_EQ (module.getRhythmMode(), RhythmMidiModule::customRhythm);
    module.toggleStage (0);
    module.toggleStageLock (4);
    module.toggleStageLock (4);

    // Stages outside the loop, and outside the record, are left alone.
    for (const auto stage : { -1, 8, 31, 32, 1000 })
    {
        module.toggleStage (stage);
        module.toggleStageLock (stage);
    }

    EXPECT_EQ (pattern (module), ".x.x..x.");
    EXPECT_FALSE (module.lockedStages[4]);
    EXPECT_FALSE (module.controller.stages[8].noteOn);
    EXPECT_FALSE (module.lockedStages[8]);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Beat step 2 on", "Beat step 1 off", "Beat step 5 locked", "Beat step 5 unlocked" }));
}

// On a Euclidean rhythm each length step limits hits to the length and rotation to the length less
// one, then spreads again: 8, 7, 6 becomes 5, 5, 4 after three steps down. A custom rhythm keeps
// its stages and both numbers.
TEST_F (RhythmModuleTest, LengthStepsKeepAEuclideanRhythmInsideTheLoop)
{
    struct Case
    {
        bool euclidean;
        int steps;
        const char* expectedPattern;
        int expectedHits, expectedRotation, expectedStage;
    };

    // From 8 steps, 7 hits, rotation 6 and the current stage 6.
    for (const auto& c : { Case { true, -3, "xxxxx", 5, 4, 0 }, Case { false, -3, ".xxxx", 7, 6, 0 }, Case { true, -1, "xxxxxxx", 7, 6, 6 },
                           Case { true, +2, "x.xxxxx.x.", 7, 6, 6 }, Case { true, -20, "x", 1, 0, 0 } })
    {
        RhythmMidiModule module (info, log.callback());
        module.controller.setEuclideanRhythm (8, 7, 6);
        module.controller.stages[0].noteOn = false; // only a Euclidean spread sets it again
        module.controller.euclidean = c.euclidean;
        module.controller.currentStage = 6;

        // The steps are made one at a time, so the stage wraps on the way: at length 7 stage 6 is
        // still valid, at length 6 it goes to 0. The row with -20 carries on after the length has
        // reached 1.
        for (int i = 0; i < std::abs (c.steps); ++i)
            module.changeSequenceLength (c.steps > 0 ? 1 : -1);

        EXPECT_EQ (pattern (module), c.expectedPattern) << c.steps;
        EXPECT_EQ (module.controller.hits, c.expectedHits) << c.steps;
        EXPECT_EQ (module.controller.rotation, c.expectedRotation) << c.steps;
        EXPECT_EQ (module.controller.currentStage, c.expectedStage) << c.steps;
        EXPECT_EQ (module.controller.euclidean, c.euclidean);
    }

    // The ends hold, and the steps of a run make one debounced declaration.
    RhythmMidiModule module (info, log.callback());
    // The modules of the loop above declared into this same log, so it is emptied before names are
    // counted.
    log.names.clear();
    module.changeSequenceLength (40);
    EXPECT_EQ (module.controller.length, 32);
    module.changeSequenceLength (1);
    EXPECT_EQ (module.controller.length, 32);
    EXPECT_TRUE (log.names.empty());
    awaitDeclarations (1);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Beat sequence length" }));
}

// Hits must lie in 1..length. Unlike counts loaded from a record, values out of range here are
// refused as a whole and the old ones stay.
TEST_F (RhythmModuleTest, EuclideanValuesOutsideTheLoopAreRefusedWithoutADeclaration)
{
    RhythmMidiModule module (info, log.callback());

    for (const auto& [hits, rotation] : { std::pair (0, 0), std::pair (9, 0), std::pair (-3, 1) })
    {
        EXPECT_FALSE (module.setEuclideanValues (hits, rotation));
        EXPECT_EQ (pattern (module), "x..x..x.");
        EXPECT_EQ (module.controller.hits, 3);
        EXPECT_EQ (module.controller.rotation, 0);
    }

    pumpMessages (300); // past the debounce: nothing was scheduled
    EXPECT_TRUE (log.names.empty());

    EXPECT_TRUE (module.setEuclideanValues (5, 2));
    EXPECT_EQ (pattern (module), "xxx.x.x.");
    awaitDeclarations (1);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Beat Euclidean rhythm" }));

    // Without the Euclidean flag the values are kept and the stages stay.
    module.setRhythmMode (RhythmMidiModule::customRhythm);
    // The result tells whether the values were accepted, not whether the pattern changed.
    EXPECT_TRUE (module.setEuclideanValues (2, 0));
    EXPECT_EQ (pattern (module), "xxx.x.x.");
    EXPECT_EQ (module.controller.hits, 2);
}

TEST_F (RhythmModuleTest, ChoosingEuclideanAfterAShortenedCustomLoopSpreadsHitsThatFit)
{
    RhythmMidiModule module (info, log.callback());
    module.controller.setEuclideanRhythm (8, 7, 0);
    module.setRhythmMode (RhythmMidiModule::customRhythm);
    // Stage 0 is switched off so that the final xxxxx can come from a new spread alone; cutting
    // the custom loop to five steps leaves ..xxx.
    module.toggleStage (0);

    for (int i = 0; i < 3; ++i)
        module.changeSequenceLength (-1);

    // Shortening a custom loop leaves hits above the length, 7 for 5 steps. The switch to
    // Euclidean mode has to limit them before it spreads.
    ASSERT_EQ (module.controller.hits, 7);
    module.setRhythmMode (RhythmMidiModule::euclideanRhythm);
    EXPECT_EQ (module.controller.hits, 5);
    EXPECT_EQ (pattern (module), "xxxxx");
}

// Gate length and velocity factors are kept to 0.01..2, changes per loop to 0..32 and the change
// frequency to 1..8.
TEST_F (RhythmModuleTest, StageFactorsAndMorphingRatesAreKeptInRangeAndDebounced)
{
    RhythmMidiModule module (info, log.callback());

    const struct
    {
        double value, expected;
    } factors[] { { 0.5, 0.5 }, { 0.0, 0.01 }, { -1.0, 0.01 }, { 2.0, 2.0 }, { 7.5, 2.0 } };

    for (const auto& f : factors)
    {
        module.setStageGateLength (2, f.value);
        module.setStageVelocity (3, f.value);
        EXPECT_DOUBLE_EQ (module.controller.stages[2].gateLength, f.expected) << f.value;
        EXPECT_DOUBLE_EQ (module.controller.stages[3].velocity, f.expected) << f.value;
    }

    // NaN has no nearest limit to be clamped to, so the call is ignored and the 2.0 from the last
    // row stays.
    module.setStageGateLength (2, std::numeric_limits<double>::quiet_NaN());
    module.setStageVelocity (8, 0.5); // outside the loop
    EXPECT_DOUBLE_EQ (module.controller.stages[2].gateLength, 2.0);
    EXPECT_DOUBLE_EQ (module.controller.stages[8].velocity, 1.0);

    // The edits of stages 2 and 3 are still pending here. This one takes over their declaration,
    // so the first name in the log is "Beat note length 1".
    module.setStageGateLength (0, 0.5);
    awaitDeclarations (1);
    // Waiting before each new kind of edit lets the previous declaration through; without it the
    // names would merge into one.
    module.setStageVelocity (6, 0.5);
    awaitDeclarations (2);

    const std::pair<int, int> changes[] { { 4, 4 }, { -2, 0 }, { 40, 32 } };
    for (const auto& [value, expected] : changes)
    {
        module.setChangesPerLoop (value);
        EXPECT_EQ (module.changesPerLoop, expected) << value;
    }

    awaitDeclarations (3);

    const std::pair<int, int> frequencies[] { { 3, 3 }, { 0, 1 }, { 9, 8 } };
    for (const auto& [value, expected] : frequencies)
    {
        module.setChangeFrequency (value);
        EXPECT_EQ (module.changeFrequency, expected) << value;
    }

    awaitDeclarations (4);
    EXPECT_EQ (log.names, (std::vector<juce::String> { "Beat note length 1", "Beat velocity 7", "Beat changes per loop", "Beat change frequency" }));
}
