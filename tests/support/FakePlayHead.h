#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// The times of a host's tempo map: from each change's quarter note on the host
// plays at its tempo, the first change's tempo also before it. A change that
// ramps (Ardour's ramps) moves its tempo in a straight line through the quarter
// notes, to rampsTo at the next change.
struct TempoMapTimes
{
    struct Change
    {
        double quarter;
        double bpm;
        double rampsTo = 0.0; // 0: steady
    };

    // A position played to within this of a change (sums of block lengths in
    // quarter notes are not exact) is at the change.
    static constexpr double quarterTolerance = 1.0e-9;

    // The change in effect at a quarter note, and how fast its tempo moves a
    // quarter note (0 where it holds).
    static size_t changeAt (const std::vector<Change>& map, double quarter)
    {
        size_t found = 0;

        for (size_t i = 0; i < map.size(); ++i)
            if (map[i].quarter <= quarter + quarterTolerance)
                found = i;

        return found;
    }

    static double slopeOf (const std::vector<Change>& map, size_t i)
    {
        return map[i].rampsTo > 0.0 && i + 1 < map.size() ? (map[i].rampsTo - map[i].bpm) / (map[i + 1].quarter - map[i].quarter) : 0.0;
    }

    static double bpmAt (const std::vector<Change>& map, double quarter)
    {
        const auto i = changeAt (map, quarter);
        return map[i].bpm + slopeOf (map, i) * std::max (0.0, quarter - map[i].quarter);
    }

    static double nextChangeAfter (const std::vector<Change>& map, double quarter)
    {
        for (const auto& change : map)
            if (change.quarter > quarter + quarterTolerance)
                return change.quarter;

        return std::numeric_limits<double>::infinity();
    }

    // The time from one quarter note to another within one change's stretch.
    static double secondsWithin (const std::vector<Change>& map, double from, double to)
    {
        const auto slope = slopeOf (map, changeAt (map, from));
        return slope == 0.0 ? (to - from) * 60.0 / bpmAt (map, from) : 60.0 / slope * std::log (bpmAt (map, to) / bpmAt (map, from));
    }

    static double secondsBetween (const std::vector<Change>& map, double from, double to)
    {
        if (to < from)
            return -secondsBetween (map, to, from);

        auto seconds = 0.0;

        for (auto at = from; at < to;)
        {
            const auto next = std::min (to, nextChangeAfter (map, at));
            seconds += secondsWithin (map, at, next);
            at = next;
        }

        return seconds;
    }

    static double quarterAfter (const std::vector<Change>& map, double from, double seconds)
    {
        auto at = from;

        while (seconds > 0.0)
        {
            const auto tempo = bpmAt (map, at);
            const auto slope = slopeOf (map, changeAt (map, at));
            const auto next = nextChangeAfter (map, at);
            const auto reached = slope == 0.0 ? at + seconds * tempo / 60.0 : at + tempo * (std::exp (slope * seconds / 60.0) - 1.0) / slope;

            if (reached <= next)
                return reached;

            seconds -= secondsWithin (map, at, next);
            at = next;
        }

        return at;
    }
};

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
            const Reported now { tempoAt (ppq), numerator, denominator, playing };

            if (reported.has_value() && *reported == now && ppq == playedOnTo)
                return {};

            reported = now;
            playedOnTo = ppq;
        }

        const auto tempo = tempoAt (ppq);

        PositionInfo info;
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature { numerator, denominator });

        if (givesQuarterNotes)
        {
            const auto given = playing && jitterQuarters > 0.0 ? ppq + (2.0 * jitterDraws.nextDouble() - 1.0) * jitterQuarters : ppq;
            info.setPpqPosition (ticksPerQuarter > 0 ? std::floor (given * ticksPerQuarter) / ticksPerQuarter : given);
        }
        else
        {
            // A position set rather than played to moves the sample count by the
            // time the host takes between the two.
            samples += (juce::int64) std::llround (secondsBetween (samplesAtPpq, ppq) * sampleRate);
            samplesAtPpq = ppq;
            info.setTimeInSamples (samples);
        }

        info.setIsPlaying (playing);
        return info;
    }

    // Moves the position on by a number of samples, across the tempo map.
    void advance (int numSamples, double rate)
    {
        ppq = quarterAfter (ppq, numSamples / rate);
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

    // Hosts that count their musical position in ticks give it cut down to a
    // whole tick (Ardour 7: 1920 a quarter note); 0 gives it exactly.
    int ticksPerQuarter = 0;

    // Some give it jittering about where they play, by up to this many quarter
    // notes either way, while they play (read off a clock apart from the audio's).
    double jitterQuarters = 0.0;
    mutable juce::Random jitterDraws { 76 };

    // A tempo map: from each change's quarter note on the host plays at its tempo
    // (the first change's tempo also before it), and reports the tempo in effect
    // where a block starts. Empty: bpm throughout, as set.
    using TempoChange = TempoMapTimes::Change;
    std::vector<TempoChange> tempoMap;

    double tempoAt (double quarter) const { return tempoMap.empty() ? bpm : TempoMapTimes::bpmAt (tempoMap, quarter); }

    // The time the host takes from one quarter note to a later one.
    double secondsBetween (double from, double to) const
    {
        return tempoMap.empty() ? (to - from) * 60.0 / bpm : TempoMapTimes::secondsBetween (tempoMap, from, to);
    }

    // Where the host is after playing on for a time from a quarter note.
    double quarterAfter (double from, double seconds) const
    {
        return tempoMap.empty() ? from + seconds * bpm / 60.0 : TempoMapTimes::quarterAfter (tempoMap, from, seconds);
    }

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
