/*
 * Keeps eight weighted stages and the stage each lane stands on, and moves them to and from a
 * fixed byte record. A new weight is checked, then the other weights are scaled to make room for
 * it, and a draw walks the running sum of the same weights. Writing puts out stages and lane
 * positions together, while reading is split: one call takes the stages, the other the positions,
 * and neither touches the other's part.
 */
#include "engine/Randomizer.h"

#include "engine/DataRecord.h"

#include <cmath>
#include <limits>

namespace ModuleData
{
bool Randomizer::approximatelyEqual (double a, double b) noexcept
{
    // Infinity minus infinity is NaN, so two equal infinities would compare as different below,
    // and a finite value would pass as equal to an infinite one under an infinite tolerance.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);

    return difference <= std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

void Randomizer::updatePitchProbability (int stage, double probability)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (stage < 0 || stage >= numStages || ! (probability >= 0.0 && probability <= 1.0))
        return;

    const auto current = stages[(size_t) stage].probability;

    if (approximatelyEqual (probability, current))
        return;

    // The stage holding the whole weight can only lose it to another stage rising.
    if (approximatelyEqual (current, 1.0) && probability < current)
        return;

    // With weights 0.5, 0.3 and 0.2, raising the first to 0.75 gives 0.25 / 0.5 = 0.5, so the
    // others become 0.15 and 0.1. The 0.0 case avoids a division by zero.
    const auto factor = approximatelyEqual (1.0 - current, 0.0) ? 0.0 : (1.0 - probability) / (1.0 - current);

    for (int s = 0; s < numStages; ++s)
        if (s != stage)
            stages[(size_t) s].probability *= factor;

    stages[(size_t) stage].probability = probability;
}

int Randomizer::stageForDraw (double r) const noexcept
{
    auto sum = 0.0;

    for (int s = 0; s < numStages; ++s)
    {
        sum += stages[(size_t) s].probability;

        // Weights 0.25, 0.5, 0.25 and r = 0.6: the sums run 0.25, 0.75, so stage 1 is taken. The
        // strict comparison passes over a leading stage of weight 0 even when r is 0.
        if (sum > r)
            return s;
    }

    return -1;
}

int Randomizer::getStageIndex (int lane) const noexcept
{
    if (lane < 0 || lane >= numLanes)
        return -1;

    const auto stage = position[(size_t) lane];
    return (stage >= 0 && stage < numStages) ? stage : -1;
}

void Randomizer::writeTo (juce::MemoryBlock& block) const
{
    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = s * stageSize;
        const auto& stage = stages[s];
        DataRecord::writeInt (block, at + pitchOffset, stage.pitch);
        DataRecord::writeDouble (block, at + probabilityOffset, stage.probability);
        DataRecord::writeBool (block, at + enabledOffset, stage.enabled);
        DataRecord::writeDouble (block, at + gateOffset, stage.gateLength);
        DataRecord::writeDouble (block, at + velocityOffset, stage.velocity);
    }

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        DataRecord::writeInt (block, positionOffset + 4 * lane, position[lane]);
}

void Randomizer::readSettingsFrom (const juce::MemoryBlock& block)
{
    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = s * stageSize;
        auto& stage = stages[s];
        stage.pitch = DataRecord::readInt (block, at + pitchOffset);
        stage.probability = DataRecord::readDouble (block, at + probabilityOffset);
        stage.enabled = DataRecord::readBool (block, at + enabledOffset);
        stage.gateLength = DataRecord::readDouble (block, at + gateOffset);
        stage.velocity = DataRecord::readDouble (block, at + velocityOffset);
    }
}

void Randomizer::readStateFrom (const juce::MemoryBlock& block)
{
    // Positions index the stages: a stored one outside 0..7 is brought back inside.
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        position[lane] = juce::jlimit (0, numStages - 1, (int) DataRecord::readInt (block, positionOffset + 4 * lane));
}
} // namespace ModuleData
