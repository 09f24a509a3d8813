#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The musical position of a host that gives its position in samples but not in
// quarter notes. Samples alone say nothing of the tempo changes before them, so
// the trail keeps those it has heard: each block tells it the sample the host is
// at and the tempo in effect there, and a tempo other than the one it holds for
// that sample starts a new stretch there. A position is then counted from the
// start of its stretch at that stretch's tempo, so that playing across a change,
// and jumping or looping back over one the host played across before, keeps the
// host's beats; only changes the host never played across are unknown (the host
// is taken to have played at the tempo it first gives from sample 0).
//
// Used on the audio thread only; it allocates nothing.
class HostTempoTrail
{
public:
    // The position in quarter notes of the host's sample, where the host gives
    // bpm quarter notes a minute at sampleRate samples a second.
    double quarterNotesAt (juce::int64 sample, double bpm, double sampleRate);

    void reset() noexcept { count = 0; }

    // Whether the host has given one tempo throughout what the trail heard.
    bool holdsOneTempo() const noexcept { return count <= 1; }

    // The stretches kept; the oldest is forgotten beyond.
    static constexpr int capacity = 256;

private:
    struct Stretch
    {
        juce::int64 start = 0; // the host's sample where it begins
        double quarterNotes = 0.0;  // the position there
        double bpm = 0.0;
    };

    std::array<Stretch, capacity> stretches {};
    int count = 0;
};
