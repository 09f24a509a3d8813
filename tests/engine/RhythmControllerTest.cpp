/*
 * Pins down the rhythm data on its own, without a module or audio: how hits are spread and rotated
 * over a loop, which requests are refused, which stage counts as on, and how the data is stored.
 * Most checks turn the stages into a string of x and dots, so that a wrong hit is visible in the
 * failure text. The stage array has a fixed size of 32 and the loop length selects its front part,
 * so several checks also look at stages beyond the loop.
 */
#include "engine/DataRecord.h"
#include "engine/RhythmController.h"

#include <gtest/gtest.h>

namespace
{
using ModuleData::RhythmController;

// The loop's stages as x (on) and . (off).
std::string pattern (const RhythmController& rhythm, int stages = -1)
{
    std::string text;
    // A negative count means the current loop. An explicit count can look past the loop, up to the
    // 32 stages of the array.
    for (int s = 0; s < (stages < 0 ? rhythm.length : stages); ++s)
        text += rhythm.stages[(size_t) s].noteOn ? 'x' : '.';
    return text;
}
} // namespace

TEST (RhythmControllerTest, DefaultIsThreeHitsOverEightStages)
{
    const RhythmController rhythm;
    EXPECT_EQ (pattern (rhythm, RhythmController::numStages), "x..x..x." + std::string (24, '.'));
    EXPECT_EQ (rhythm.length, 8);
    EXPECT_EQ (rhythm.hits, 3);
    EXPECT_EQ (rhythm.rotation, 0);
    EXPECT_TRUE (rhythm.euclidean);
    EXPECT_EQ (rhythm.currentStage, 0);

    for (const auto& stage : rhythm.stages)
    {
        EXPECT_EQ (stage.gateLength, 1.0);
        EXPECT_EQ (stage.velocity, 1.0);
    }
}

TEST (RhythmControllerTest, EuclideanPatternsSpreadTheHitsAndRotate)
{
    // In these rows the gaps between hits differ by at most one stage and the longer gaps come
    // first: 5 hits in 12 give gaps of 3, 3, 2, 2, 2. A positive rotation moves hits later. The
    // two extreme integers reduce to 7 and 0 modulo 8; the lowest is written as a subtraction
    // because its digits alone do not fit an int.
    const struct
    {
        int length, hits, rotation;
        std::string expected;
    } cases[] {
        { 8, 3, 0, "x..x..x." },
        { 8, 5, 0, "x.x.x.xx" },
        { 8, 3, 1, ".x..x..x" },
        { 8, 3, -1, "..x..x.x" },
        { 8, 3, 2147483647, "..x..x.x" }, // 7 stages later: the same as -1
        { 8, 3, -2147483647 - 1, "x..x..x." },
        { 12, 5, 0, "x..x..x.x.x." },
        { 16, 4, 2, "..x...x...x...x." },
        { 5, 5, 3, "xxxxx" },
        { 1, 1, 0, "x" },
        { 32, 1, 31, std::string (31, '.') + "x" },
    };

    for (const auto& c : cases)
    {
        RhythmController rhythm;
        rhythm.stages[31].noteOn = true; // beyond every shorter loop: left alone
        rhythm.setEuclideanRhythm (c.length, c.hits, c.rotation);

        SCOPED_TRACE (testing::Message() << "(" << c.length << ", " << c.hits << ", " << c.rotation << ")");
        EXPECT_EQ (pattern (rhythm), c.expected);
        // The length test comes first because a shorter expected string has no character 31 to
        // read.
        EXPECT_EQ (rhythm.stages[31].noteOn, c.length < 32 || c.expected[31] == 'x');
        // The rotation is kept as requested, not reduced to the loop, although the pattern uses
        // the reduced value.
        EXPECT_EQ (rhythm.rotation, c.rotation);
    }
}

TEST (RhythmControllerTest, InvalidRequestsChangeNothingAndOffEuclideanOnlyStores)
{
    // A request needs 1 <= hits <= length <= 32. Each pair breaks this, and a refusal must leave
    // the length, hits and rotation untouched along with the stages.
    for (const auto& [length, hits] : { std::pair { 8, 9 }, { 0, 1 }, { 8, 0 }, { 33, 3 }, { -1, -1 } })
    {
        RhythmController rhythm;
        rhythm.setEuclideanRhythm (length, hits, 1);
        EXPECT_EQ (pattern (rhythm), "x..x..x.");
        EXPECT_EQ (rhythm.length, 8);
        EXPECT_EQ (rhythm.hits, 3);
        EXPECT_EQ (rhythm.rotation, 0);
    }

    RhythmController rhythm;
    // With the flag off the stages belong to the user, so the numbers are remembered but the
    // pattern is not rebuilt.
    rhythm.euclidean = false;
    rhythm.setEuclideanRhythm (8, 5, 2);
    EXPECT_EQ (pattern (rhythm), "x..x..x.");
    EXPECT_EQ (rhythm.hits, 5);
    EXPECT_EQ (rhythm.rotation, 2);
}

TEST (RhythmControllerTest, StageTestsCountStagesOutsideTheLoopAsOff)
{
    RhythmController rhythm;
    rhythm.stages[10].noteOn = true;

    // Stage 10 is on in the array but lies past the loop of 8, so it counts as off. The values -1
    // and 40 are outside the array itself and must be rejected before indexing.
    for (const auto& [stage, on] : { std::pair { 0, true }, { 1, false }, { 6, true }, { 10, false }, { -1, false }, { 40, false } })
    {
        rhythm.currentStage = stage;
        EXPECT_EQ (rhythm.isCurrentStageOn(), on) << "stage " << stage;
    }
}

TEST (RhythmControllerTest, RecordIsLittleEndianWithZeroPaddingAndReadsBackUnchecked)
{
    RhythmController rhythm;
    rhythm.stages[1].gateLength = 0.25;
    rhythm.stages[2].velocity = 1.5;
    rhythm.currentStage = 5;
    // Length 40 and hits -2 are out of range on purpose: the record must carry them through both
    // directions unchanged.
    rhythm.length = 40;
    rhythm.hits = -2;
    rhythm.rotation = -3;

    juce::MemoryBlock block (RhythmController::recordSize, true);
    rhythm.writeTo (block);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    EXPECT_EQ (bytes[0], 1);                   // stage 0 on
    EXPECT_EQ (bytes[24], 0);                  // stage 1 off
    // Each stage takes 24 bytes: the on flag at 0, the gate length at 8 and the velocity at 16.
    // The 32 stages end at 768, where the loop's own fields begin.
    EXPECT_EQ (DataRecord::readDouble (block, 24 + 8), 0.25);
    EXPECT_EQ (DataRecord::readDouble (block, 48 + 16), 1.5);
    EXPECT_EQ (bytes[72], 1);                  // stage 3 on
    EXPECT_EQ (DataRecord::readInt (block, 768), 5);
    EXPECT_EQ (DataRecord::readInt (block, 772), 40);
    EXPECT_EQ (bytes[776], 1);
    EXPECT_EQ (DataRecord::readInt (block, 780), -2);
    EXPECT_EQ (DataRecord::readInt (block, 784), -3);

    for (const auto padding : { 1, 7, 25, 777, 779, 788, 791 })
        EXPECT_EQ (bytes[padding], 0) << "byte " << padding;

    // Readers accept any padding.
    for (const auto padding : { 1, 7, 777, 790 })
        static_cast<juce::uint8*> (block.getData())[padding] = 0xAB;

    // Writing the reread data into a new block shows two things at once: the fields survive the
    // round trip, and the 0xAB bytes are not carried over.
    juce::MemoryBlock again (RhythmController::recordSize, true);
    RhythmController::readFrom (block).writeTo (again);
    juce::MemoryBlock clean (RhythmController::recordSize, true);
    rhythm.writeTo (clean);
    EXPECT_TRUE (again == clean);
}
