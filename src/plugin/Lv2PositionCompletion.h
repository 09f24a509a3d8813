#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>
#include <vector>

// JUCE 7's LV2 wrapper reads the host's position in quarter notes from time:beat
// alone. Ardour and jalv give the bar, the beat within it and the time signature
// (time:bar, time:barBeat, time:beatsPerBar, time:beatUnit) instead, so through the
// wrapper the plug-in had their position in samples only, and a tempo change
// before it put every note off the host's beat. The LV2 entry point hands the
// wrapper, for each block, the host's event sequence with a time:beat added to
// every time:Position object that has the bar and the beat but no time:beat: the
// position in quarter notes, its bars counted in the time signature the host
// gives there.
class Lv2PositionCompletion
{
public:
    // Maps the URIs it reads and reserves room for sequences of up to capacity
    // bytes. Not for the audio thread.
    Lv2PositionCompletion (const LV2_URID_Map& map, uint32_t capacity);

    // The sequence for the wrapper to read this block: the host's own when none of
    // its positions lacks time:beat (or the completed copy would not fit), else the
    // completed copy, valid until the next call. Allocates nothing.
    const LV2_Atom_Sequence* complete (const LV2_Atom_Sequence& hostSequence);

private:
    struct Urids
    {
        LV2_URID sequence, object, blank, position, bar, barBeat, beat, beatsPerBar, beatUnit, atomDouble, atomFloat, atomLong, atomInt;
    };

    // The position in quarter notes of a time:Position object that has the bar and
    // the beat but no time:beat; none for every other event.
    std::optional<double> missingQuarterNotes (const LV2_Atom& body) const;
    std::optional<double> numberOf (const LV2_Atom* atom) const;

    Urids urids;
    std::vector<uint64_t> copy; // 64-bit words: atoms lie on 8-byte boundaries
};
