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
// bar 0. A jump to a bar in another meter than the stretch it lies in contradicts
// what was heard there (the user has changed the map since): that stretch and what
// followed it are forgotten, and the bar is counted as if they had never been heard.
//
// The trail keeps a bounded number of stretches: beyond, the one heard least
// recently (never the first) is forgotten, and the bars it held are unknown, not
// counted in the meter of the stretch before; the stretches after it keep their
// downbeats.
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

    void reset() noexcept
    {
        count = 0;
        forgottenBeyondLast = false;
    }

    // The stretches kept; the oldest is forgotten beyond.
    static constexpr int capacity = 256;

private:
    struct Stretch
    {
        int64_t bar = 0;           // the host's bar where it begins
        double quarterNotes = 0.0; // its downbeat
        Meter meter;
        uint64_t lastHeard = 0;
        bool forgottenBefore = false; // the bars since the stretch before were in a stretch forgotten
    };

    // The stretch a bar is counted in: the last that begins at or before it, the
    // first for a bar before every stretch.
    int stretchOf (int64_t bar) const noexcept;

    // Whether a bar lies among bars whose stretch was forgotten.
    bool forgotten (int64_t bar, int stretch) const noexcept;

    // Puts a stretch before the one at index at, forgetting the one heard least
    // recently when full.
    void insert (int at, Stretch stretch) noexcept;

    std::array<Stretch, capacity> stretches {};
    int count = 0;
    bool forgottenBeyondLast = false;
    uint64_t heardCount = 0;
};
