#pragma once

#include <array>
#include <cstdint>
#include <utility>

// The position in quarter notes of a host that gives its bar and the beat in the
// bar but not the quarter notes before them. The bar number alone says nothing of
// the meter changes before it, so the trail keeps those it has heard: each
// position tells it the bar the host is in and that bar's meter, and a meter other
// than the one it holds for that bar starts a new stretch there. A bar is then
// counted from the start of its stretch in that stretch's meter, so that playing
// across a change, and jumping or looping back over one the host played across
// before, keeps the host's own count (the one a host giving quarter notes gives).
//
// Of a change the host never played across (it jumped past it) the quarters before
// are unknown: a stretch that begins there begins on a whole quarter note, so that
// the bar's downbeat, and the notes counted from it, fall on the grid of whole
// quarters. The host is taken to have played in the meter it first gives from
// bar 0.
//
// Used on the audio thread only; it allocates nothing.
class HostMeterTrail
{
public:
    struct Meter
    {
        double beatsPerBar = 4.0;
        double beatUnit = 4.0;

        double quartersPerBar() const noexcept { return beatsPerBar * 4.0 / beatUnit; }
        bool operator== (const Meter& other) const noexcept { return beatsPerBar == other.beatsPerBar && beatUnit == other.beatUnit; }
    };

    // The position in quarter notes of the downbeat of a bar in the given meter;
    // playedInto tells whether the host played on into this position from the last
    // one it gave, or jumped here.
    double downbeatOf (int64_t bar, Meter meter, bool playedInto);

    // The downbeat of a bar as the stretches kept count it, and the meter they
    // hold for it; nothing is learnt.
    std::pair<double, Meter> countedDownbeatOf (int64_t bar) const;

    // Whether a stretch kept begins after one bar, up to and including another.
    bool holdsChangeBetween (int64_t afterBar, int64_t uptoBar) const noexcept;

    // Forgets the stretches that begin after one bar, up to and including another,
    // and moves the downbeats of those beyond by a number of quarter notes: the
    // host has played across those bars without them, so its map has changed since
    // they were heard.
    void forgetChangesBetween (int64_t afterBar, int64_t uptoBar, double laterBy) noexcept;

    void reset() noexcept { count = 0; }

    // The stretches kept; the oldest is forgotten beyond.
    static constexpr int capacity = 256;

private:
    struct Stretch
    {
        int64_t bar = 0;           // the host's bar where it begins
        double quarterNotes = 0.0; // its downbeat
        Meter meter;
    };

    std::array<Stretch, capacity> stretches {};
    int count = 0;
};
