#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// A host transport for tests: tempo, time signature, position and play state, as
// a host reports them at the start of each block.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        if (reportsOnlyChanges)
        {
            const Reported now { bpm, numerator, denominator, playing };

            if (reported.has_value() && *reported == now && ppq == playedOnTo)
                return {};

            reported = now;
            playedOnTo = ppq;
        }

        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    // Moves the position on by a number of samples at the current tempo.
    void advance (int samples, double sampleRate)
    {
        ppq += samples / sampleRate * bpm / 60.0;
        playedOnTo = ppq;
    }

    bool hasPosition = true;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;
    bool playing = false;

    // Some LV2 hosts send their position only when it changes: the first time,
    // when the tempo, time signature or play state changes, and when the position
    // moves other than by playing on (ppq set rather than advanced). Blocks in
    // between have no position at all.
    bool reportsOnlyChanges = false;

private:
    struct Reported
    {
        double bpm;
        int numerator;
        int denominator;
        bool playing;

        bool operator== (const Reported& other) const
        {
            return bpm == other.bpm && numerator == other.numerator && denominator == other.denominator && playing == other.playing;
        }
    };

    mutable std::optional<Reported> reported;
    mutable double playedOnTo = 0.0;
};
