/*
 * Moves single values between a memory block and its little-endian bytes, one field at a given
 * offset per call. The writers share one bounds-checked helper and never grow the block, so the
 * caller has to size it first. The readers answer zero or false for a field that doesn't fit
 * whole, so a short block can be read without a separate length check.
 */
#include "engine/DataRecord.h"

namespace
{
template <typename Fn>
void withBytes (juce::MemoryBlock& block, size_t offset, size_t width, Fn&& fn)
{
    jassert (offset + width <= block.getSize());

    // The assertion only speaks up in debug builds; otherwise a field that doesn't fit is left
    // unwritten as a whole, not cut short.
    if (offset + width <= block.getSize())
        fn (static_cast<char*> (block.getData()) + offset);
}
} // namespace

void DataRecord::writeInt (juce::MemoryBlock& block, size_t offset, juce::int32 value)
{
    withBytes (block, offset, 4, [value] (char* d) { juce::writeUnaligned (d, juce::ByteOrder::swapIfBigEndian ((juce::uint32) value)); });
}

void DataRecord::writeDouble (juce::MemoryBlock& block, size_t offset, double value)
{
    withBytes (block, offset, 8, [value] (char* d)
    {
        juce::uint64 bits;
        // The bit pattern is copied, not converted, so the byte swap works on an integer and
        // readDouble() gets the same double back.
        std::memcpy (&bits, &value, sizeof (bits));
        juce::writeUnaligned (d, juce::ByteOrder::swapIfBigEndian (bits));
    });
}

void DataRecord::writeBool (juce::MemoryBlock& block, size_t offset, bool value)
{
    writeByte (block, offset, value ? 1 : 0);
}

void DataRecord::writeByte (juce::MemoryBlock& block, size_t offset, juce::uint8 value)
{
    withBytes (block, offset, 1, [value] (char* d) { *d = (char) value; });
}

juce::int32 DataRecord::readInt (const juce::MemoryBlock& block, size_t offset)
{
    if (offset + 4 > block.getSize())
        return 0;

    return (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

double DataRecord::readDouble (const juce::MemoryBlock& block, size_t offset)
{
    if (offset + 8 > block.getSize())
        return 0.0;

    const auto bits = juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (block.getData()) + offset);
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

bool DataRecord::readBool (const juce::MemoryBlock& block, size_t offset)
{
    return readByte (block, offset) != 0;
}

juce::uint8 DataRecord::readByte (const juce::MemoryBlock& block, size_t offset)
{
    if (offset + 1 > block.getSize())
        return 0;

    return static_cast<const juce::uint8*> (block.getData())[offset];
}
