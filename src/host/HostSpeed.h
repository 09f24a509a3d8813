#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The speed a host plays at where it does not say (a VST3 host's varispeed): its
// sample count and its position both advance by that speed times the samples it
// plays, its tempo as before. The chain, playing at the tempo given, would run
// ahead or behind within every block; it plays at the tempo times the speed. The
// speed is told only by repeated evidence: the last blocks the host played on
// through, at least four in a row, in each of which its count grew with its
// position, by what was played times about the same speed; exactly where the
// host's position is exact, else by its sample count, which its position then
// agrees with to within one of Ardour's ticks. A block whose count grew otherwise
// (a period dropped, a locate, a wrap) starts the evidence afresh and is never a
// speed. A host whose position moves as its tempo says (an LV2 host, which gives
// its tempo times its speed) plays at speed 1 here.
//
// Used on the audio thread only.
class HostSpeed
{
public:
    // A position the host gives while it played on: its quarter notes, its sample
    // count and its tempo, the samples played since the last one given, and the
    // sample rate. Gives the speed the host plays at.
    double heard (double quarterNotes, int64_t sample, double bpm, int playedSamples, double sampleRate) noexcept;

    double speed() const noexcept { return current; }

    // Whether the speed was told by an exact position.
    bool isExact() const noexcept { return exact; }

    // The host stopped or gave no position to measure from: the next one heard
    // starts a new measure, at speed 1 until it shows another.
    void reset() noexcept
    {
        last.reset();
        count = next = 0;
        current = 1.0;
        exact = false;
    }

private:
    struct Last
    {
        double quarterNotes;
        int64_t sample;
        double bpm;
    };

    struct Block
    {
        double played, grew, positionGrew;
    };

    static constexpr int window = 32;
    static constexpr int blocksShowingSpeed = 4;
    std::optional<Last> last;
    std::array<Block, window> blocks {};
    int count = 0, next = 0;
    double current = 1.0;
    bool exact = false;
};
