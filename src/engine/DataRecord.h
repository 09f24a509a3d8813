#pragma once

#include <juce_core/juce_core.h>

// Little-endian field access for the modules' fixed-size data records. Records are
// written field by field into zeroed blocks, so padding is always zero and equal
// settings give equal bytes on every platform.
struct DataRecord
{
    static void writeInt (juce::MemoryBlock& block, size_t offset, juce::int32 value);
    static void writeDouble (juce::MemoryBlock& block, size_t offset, double value);
    static void writeBool (juce::MemoryBlock& block, size_t offset, bool value);
    static void writeByte (juce::MemoryBlock& block, size_t offset, juce::uint8 value);

    static juce::int32 readInt (const juce::MemoryBlock& block, size_t offset);
    static double readDouble (const juce::MemoryBlock& block, size_t offset);
    static bool readBool (const juce::MemoryBlock& block, size_t offset);
    static juce::uint8 readByte (const juce::MemoryBlock& block, size_t offset);
};
