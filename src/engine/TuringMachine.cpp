/*
 * Holds a loop of random values, turns them into pitches of a range on request and redraws some of
 * them as loops finish. A loop counts as finished when lane 0 wraps to stage 0 or on a reset; at
 * the changeFrequency-th one the unlocked stages are redrawn and the count starts over. Pitches
 * are not stored, so a new range changes what unlocked stages play without touching their values.
 * No method here takes a lock.
 */
#include "engine/TuringMachine.h"

#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"
#include "engine/CommonDestinations.h"

#include <cmath>
#include <limits>

namespace ModuleData
{
namespace
{
double finiteOrZero (double value) noexcept { return std::isfinite (value) ? value : 0.0; }
} // namespace

TuringMachine::TuringMachine (int initialLength)
{
    setLength (initialLength);

    for (auto& stage : stages)
        stage.pitch = ThreadRandom::get().nextDouble();
}

double TuringMachine::getPitchForValue (double value) const noexcept
{
    const auto width = (double) rangeHigh - (double) rangeLow;
    return CommonDestinations::roundHalfEven (width * finiteOrZero (value) + (double) rangeLow);
}

double TuringMachine::getStagePitch (int stage) const noexcept
{
    const auto value = (stage >= 0 && stage < numStages) ? stages[(size_t) stage].pitch : 0.0;
    return getPitchForValue (value);
}

double TuringMachine::getValueForPitch (int pitch) const noexcept
{
    const auto width = (double) rangeHigh - (double) rangeLow;
    const auto offset = (double) pitch - (double) rangeLow;

    // Inverse of getPitchForValue(): in -12..12, pitch 6 gives 18 / 24 = 0.75. Not clamped, so a
    // pitch outside the range gives a value outside 0..1 that still plays it.
    if (width > 0.0)
        return offset / width;

    return juce::jlimit (0.0, 1.0, offset);
}

void TuringMachine::recalculateStages()
{
    if (length <= 0)
        return;

    int candidates = 0;

    for (int s = 0; s < juce::jmin (length, numStages); ++s)
        if (! stages[(size_t) s].locked)
            candidateStages[(size_t) candidates++] = s;

    // The loop below tests its limit only after a draw, so a count of zero must leave here or one
    // stage would still change.
    if (candidates == 0 || changesPerLoop <= 0)
        return;

    auto& random = ThreadRandom::get();

    // A partial shuffle: each pick is swapped behind the candidates still open, so it cannot be
    // drawn twice. From 0, 2, 5, picking the first leaves 5, 2, 0, and the next draw sees only 5
    // and 2.
    for (int j = 0; j < candidates; ++j)
    {
        const auto last = (size_t) (candidates - 1 - j);
        const auto pick = (size_t) random.nextInt (candidates - j);
        const auto stage = candidateStages[pick];
        stages[(size_t) stage].pitch = random.nextDouble();
        candidateStages[pick] = candidateStages[last];
        candidateStages[last] = stage;

        if (j + 1 >= changesPerLoop)
            break;
    }
}

void TuringMachine::countFinishedLoop()
{
    // A count read from a record may already be at the maximum, where one more would overflow.
    if (loopsSinceChange < std::numeric_limits<int>::max())
        ++loopsSinceChange;

    if (loopsSinceChange >= changeFrequency)
    {
        recalculateStages();
        loopsSinceChange = 0;
    }
}

void TuringMachine::advance (int lane)
{
    if (lane < 0 || lane >= numLanes)
        return;

    auto& current = position[(size_t) lane];
    ++current;

    if (current >= length || current < 0)
        current = 0;

    if (lane == 0 && current == 0)
        countFinishedLoop();
}

void TuringMachine::reset()
{
    position = startPosition;
    countFinishedLoop();
}

void TuringMachine::setRange (int bottom, int top)
{
    if (top < bottom)
        return;

    const auto oldLow = (double) rangeLow;
    const auto oldWidth = (double) rangeHigh - oldLow;
    rangeLow = bottom;
    rangeHigh = top;

    // A zero-width range plays rangeLow from every value; reckoning it as one
    // step wide keeps the stored values finite.
    const auto newWidth = juce::jmax (1.0, (double) top - (double) bottom);

    // A locked 0.75 in -12..12 plays 6; for a new range 0..12 it becomes (0.75 * 24 - 12 - 0) / 12
    // = 0.5, which plays 6 again. A pitch outside the new range moves to its nearer end.
    for (auto& stage : stages)
        if (stage.locked)
            stage.pitch = juce::jlimit (0.0, 1.0, (finiteOrZero (stage.pitch) * oldWidth + oldLow - bottom) / newWidth);
}

// Writes the ends directly, not through setRange(): the unit changes, so locked stages keep their
// value, not their pitch number.
void TuringMachine::convertRangeToScaleDegrees()
{
    rangeLow = VireonCommon::transformSemitoneToScaleDegree (rangeLow);
    rangeHigh = VireonCommon::transformSemitoneToScaleDegree (rangeHigh);
}

void TuringMachine::convertRangeToSemitones()
{
    rangeLow = VireonCommon::transformScaleDegreeToSemitone (rangeLow);
    rangeHigh = VireonCommon::transformScaleDegreeToSemitone (rangeHigh);
}

void TuringMachine::writeTo (juce::MemoryBlock& block) const
{
    Sequence::writeTo (block);
    DataRecord::writeInt (block, rangeLowOffset, rangeLow);
    DataRecord::writeInt (block, rangeHighOffset, rangeHigh);
    DataRecord::writeInt (block, changesPerLoopOffset, changesPerLoop);
    DataRecord::writeInt (block, changeFrequencyOffset, changeFrequency);
    DataRecord::writeInt (block, loopsSinceChangeOffset, loopsSinceChange);

    for (size_t i = 0; i < (size_t) numStages; ++i)
        DataRecord::writeInt (block, candidateStagesOffset + 4 * i, candidateStages[i]);
}

TuringMachine TuringMachine::readFrom (const juce::MemoryBlock& block)
{
    // Built without the 16 random draws, which would be overwritten at once and would needlessly
    // advance the thread's generator.
    TuringMachine record { NoDraws {} };
    static_cast<Sequence&> (record) = Sequence::readFrom (block);

    // A stage value that is not a number would be saved again as one.
    for (auto& stage : record.stages)
        stage.pitch = finiteOrZero (stage.pitch);

    record.rangeLow = DataRecord::readInt (block, rangeLowOffset);
    record.rangeHigh = DataRecord::readInt (block, rangeHighOffset);
    record.changesPerLoop = DataRecord::readInt (block, changesPerLoopOffset);
    record.changeFrequency = DataRecord::readInt (block, changeFrequencyOffset);
    record.loopsSinceChange = DataRecord::readInt (block, loopsSinceChangeOffset);

    for (size_t i = 0; i < (size_t) numStages; ++i)
        record.candidateStages[i] = DataRecord::readInt (block, candidateStagesOffset + 4 * i);

    return record;
}
} // namespace ModuleData
