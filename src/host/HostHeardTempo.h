#pragma once

#include <algorithm>
#include <array>
#include <optional>

// The tempo a host's positions move at, where it gives another. Ardour 7 gives a
// ramp's first tempo in every position while the ramp plays, its bar and beat
// following the ramp: the chain, playing at the tempo given, would run ahead of
// a ramp down (behind one up) within every block, by more the further the ramp
// has gone. The positions' growth against the host's frames tells the tempo they
// move at: a curve of the second degree (a tempo moving in a straight line) laid
// through the positions of the last third of a second or so, its slope taken at
// the newest. The host rounds its positions to its tick, so the slope is only
// told where it lies off the tempo given by more than the rounding of every
// position laid through could make it (and by more than a ramp moves in a block);
// from then on, until the host gives another tempo or the caller forgets it, the
// positions' tempo is the one heard. A host whose positions keep to its tempo is
// never heard otherwise.
//
// Used on the audio thread only; it allocates nothing.
class HostHeardTempo
{
public:
    // A position the host played on into from the last one heard (call reset()
    // first where it did not: it stood, moved, dropped too much, or its positions
    // are read otherwise from here): its frame, where its bar and beat put it in
    // quarter notes, the tempo it gives there, its tick in quarter notes and the
    // host's sample rate. Gives the tempo its positions move at where they were
    // heard moving at another than the one given; else nothing.
    std::optional<double> hear (double frame, double quarterNotes, double givenBpm, double tick, double sampleRate) noexcept;

    // The host moved while it played (a loop's wrap, a locate) at the tempo it
    // gave before: the positions heard before lie elsewhere, but the tempos heard
    // along the way are kept. Where it lands on a stretch it was heard playing
    // through at another tempo than given, it plays there at the tempo heard then
    // (a loop inside a ramp plays the ramp's stretch at every pass), until its
    // positions tell the tempo again.
    void moved() noexcept;

    // Forgets everything, the tempos heard along the way too (the host stood: the
    // user may change its map).
    void reset() noexcept;

    // How far back the positions laid through reach, in seconds of the host's
    // frames, and how many of them lie in that span at most.
    static constexpr double span = 0.35;
    static constexpr int pointsInSpan = 24;

    // The fewest positions a slope is read from: fewer leave too little of their
    // rounding to be seen.
    static constexpr int minPoints = 8;

private:
    // The last `capacity` items kept, the newest first (back (0)).
    template <typename Item, int capacity>
    struct Latest
    {
        std::array<Item, (size_t) capacity> items {};
        int count = 0, newest = 0;

        void keep (const Item& item) noexcept
        {
            newest = count == 0 ? 0 : (newest + 1) % capacity;
            items[(size_t) newest] = item;
            count = std::min (count + 1, capacity);
        }

        const Item& back (int i) const noexcept { return items[(size_t) ((newest - i + capacity) % capacity)]; }
        void clear() noexcept { count = newest = 0; }
    };

    struct Point
    {
        double frame = 0.0, quarterNotes = 0.0;
    };

    Latest<Point, pointsInSpan + 2> points;
    double bpmGiven = 0.0;
    bool heard = false;

    // The tempos heard along the way, an eighth note apart or more, in the order
    // played; a stretch between two in a row no longer than a quarter note was
    // played through.
    struct Heard
    {
        double quarterNotes = 0.0, bpm = 0.0;
    };

    static constexpr double trailSpacing = 0.125, trailGap = 1.0;
    Latest<Heard, 128> trail;

    void keepOnTrail (double quarterNotes, double bpm) noexcept;
    std::optional<double> onTrail (double quarterNotes) const noexcept;
};
