#pragma once

#include "engine/StepSequencerInternal.h"

namespace ModuleData
{
// The Morph module's record: a 16-stage step sequence whose stage pitches are
// values normalised to a pitch range (0 is rangeLow, 1 is rangeHigh), and the
// settings of their re-randomisation every few finished loops.
struct TuringMachine : StepSequencerInternal<double>
{
    using Sequence = StepSequencerInternal<double>;

    int rangeLow = -12;
    int rangeHigh = 12;
    int changesPerLoop = 1;
    int changeFrequency = 1;
    int loopsSinceChange = 0;
    std::array<int, numStages> candidateStages {};

    // Every stage enabled and unlocked with factors 1.0, the given length, and 16
    // random stage values drawn from this thread's generator.
    explicit TuringMachine (int length);

    //==============================================================================
    static constexpr size_t rangeLowOffset = Sequence::recordSize;
    static constexpr size_t rangeHighOffset = rangeLowOffset + 4;
    static constexpr size_t changesPerLoopOffset = rangeLowOffset + 8;
    static constexpr size_t changeFrequencyOffset = rangeLowOffset + 12;
    static constexpr size_t loopsSinceChangeOffset = rangeLowOffset + 16;
    static constexpr size_t candidateStagesOffset = rangeLowOffset + 20;
    static constexpr size_t recordSize = 664;

    //==============================================================================
    // The pitch a normalised value plays: the range scaled and rounded to the
    // nearest integer, halves to even. A value that is not finite plays rangeLow.
    double getPitchForValue (double value) const noexcept;

    // The pitch of a stage; a stage outside 0..15 plays value 0.
    double getStagePitch (int stage) const noexcept;

    // The normalised value that plays a pitch. Over a zero-width range the value is
    // reckoned over a width of one step and kept in 0..1, so it is always finite.
    double getValueForPitch (int pitch) const noexcept;

    // Gives min (changesPerLoop, unlocked stages of the loop) distinct unlocked
    // stages a new random value.
    void recalculateStages();

    // A lane's step; lane 0 wrapping to stage 0 finishes a loop.
    void advance (int lane);

    // Every lane back to its start; counts as a finished loop.
    void reset();

    // Sets the range unless top is below bottom. Locked stages keep the pitch they
    // play as far as the new range allows; unlocked ones move with the range.
    void setRange (int bottom, int top);

    // The range between semitones and scale degrees (stage values are unit-free).
    void convertRangeToScaleDegrees();
    void convertRangeToSemitones();

    void writeTo (juce::MemoryBlock& block) const;
    static TuringMachine readFrom (const juce::MemoryBlock& block);

private:
    struct NoDraws {};
    explicit TuringMachine (NoDraws) {}

    void countFinishedLoop();
};

static_assert (TuringMachine::rangeLowOffset == 576);
static_assert (TuringMachine::candidateStagesOffset + 4 * TuringMachine::numStages + 4 == TuringMachine::recordSize);
} // namespace ModuleData
