/*
 * Spreads a number of hits evenly over a loop of stages and stores the whole rhythm as bytes. The
 * length, hits and rotation are checked and kept first, and the on/off flags are rewritten from
 * them while the Euclidean flag is set. Reading copies the stored flags without spreading them
 * again, so the caller has to bring the numbers into range.
 */
#include "engine/RhythmController.h"

#include "engine/DataRecord.h"

namespace ModuleData
{
RhythmController::RhythmController()
{
    // Fills in the stage flags, which the member defaults leave off; this works because euclidean
    // starts as true.
    setEuclideanRhythm (8, 3, 0);
}

void RhythmController::setEuclideanRhythm (int newLength, int newHits, int newRotation)
{
    if (newLength < 1 || newLength > numStages || newHits < 1 || newHits > newLength)
        return;

    length = newLength;
    hits = newHits;
    rotation = newRotation;

    // The three values are kept even now, while the stage flags stay as they were set by hand.
    if (! euclidean)
        return;

    // Hit k lies at k * gap + min (k, remainder): the first `remainder` gaps are one
    // stage longer than the others.
    std::array<bool, numStages> pattern {};
    const auto gap = length / hits;
    const auto remainder = length % hits;

    // For 3 hits over 8 stages the gap is 2 and the remainder 2, so the hits land on 0, 2 + 1 = 3
    // and 4 + 2 = 6.
    for (int k = 0; k < hits; ++k)
        pattern[(size_t) (k * gap + juce::jmin (k, remainder))] = true;

    for (int k = 0; k < length; ++k)
    {
        // 64-bit, so that any stored rotation wraps without overflow.
        auto stage = ((juce::int64) rotation + k) % length;

        // The remainder takes the sign of a negative rotation: rotation -1 over 8 stages gives -1
        // for k = 0, which becomes stage 7.
        if (stage < 0)
            stage += length;

        // Stages from length upward are not written and keep their flags for a longer loop.
        stages[(size_t) stage].noteOn = pattern[(size_t) k];
    }
}

bool RhythmController::isStageOn (int stage) const noexcept
{
    // Both bounds are needed, since a length taken unchecked by readFrom() may exceed the array.
    return stage >= 0 && stage < length && stage < numStages && stages[(size_t) stage].noteOn;
}

void RhythmController::writeTo (juce::MemoryBlock& block, size_t base) const
{
    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = base + s * stageSize;
        DataRecord::writeBool (block, at, stages[s].noteOn);
        DataRecord::writeDouble (block, at + gateOffset, stages[s].gateLength);
        DataRecord::writeDouble (block, at + velocityOffset, stages[s].velocity);
    }

    DataRecord::writeInt (block, base + currentStageOffset, currentStage);
    DataRecord::writeInt (block, base + lengthOffset, length);
    DataRecord::writeBool (block, base + euclideanOffset, euclidean);
    DataRecord::writeInt (block, base + hitsOffset, hits);
    DataRecord::writeInt (block, base + rotationOffset, rotation);
}

RhythmController RhythmController::readFrom (const juce::MemoryBlock& block, size_t base)
{
    RhythmController record;

    for (size_t s = 0; s < (size_t) numStages; ++s)
    {
        const auto at = base + s * stageSize;
        record.stages[s].noteOn = DataRecord::readBool (block, at);
        record.stages[s].gateLength = DataRecord::readDouble (block, at + gateOffset);
        record.stages[s].velocity = DataRecord::readDouble (block, at + velocityOffset);
    }

    record.currentStage = DataRecord::readInt (block, base + currentStageOffset);
    record.length = DataRecord::readInt (block, base + lengthOffset);
    record.euclidean = DataRecord::readBool (block, base + euclideanOffset);
    record.hits = DataRecord::readInt (block, base + hitsOffset);
    record.rotation = DataRecord::readInt (block, base + rotationOffset);
    return record;
}
} // namespace ModuleData
