/*
 * Pins the binary layout of the progression record and the way reading repairs bad values. One
 * helper writes a record field by field, with any values a test likes, and the other parses it
 * back, so the tests can feed in data the record itself would not hold. The last test covers the
 * separate gate length rule, which involves no stream.
 */
#include "common/ModulatorProgression.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock streamOf (int style, bool synced, int noteValue, double seconds, std::array<int, 7> lanes = {},
                            bool flag1 = true, bool flag2 = true)
{
    // The order of the writes is the format: 4 + 1 + 4 + 8 + 7 * 4 + 1 + 1 = 47 bytes.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (style);
    out.writeBool (synced);
    out.writeInt (noteValue);
    out.writeDouble (seconds);
    for (auto lane : lanes)
        out.writeInt (lane);
    out.writeBool (flag1);
    out.writeBool (flag2);
    // The stream may have grown the block beyond what was written; flushing trims it to size
    // before it is returned.
    out.flush();
    return block;
}

ModulatorProgression read (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in (block, false);
    return ModulatorProgression::fromStream (in);
}
} // namespace

TEST (ModulatorProgression, DefaultRecordStreamsToItsExactBytes)
{
    // The numbers are little-endian: style 2, synced set, note value 9, then the double 0.5, whose
    // top bytes are 3F E0. Seven zero lanes and two set flags follow.
    const juce::uint8 expected[47] = { 0x02, 0, 0, 0, 0x01, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01 };

    const auto block = ModulatorProgression().toMemoryBlock();
    ASSERT_EQ (block.getSize(), 47u);
    EXPECT_EQ (0, std::memcmp (block.getData(), expected, 47));
    EXPECT_EQ (read (block), ModulatorProgression());
}

TEST (ModulatorProgression, OutOfRangeStyleOrNoteValueGivesTheDefaultRecord)
{
    // One bad field discards the whole record: the valid 2.0 seconds is lost too, and the default
    // 0.5 comes back.
    for (const auto& block : { streamOf (4, false, 3, 2.0), streamOf (-1, false, 3, 2.0), streamOf (1, false, 23, 2.0),
                               streamOf (1, false, -1, 2.0) })
    {
        const auto progression = read (block);
        EXPECT_EQ (progression, ModulatorProgression());
        EXPECT_EQ (progression.style, ModulatorProgressionStyle::regular);
    }
}

TEST (ModulatorProgression, SecondsAndLaneChannelsAreBroughtIntoRange)
{
    const struct
    {
        double seconds;
        double expected;
    } secondsCases[] { { -1.0, 0.0 }, { 61.0, 60.0 }, { 60.0, 60.0 }, { 0.25, 0.25 }, { std::nan (""), 0.0 } };

    for (const auto& c : secondsCases)
        EXPECT_EQ (read (streamOf (3, false, 5, c.seconds)).seconds, c.expected);

    const auto progression = read (streamOf (3, false, 5, 1.0, { 16, 17, -1, 0, 1, 100, 5 }, false, true));
    // A lane outside 0 to 16 becomes 0 and is not moved to the nearest limit: 17 and 100 give 0,
    // while 16 stays.
    EXPECT_EQ (progression.laneChannels, (std::array<int, 7> { 16, 0, 0, 0, 1, 0, 5 }));
    EXPECT_EQ (progression.style, ModulatorProgressionStyle::everyNote);
    EXPECT_FALSE (progression.synced);
    EXPECT_EQ (progression.noteValue, 5);
    EXPECT_FALSE (progression.extraFlag1);
    EXPECT_TRUE (progression.extraFlag2);
}

TEST (ModulatorProgression, ReadsOnlyTheFirst47BytesAndZerosWhatIsMissing)
{
    auto block = streamOf (1, true, 12, 3.5, { 1, 2, 3, 4, 5, 6, 7 });
    block.append ("0123456789abcdefg", 17);
    ASSERT_EQ (block.getSize(), 64u);

    juce::MemoryInputStream in (block, false);
    const auto progression = ModulatorProgression::fromStream (in);
    EXPECT_EQ (in.getPosition(), 47);
    EXPECT_EQ (progression.noteValue, 12);
    EXPECT_EQ (progression.laneChannels[6], 7);

    // An empty stream reads as all zeros, which are valid values, so the result is not the default
    // record with its note value 9.
    const auto empty = read (juce::MemoryBlock());
    EXPECT_EQ (empty.style, ModulatorProgressionStyle::none);
    EXPECT_FALSE (empty.synced);
    EXPECT_EQ (empty.noteValue, 0);
    EXPECT_EQ (empty.seconds, 0.0);
    EXPECT_FALSE (empty.extraFlag1);
    EXPECT_FALSE (empty.extraFlag2);
}

TEST (ModulatorProgression, GateLengthRule)
{
    // Every note turns 1 into 4, and regular turns 4 and 5 into 1 but leaves 3 alone.
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::everyNote, 1), 4);
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::regular, 5), 1);
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::regular, 4), 1);
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::regular, 3), 3);
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::everyLoop, 4), 4);
    EXPECT_EQ (applyGateLengthRule (ModulatorProgressionStyle::none, 1), 1);
}
