/*
 * Reads and writes a progression as a fixed sequence of fields, and adjusts a gate length type to
 * a style. Both stream methods must keep the same order and widths, or stored data no longer reads
 * back.
 */
#include "common/ModulatorProgression.h"

#include "common/VireonCommon.h"

ModulatorProgression ModulatorProgression::fromStream (juce::InputStream& stream)
{
    ModulatorProgression result;

    const auto style = stream.readInt();

    if (! isValidStyle (style))
        return {};

    result.style = (ModulatorProgressionStyle) style;
    result.synced = stream.readByte() != 0;

    const auto noteValue = stream.readInt();

    // A bad style or note value discards everything read and gives the defaults, as the value
    // picks from a fixed set; seconds and channels are mended one by one instead.
    if (noteValue < 0 || noteValue >= VireonCommon::numNoteValues)
        return {};

    result.noteValue = noteValue;

    const auto seconds = stream.readDouble();
    // NaN compares false both ways: treat it as the lower bound.
    result.seconds = seconds > maxSeconds ? maxSeconds : (seconds >= 0.0 ? seconds : 0.0);

    for (auto& channel : result.laneChannels)
    {
        const auto value = stream.readInt();
        // Anything outside 0 to 16 becomes 0, so 17 does not turn into 16.
        channel = (value >= 0 && value <= 16) ? value : 0;
    }

    result.extraFlag1 = stream.readByte() != 0;
    result.extraFlag2 = stream.readByte() != 0;
    return result;
}

void ModulatorProgression::writeToStream (juce::OutputStream& stream) const
{
    stream.writeInt ((int) style);
    stream.writeBool (synced);
    stream.writeInt (noteValue);
    stream.writeDouble (seconds);

    for (const auto channel : laneChannels)
        stream.writeInt (channel);

    stream.writeBool (extraFlag1);
    stream.writeBool (extraFlag2);
}

juce::MemoryBlock ModulatorProgression::toMemoryBlock() const
{
    juce::MemoryBlock block;
    {
        // The inner scope ends the stream before the block is used: its destructor trims the block
        // to the bytes written.
        juce::MemoryOutputStream stream (block, false);
        writeToStream (stream);
    }
    jassert (block.getSize() == (size_t) streamSize);
    return block;
}

bool ModulatorProgression::operator== (const ModulatorProgression& other) const
{
    return style == other.style && seconds == other.seconds && noteValue == other.noteValue
           && synced == other.synced && laneChannels == other.laneChannels
           && extraFlag1 == other.extraFlag1 && extraFlag2 == other.extraFlag2;
}

// Replaces types that do not go with the style: everyNote turns 1 into 4, regular turns 4 and 5
// into 1. The way back is not exact: 5 becomes 1 under regular, then 4 under everyNote.
int applyGateLengthRule (ModulatorProgressionStyle style, int gateLengthType)
{
    if (style == ModulatorProgressionStyle::everyNote && gateLengthType == 1)
        return 4;

    if (style == ModulatorProgressionStyle::regular && (gateLengthType == 4 || gateLengthType == 5))
        return 1;

    return gateLengthType;
}
