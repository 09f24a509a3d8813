#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ModuleData
{
// The Sum module's record: up to eight square waves, each flipping on or off every
// `period` steps; the pitch is the sum of the pitches of the stages that are on.
struct SquareSums
{
    static constexpr int numStages = 8;
    static constexpr int minPeriod = 1;
    static constexpr int maxPeriod = 64;

    struct Stage
    {
        bool isOn = false;
        int pitch = 0;
        int period = 1;
        int counter = 0;
        double gateFactor = 1.0;
        double velocityFactor = 1.0;
    };

    int stageCount = 4;
    std::array<Stage, numStages> stages {};

    SquareSums();

    //==============================================================================
    // Byte layout: the stage count and four bytes of padding, then stage k at
    // 8 + 32 k (flag, padding, pitch, period, counter, gate, velocity).
    static constexpr size_t firstStageOffset = 8;
    static constexpr size_t stageSize = 32;
    static constexpr size_t isOnOffset = 0;
    static constexpr size_t pitchOffset = 4;
    static constexpr size_t periodOffset = 8;
    static constexpr size_t counterOffset = 12;
    static constexpr size_t gateOffset = 16;
    static constexpr size_t velocityOffset = 24;
    static constexpr size_t recordSize = 264;

    //==============================================================================
    // One step of stage `stage`: its counter rises, and at its period the stage flips.
    void countStep (int stage) noexcept;

    // Sets a stage's period; a counter already at or past it flips the stage now.
    void setPeriod (int stage, int period) noexcept;

    // Takes the settings of another record, keeping the running on flags and counters.
    void updateSettings (const SquareSums& other) noexcept;

    // The stages that count: the first stageCount, at most eight.
    int getActiveStageCount() const noexcept { return juce::jlimit (1, numStages, stageCount); }

    double getPitchSum() const noexcept;
    double getMeanGateFactor() const noexcept;
    double getMeanVelocityFactor() const noexcept;

    void writeTo (juce::MemoryBlock& block) const;
    static SquareSums readFrom (const juce::MemoryBlock& block);
};

static_assert (SquareSums::firstStageOffset + SquareSums::stageSize * SquareSums::numStages == SquareSums::recordSize);
} // namespace ModuleData
