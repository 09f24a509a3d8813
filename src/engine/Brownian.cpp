/*
 * Moves a lane's degree one step per call, and converts, limits and stores what the walk uses.
 * Position and cascade flag belong to each lane, while range, steps and boundary mode are shared,
 * and lane 0 also feeds the recent-note history. The range methods change only the bounds and
 * leave positions to the next increment(). writeTo() lays the record out at fixed offsets, and two
 * readers take back settings and walk state separately.
 */
#include "engine/Brownian.h"

#include "common/ThreadRandom.h"
#include "engine/DataRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ModuleData
{
namespace
{
// Stored steps and ranges are taken as they are, so the walk is reckoned in 64
// bits and brought back into an int.
int saturate (juce::int64 value) noexcept
{
    return (int) std::clamp (value, (juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max());
}
} // namespace

void Brownian::increment (int lane)
{
    if (lane < 0 || lane >= numLanes)
        return;

    const auto index = (size_t) lane;
    const juce::int64 current = position[index];
    const juce::int64 low = rangeLow;
    const juce::int64 high = rangeHigh;
    // Judged before the step and including the bounds, so a position left outside by a narrowed
    // range counts too: at 7 with the high bound cut to 5, either default step lands above 5 and
    // wraps to 0 or cascades from 4.
    const auto atEdge = current <= low || current >= high;
    juce::int64 next;

    if (cascading[index])
    {
        if (current > 0)
        {
            next = current - stepDown;
            // The cascade ends on reaching or passing 0: with the default steps, 6 falls by one
            // until 0, while -3 rises straight to 1.
            cascading[index] = next > 0;
        }
        else
        {
            next = current + stepUp;
            cascading[index] = next < 0;
        }
    }
    else
    {
        const auto falls = ThreadRandom::get().nextDouble() <= fallProbability;
        next = falls ? current - stepDown : current + stepUp;
    }

    if (atEdge)
    {
        if (next < low || next > high)
        {
            if (boundaryMode == BoundaryMode::cascade)
            {
                // The restart is measured from the bound, not from the overshoot: by default a
                // fall from -7 resumes at -3, a rise from 7 at 6.
                next = next < low ? low + stepUp : high - stepDown;
                cascading[index] = true;

                // A range narrower than the step would turn the walk out of the other side.
                if (low <= high)
                    next = std::max (low, std::min (high, next));
            }
            else if (boundaryMode == BoundaryMode::wrap)
            {
                next = 0;
            }
        }
    }
    else
    {
        // A step from inside stops on the bound; only the next one outward wraps or cascades.
        next = std::max (low, std::min (high, next));
    }

    position[index] = saturate (next);

    if (lane == 0)
    {
        // Rotating brings the oldest entry to the back, where the new degree overwrites it, so the
        // history runs oldest to newest.
        std::rotate (recentNotes.begin(), recentNotes.begin() + 1, recentNotes.end());
        recentNotes.back() = position[index];

        if (newNoteCount < std::numeric_limits<int>::max())
            ++newNoteCount;
    }
}

double Brownian::degreeToPitch (int degree) noexcept
{
    // floor, unlike integer division, keeps the remainder in 0..6 for negative degrees: -8 gives
    // octave -2 and remainder 6, so -24 + 10.5 = -13.5.
    const auto octaves = (juce::int64) std::floor ((double) degree / 7.0);
    const auto withinOctave = (juce::int64) degree - 7 * octaves;
    return 12.0 * (double) octaves + degreeOffsets[withinOctave];
}

void Brownian::setRangeLow (int degree, int limit) noexcept
{
    // A negative limit counts as 0, since std::clamp needs its lower bound no higher than its
    // upper.
    const auto low = std::clamp (degree, -std::max (limit, 0), 0);

    if (low <= rangeHigh)
        rangeLow = low;
}

void Brownian::setRangeHigh (int degree, int limit) noexcept
{
    const auto high = std::clamp (degree, 0, std::max (limit, 0));

    if (high >= rangeLow)
        rangeHigh = high;
}

bool Brownian::limitRange (int limit) noexcept
{
    // Afterwards low <= 0 <= high holds whatever was stored, so the bounds cannot cross: limit 5
    // turns -7..7 into -5..5 and returns true.
    const auto widest = std::max (limit, 0);
    const auto low = std::clamp (rangeLow, -widest, 0);
    const auto high = std::clamp (rangeHigh, 0, widest);
    const auto changed = low != rangeLow || high != rangeHigh;
    rangeLow = low;
    rangeHigh = high;
    return changed;
}

void Brownian::writeTo (juce::MemoryBlock& block) const
{
    DataRecord::writeDouble (block, fallProbabilityOffset, fallProbability);
    DataRecord::writeInt (block, stepUpOffset, stepUp);
    DataRecord::writeInt (block, stepDownOffset, stepDown);

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        DataRecord::writeInt (block, positionOffset + 4 * lane, position[lane]);
        DataRecord::writeBool (block, cascadingOffset + lane, cascading[lane]);
    }

    DataRecord::writeInt (block, rangeHighOffset, rangeHigh);
    DataRecord::writeInt (block, rangeLowOffset, rangeLow);

    for (size_t i = 0; i < (size_t) numRecentNotes; ++i)
        DataRecord::writeInt (block, recentNotesOffset + 4 * i, recentNotes[i]);

    DataRecord::writeInt (block, newNoteCountOffset, newNoteCount);
    DataRecord::writeInt (block, boundaryModeOffset, boundaryMode);

    // Written for the record's layout only; neither reader takes these back, as the offsets are
    // constants.
    for (size_t i = 0; i < 7; ++i)
        DataRecord::writeDouble (block, degreeOffsetsOffset + 8 * i, degreeOffsets[i]);
}

// Leaves positions, cascades and history alone, so settings can change without restarting the
// walk.
void Brownian::readSettingsFrom (const juce::MemoryBlock& block)
{
    fallProbability = DataRecord::readDouble (block, fallProbabilityOffset);
    stepUp = DataRecord::readInt (block, stepUpOffset);
    stepDown = DataRecord::readInt (block, stepDownOffset);
    rangeHigh = DataRecord::readInt (block, rangeHighOffset);
    rangeLow = DataRecord::readInt (block, rangeLowOffset);
    boundaryMode = DataRecord::readInt (block, boundaryModeOffset);
}

void Brownian::readStateFrom (const juce::MemoryBlock& block)
{
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        position[lane] = DataRecord::readInt (block, positionOffset + 4 * lane);
        cascading[lane] = DataRecord::readBool (block, cascadingOffset + lane);
    }

    for (size_t i = 0; i < (size_t) numRecentNotes; ++i)
        recentNotes[i] = DataRecord::readInt (block, recentNotesOffset + 4 * i);

    newNoteCount = DataRecord::readInt (block, newNoteCountOffset);
}
} // namespace ModuleData
