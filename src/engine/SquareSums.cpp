/*
 * Runs a set of square waves whose "on" stages add up to a pitch and average to a gate and a
 * velocity factor. countStep flips a stage when its counter reaches the period, setPeriod may flip
 * it too, and the getters read the active stages. updateSettings swaps settings under the running
 * waves, while writeTo and readFrom carry the whole record. Nothing here takes a lock.
 */
#include "engine/SquareSums.h"

#include "engine/DataRecord.h"

namespace ModuleData
{
SquareSums::SquareSums()
{
    // Stages start off, so with the default four active and each counted once a step, the sum runs
    // 0, 2, 4, 6 and peaks at 2 + 4 + 7 + 9 = 22.
    static constexpr int pitches[numStages] { 2, 4, 7, 9, 12, -3, -5, -7 };
    static constexpr int periods[numStages] { 1, 2, 4, 8, 16, 24, 32, 64 };

    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        stages[s].pitch = pitches[s];
        stages[s].period = periods[s];
    }
}

void SquareSums::countStep (int stage) noexcept
{
    if (stage < 0 || stage >= numStages)
        return;

    auto& s = stages[(size_t) stage];
    // readFrom stores periods and counters unchecked: the minimum prevents a remainder by zero,
    // and 64 bits keep the increment from overflowing.
    const auto period = (juce::int64) juce::jmax (minPeriod, s.period);
    const auto counted = (juce::int64) s.counter + 1;

    if (counted >= period)
    {
        s.isOn = ! s.isOn;
        // The remainder matters when the counter starts past the period: counter 9 with period 4
        // flips once and leaves 10 % 4 = 2.
        s.counter = (int) (counted % period);
    }
    else
    {
        s.counter = (int) counted;
    }
}

void SquareSums::setPeriod (int stage, int period) noexcept
{
    if (stage < 0 || stage >= numStages)
        return;

    auto& s = stages[(size_t) stage];

    // A period below 1 would make the remainder of a step undefined.
    s.period = juce::jlimit (minPeriod, maxPeriod, period);

    if (s.counter >= s.period)
    {
        s.isOn = ! s.isOn;
        s.counter = 0;
    }
}

void SquareSums::updateSettings (const SquareSums& other) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[(size_t) s];
        const auto& source = other.stages[(size_t) s];
        stage.pitch = source.pitch;
        // Going through setPeriod keeps the counter below the period: a counter of 10 under a new
        // period of 8 flips the stage and restarts at 0.
        setPeriod (s, source.period);
        stage.gateFactor = source.gateFactor;
        stage.velocityFactor = source.velocityFactor;
    }

    stageCount = juce::jlimit (1, numStages, other.stageCount);
}

double SquareSums::getPitchSum() const noexcept
{
    auto sum = 0.0;

    for (int s = 0; s < getActiveStageCount(); ++s)
        if (stages[(size_t) s].isOn)
            sum += stages[(size_t) s].pitch;

    return sum;
}

double SquareSums::getMeanGateFactor() const noexcept
{
    auto sum = 0.0;
    int count = 0;

    for (int s = 0; s < getActiveStageCount(); ++s)
    {
        if (stages[(size_t) s].isOn)
        {
            sum += stages[(size_t) s].gateFactor;
            ++count;
        }
    }

    // With no stage on, the factor is a neutral 1.
    return count > 0 ? sum / count : 1.0;
}

double SquareSums::getMeanVelocityFactor() const noexcept
{
    auto sum = 0.0;
    int count = 0;

    for (int s = 0; s < getActiveStageCount(); ++s)
    {
        if (stages[(size_t) s].isOn)
        {
            sum += stages[(size_t) s].velocityFactor;
            ++count;
        }
    }

    return count > 0 ? sum / count : 1.0;
}

void SquareSums::writeTo (juce::MemoryBlock& block) const
{
    DataRecord::writeInt (block, 0, stageCount);

    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = firstStageOffset + s * stageSize;
        const auto& stage = stages[s];
        DataRecord::writeBool (block, at + isOnOffset, stage.isOn);
        DataRecord::writeInt (block, at + pitchOffset, stage.pitch);
        DataRecord::writeInt (block, at + periodOffset, stage.period);
        DataRecord::writeInt (block, at + counterOffset, stage.counter);
        DataRecord::writeDouble (block, at + gateOffset, stage.gateFactor);
        DataRecord::writeDouble (block, at + velocityOffset, stage.velocityFactor);
    }
}

SquareSums SquareSums::readFrom (const juce::MemoryBlock& block)
{
    // Values are taken as stored; limits are applied where the record is used, as in countStep and
    // updateSettings.
    SquareSums record;
    record.stageCount = DataRecord::readInt (block, 0);

    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = firstStageOffset + s * stageSize;
        auto& stage = record.stages[s];
        stage.isOn = DataRecord::readBool (block, at + isOnOffset);
        stage.pitch = DataRecord::readInt (block, at + pitchOffset);
        stage.period = DataRecord::readInt (block, at + periodOffset);
        stage.counter = DataRecord::readInt (block, at + counterOffset);
        stage.gateFactor = DataRecord::readDouble (block, at + gateOffset);
        stage.velocityFactor = DataRecord::readDouble (block, at + velocityOffset);
    }

    return record;
}
} // namespace ModuleData
