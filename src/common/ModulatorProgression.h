#pragma once

#include <juce_core/juce_core.h>

#include <array>

// When a module advances.
enum ModulatorProgressionStyle : int
{
    none = 0,
    everyLoop = 1,
    regular = 2,
    everyNote = 3
};

// A module's progression settings; copied by value into setters and link messages.
struct ModulatorProgression
{
    static constexpr int numLanes = 7;
    static constexpr int streamSize = 47;
    static constexpr double maxSeconds = 60.0;

    ModulatorProgressionStyle style = ModulatorProgressionStyle::regular;
    double seconds = 0.5;
    int noteValue = 9;
    bool synced = true;
    std::array<int, numLanes> laneChannels {};
    bool extraFlag1 = true;
    bool extraFlag2 = true;

    // Reads one 47-byte record (style, synced, note value, seconds, lane channels,
    // two flags). An out-of-range style or note value gives the default record;
    // seconds and lane channels are brought into range. Never reads past byte 47.
    static ModulatorProgression fromStream (juce::InputStream& stream);

    // Writes the same 47 bytes, little-endian.
    void writeToStream (juce::OutputStream& stream) const;
    juce::MemoryBlock toMemoryBlock() const;

    bool operator== (const ModulatorProgression& other) const;
    bool operator!= (const ModulatorProgression& other) const { return ! (*this == other); }

    static bool isValidStyle (int style) { return style >= 0 && style <= 3; }
};

// Keeps a gate length type consistent with the style it is used under: mirroring
// needs incoming notes, and style 2 has none to mirror or hold.
int applyGateLengthRule (ModulatorProgressionStyle style, int gateLengthType);
