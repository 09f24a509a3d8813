#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ModuleData
{
// The Brownian module's record: a random walk over scale degrees per lane, inside
// a range around the root, that wraps to the root or cascades back to it at the
// edges; and the last ten degrees of lane 0 for the editor.
struct Brownian
{
    static constexpr int numLanes = 7;
    static constexpr int numRecentNotes = 10;

    enum BoundaryMode : int
    {
        wrap = 0,
        cascade = 1
    };

    // Semitone spot of each degree within the octave, between two chromatic notes
    // where the scale's own tone may lie on either side.
    static constexpr double degreeOffsets[7] { 0.0, 1.5, 3.5, 5.5, 7.0, 8.5, 10.5 };

    double fallProbability = 0.65;
    int stepUp = 4;
    int stepDown = 1;
    std::array<int, numLanes> position {};
    int rangeHigh = 7;
    int rangeLow = -7;
    std::array<int, numRecentNotes> recentNotes {};
    int newNoteCount = 0;
    int boundaryMode = BoundaryMode::wrap;
    std::array<bool, numLanes> cascading {};

    //==============================================================================
    static constexpr size_t fallProbabilityOffset = 0;
    static constexpr size_t stepUpOffset = 8;
    static constexpr size_t stepDownOffset = 12;
    static constexpr size_t positionOffset = 16;
    static constexpr size_t rangeHighOffset = 44;
    static constexpr size_t rangeLowOffset = 48;
    static constexpr size_t recentNotesOffset = 52;
    static constexpr size_t newNoteCountOffset = 92;
    static constexpr size_t boundaryModeOffset = 96;
    static constexpr size_t cascadingOffset = 100;
    static constexpr size_t degreeOffsetsOffset = 112;
    static constexpr size_t recordSize = 168;

    //==============================================================================
    // One walk step of a lane (0 to 6). A cascading lane moves toward the root
    // without drawing; otherwise one draw decides between falling and rising.
    void increment (int lane);

    // Semitones of a degree before quantisation: 1 gives 1.5, -1 gives -1.5, 7 gives 12.
    static double degreeToPitch (int degree) noexcept;

    // Range and step edits. A bound is clamped to -limit..0 (low) or 0..limit
    // (high) and left as it was when it would cross the other bound; a step is
    // clamped to 1..7.
    void setRangeLow (int degree, int limit) noexcept;
    void setRangeHigh (int degree, int limit) noexcept;
    static int limitStep (int degrees) noexcept { return degrees < 1 ? 1 : (degrees > 7 ? 7 : degrees); }

    // Brings both bounds into -limit..limit; whether that changed them.
    bool limitRange (int limit) noexcept;

    void writeTo (juce::MemoryBlock& block) const;
    void readSettingsFrom (const juce::MemoryBlock& block);
    void readStateFrom (const juce::MemoryBlock& block);
};

static_assert (Brownian::degreeOffsetsOffset + 8 * 7 == Brownian::recordSize);
} // namespace ModuleData
