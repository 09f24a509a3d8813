#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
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

        if (givesQuarterNotes)
        {
            info.setPpqPosition (ppq);
        }
        else
        {
            // A position set rather than played to moves the sample count by as
            // much at the current tempo.
            samples += (juce::int64) std::llround ((ppq - samplesAtPpq) * 60.0 / bpm * sampleRate);
            samplesAtPpq = ppq;
            info.setTimeInSamples (samples);
        }

        info.setIsPlaying (playing);
        return info;
    }

    // Moves the position on by a number of samples at the current tempo.
    void advance (int numSamples, double rate)
    {
        ppq += numSamples / rate * bpm / 60.0;
        playedOnTo = ppq;
        samples += numSamples;
        samplesAtPpq = ppq;
        sampleRate = rate;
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

    // Ardour's time:Position gives the bar, the beat within it and the frame but
    // not time:beat, the one field JUCE's LV2 wrapper reads the quarter-note
    // position from: through it such a host gives its position in samples only,
    // counted at sampleRate (the rate of the last advance).
    bool givesQuarterNotes = true;
    double sampleRate = 48000.0;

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

    // The position in samples, and the position in quarter notes it stands for.
    mutable juce::int64 samples = 0;
    mutable double samplesAtPpq = 0.0;
};
