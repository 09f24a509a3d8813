#pragma once

#include "engine/DataRecord.h"

#include <array>
#include <type_traits>

namespace ModuleData
{
// The record of a 16-stage step sequence with seven lanes, for a pitch type T
// (int for the Step module, double for Morph). Its byte layout is the natural
// alignment of the fields: a stage is the pitch, two flags, padding to 8 bytes,
// then the gate and velocity factors; the length and the lane positions follow.
template <typename T>
struct StepSequencerInternal
{
    static_assert (std::is_same_v<T, int> || std::is_same_v<T, double>);

    static constexpr int numStages = 16;
    static constexpr int numLanes = 7;

    struct Stage
    {
        T pitch {};
        bool enabled = true;
        bool locked = false;
        double gateLength = 1.0;
        double velocity = 1.0;
    };

    std::array<Stage, numStages> stages {};
    int length = 8;
    std::array<int, numLanes> startPosition {};
    std::array<int, numLanes> position {};

    //==============================================================================
    // Byte layout.
    static constexpr size_t pitchWidth = sizeof (T);
    static constexpr size_t enabledOffset = pitchWidth;
    static constexpr size_t lockedOffset = pitchWidth + 1;
    static constexpr size_t gateOffset = (pitchWidth + 2 + 7) / 8 * 8;
    static constexpr size_t velocityOffset = gateOffset + 8;
    static constexpr size_t stageSize = velocityOffset + 8;
    static constexpr size_t lengthOffset = stageSize * numStages;
    static constexpr size_t startPositionOffset = lengthOffset + 4;
    static constexpr size_t positionOffset = startPositionOffset + 4 * numLanes;
    static constexpr size_t fieldsEnd = positionOffset + 4 * numLanes;
    static constexpr size_t recordSize = (fieldsEnd + 7) / 8 * 8;

    //==============================================================================
    // Ignored unless 1 <= n <= 16; lanes are kept below the new length.
    void setLength (int n)
    {
        if (n < 1 || n > numStages)
            return;

        length = n;

        for (int lane = 0; lane < numLanes; ++lane)
        {
            if (startPosition[(size_t) lane] >= n)
                startPosition[(size_t) lane] = n - 1;

            if (position[(size_t) lane] >= n)
                position[(size_t) lane] = n - 1;
        }
    }

    // Puts a lane on a stage below the length and moves its start by as many stages
    // (wrapping within the length), so that the lane plays on from that stage with
    // its offset to the start kept. Ignored for a lane or stage outside the record.
    void moveLaneTo (int lane, int stage)
    {
        if (lane < 0 || lane >= numLanes || length < 1 || length > numStages || stage < 0 || stage >= length)
            return;

        auto& start = startPosition[(size_t) lane];
        auto& current = position[(size_t) lane];
        const auto moved = (stage - current + start) % length;
        start = moved < 0 ? moved + length : moved;
        current = stage;
    }

    // Running state: the lane positions, and the pitch of every stage not locked here.
    void updateState (const StepSequencerInternal& other)
    {
        position = other.position;

        for (int s = 0; s < numStages; ++s)
            if (! stages[(size_t) s].locked)
                stages[(size_t) s].pitch = other.stages[(size_t) s].pitch;
    }

    // Settings: the stages, the length and the start positions; a lane moves with
    // the change of its start.
    void updateSettings (const StepSequencerInternal& other)
    {
        stages = other.stages;
        setLength (other.length);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto start = other.startPosition[(size_t) lane];

            if (start < 0 || start >= length)
                continue;

            auto& current = position[(size_t) lane];
            const auto moved = current + (start - startPosition[(size_t) lane]);
            current = (moved < 0 || moved >= length) ? 0 : moved;
            startPosition[(size_t) lane] = start;
        }
    }

    //==============================================================================
    void writeTo (juce::MemoryBlock& block, size_t base = 0) const
    {
        for (size_t s = 0; s < (size_t) numStages; ++s)
        {
            const auto at = base + s * stageSize;
            const auto& stage = stages[s];

            if constexpr (std::is_same_v<T, int>)
                DataRecord::writeInt (block, at, stage.pitch);
            else
                DataRecord::writeDouble (block, at, stage.pitch);

            DataRecord::writeBool (block, at + enabledOffset, stage.enabled);
            DataRecord::writeBool (block, at + lockedOffset, stage.locked);
            DataRecord::writeDouble (block, at + gateOffset, stage.gateLength);
            DataRecord::writeDouble (block, at + velocityOffset, stage.velocity);
        }

        DataRecord::writeInt (block, base + lengthOffset, length);

        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            DataRecord::writeInt (block, base + startPositionOffset + 4 * lane, startPosition[lane]);
            DataRecord::writeInt (block, base + positionOffset + 4 * lane, position[lane]);
        }
    }

    static StepSequencerInternal readFrom (const juce::MemoryBlock& block, size_t base = 0)
    {
        StepSequencerInternal record;

        for (size_t s = 0; s < (size_t) numStages; ++s)
        {
            const auto at = base + s * stageSize;
            auto& stage = record.stages[s];

            if constexpr (std::is_same_v<T, int>)
                stage.pitch = DataRecord::readInt (block, at);
            else
                stage.pitch = DataRecord::readDouble (block, at);

            stage.enabled = DataRecord::readBool (block, at + enabledOffset);
            stage.locked = DataRecord::readBool (block, at + lockedOffset);
            stage.gateLength = DataRecord::readDouble (block, at + gateOffset);
            stage.velocity = DataRecord::readDouble (block, at + velocityOffset);
        }

        record.length = DataRecord::readInt (block, base + lengthOffset);

        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            record.startPosition[lane] = DataRecord::readInt (block, base + startPositionOffset + 4 * lane);
            record.position[lane] = DataRecord::readInt (block, base + positionOffset + 4 * lane);
        }

        return record;
    }
};

static_assert (StepSequencerInternal<int>::stageSize == 24);
static_assert (StepSequencerInternal<int>::recordSize == 448);
static_assert (StepSequencerInternal<double>::stageSize == 32);
static_assert (StepSequencerInternal<double>::lengthOffset == 512);
} // namespace ModuleData
