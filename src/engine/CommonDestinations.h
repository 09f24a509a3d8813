#pragma once

#include "engine/MidiModule.h"

// The assignable-parameter destinations the pitch modules share: the generated
// notes' length and velocity (ids 0 and 1) and the speed of a regular progression
// (id 2), with the value mappings they all use.
class CommonDestinations
{
public:
    // Appends 0 "Note length" and 1 "Velocity" (MIDI output, generate role) and
    // 2 "Sequence speed" (regular progression), in that order.
    static void addNoteAndSpeed (const MidiModule& module, bool forMidiOutput,
                                 juce::Array<MidiModule::ParameterDestination>& destinations);

    // Applies ids 0 to 2; returns false, changing nothing, for any other id.
    static bool applyNoteAndSpeed (MidiModule& module, int destinationId, float value);

    // The value that applies ids 0 to 2 as they stand; none for any other id, or a
    // note length of a kind no value sets.
    static std::optional<float> valueOfNoteAndSpeed (const MidiModule& module, int destinationId);

    // The value 0..1 that a mapping x = roundUp (value * steps) + lowest gives x from.
    static float valueOfStep (int x, int lowest, int steps) noexcept { return unit ((double) (x - lowest) / (double) steps); }

    // The value of a stage pitch, over the span the product's pitch dials have
    // (12 semitones each way for Saltmere, 24 otherwise).
    static float valueOfPitch (int pitch, int span) noexcept { return valueOfStep (pitch, -span, 2 * span); }

    // x kept in 0..1.
    static float unit (double x) noexcept { return (float) juce::jlimit (0.0, 1.0, x); }

    // The value of ids 0 to 2, or of a stage's pair of settings: ids 3 + 2k and
    // 4 + 2k are stage k's pitch and its second setting, whose value second gives.
    template <typename Stages, typename Second>
    static std::optional<float> valueOfStagePair (const MidiModule& module, const Stages& stages, int destinationId, int span, Second&& second)
    {
        if (destinationId < 3)
            return valueOfNoteAndSpeed (module, destinationId);

        const auto& stage = stages[(size_t) ((destinationId - 3) / 2)];
        return destinationId % 2 == 1 ? valueOfPitch (stage.pitch, span) : second (stage);
    }

    // int (x + 0.5) on a single-precision sum: halves round up for x >= 0.
    static int roundUp (float x) noexcept { return (int) (x + 0.5f); }

    // Nearest integer, halves to the even neighbour, whatever the FPU rounding mode.
    static double roundHalfEven (double x) noexcept;
};
