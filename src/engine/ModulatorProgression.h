#pragma once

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
    ModulatorProgressionStyle style = ModulatorProgressionStyle::regular;
    double seconds = 0.5;
    int noteValue = 9;
    bool synced = true;
    std::array<int, 7> laneChannels {};
    bool extraFlag1 = true;
    bool extraFlag2 = true;
};
