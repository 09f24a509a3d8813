#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ModuleData
{
// The Beat module's rhythm: up to 32 stages, each on or off with gate and velocity
// factors, the loop length, the current stage and the Euclidean hits and rotation.
// Its 792-byte little-endian form is stored in saved states and presets.
struct RhythmController
{
    static constexpr int numStages = 32;

    struct Stage
    {
        bool noteOn = false;
        double gateLength = 1.0;
        double velocity = 1.0;
    };

    // Byte layout: 24 bytes per stage (the flag, 7 bytes of padding, the two
    // factors), then the running stage, the length, the Euclidean flag and values.
    static constexpr size_t stageSize = 24;
    static constexpr size_t gateOffset = 8;
    static constexpr size_t velocityOffset = 16;
    static constexpr size_t currentStageOffset = stageSize * numStages;
    static constexpr size_t lengthOffset = currentStageOffset + 4;
    static constexpr size_t euclideanOffset = lengthOffset + 4;
    static constexpr size_t hitsOffset = euclideanOffset + 4;
    static constexpr size_t rotationOffset = hitsOffset + 4;
    static constexpr size_t recordSize = rotationOffset + 8;

    // Every stage off with both factors 1.0, then 3 hits over 8 stages (x..x..x.).
    RhythmController();

    // Stores the values and, while the rhythm is Euclidean, spreads the hits as
    // evenly as possible over the loop, the first hit moved `rotation` stages later.
    // A length outside 1..32 or hits outside 1..length change nothing at all.
    void setEuclideanRhythm (int newLength, int newHits, int newRotation);

    // A stage outside the loop counts as off.
    bool isStageOn (int stage) const noexcept;
    bool isCurrentStageOn() const noexcept { return isStageOn (currentStage); }

    void writeTo (juce::MemoryBlock& block, size_t base = 0) const;

    // Reads the fields as stored, unchecked; padding is ignored.
    static RhythmController readFrom (const juce::MemoryBlock& block, size_t base = 0);

    std::array<Stage, numStages> stages {};
    int currentStage = 0;
    int length = 8;
    bool euclidean = true;
    int hits = 3;
    int rotation = 0;
};

static_assert (RhythmController::recordSize == 792);
} // namespace ModuleData
