#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ModuleData
{
// The Weight module's record: eight stages, each drawn with its own weight, and
// the stage each of the seven lanes stands on. The weights share one whole:
// setting one rescales the others in proportion.
struct Randomizer
{
    static constexpr int numStages = 8;
    static constexpr int numLanes = 7;

    struct Stage
    {
        int pitch = 0;
        double probability = 0.0;
        bool enabled = false;
        double gateLength = 1.0;
        double velocity = 1.0;
    };

    std::array<Stage, numStages> stages {};
    std::array<int, numLanes> position {};

    //==============================================================================
    // Byte layout: stage k at 40 k (pitch, padding, weight, flag, padding, gate,
    // velocity), the lane positions at 320, four bytes of padding.
    static constexpr size_t stageSize = 40;
    static constexpr size_t pitchOffset = 0;
    static constexpr size_t probabilityOffset = 8;
    static constexpr size_t enabledOffset = 16;
    static constexpr size_t gateOffset = 24;
    static constexpr size_t velocityOffset = 32;
    static constexpr size_t positionOffset = stageSize * numStages;
    static constexpr size_t recordSize = 352;

    //==============================================================================
    // Sets one stage's weight and scales every other weight by (1 - x) / (1 - old),
    // so weights that summed to 1 still do. Refused for a stage outside 0..7, a
    // weight outside 0..1, an unchanged weight, or lowering the stage that holds
    // the whole weight.
    void updatePitchProbability (int stage, double probability);

    // The stage a draw r in [0, 1) lands on: the first whose running weight sum
    // exceeds r; -1 when the weights never reach r.
    int stageForDraw (double r) const noexcept;

    // The stage lane stands on, or -1 when its position lies outside the stages.
    int getStageIndex (int lane) const noexcept;

    void writeTo (juce::MemoryBlock& block) const;
    void readSettingsFrom (const juce::MemoryBlock& block);
    void readStateFrom (const juce::MemoryBlock& block);

    // Floating-point equality within a relative double epsilon, or within the
    // smallest normal double; values that are not finite compare exactly.
    static bool approximatelyEqual (double a, double b) noexcept;
};

static_assert (Randomizer::positionOffset == 320);
static_assert (Randomizer::positionOffset + 4 * Randomizer::numLanes + 4 == Randomizer::recordSize);
} // namespace ModuleData
