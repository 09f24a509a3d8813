#pragma once

// Where the chain's count lies within a tick of a host that cuts its positions
// down to a grid of ticks: the band the positions it gives span back of the
// chain's count while the two play on together. A tempo stepping inside a block
// puts the chain's count off that band (the chain played the whole block at the
// tempo before) by what the host's next position shows only to a tick: every
// position given after narrows where the count may lie, and puts it there
// where it lies elsewhere, until the chain stands on the host's beat
// to the sample, or as closely as the places in the tick its blocks start at
// tell.
//
// Quarter notes throughout; a position's lead is how far it lies ahead of the
// chain's count (back of it: below 0). Used on the audio thread only; it
// allocates nothing.
class HostTickPhase
{
public:
    // The host played on with the chain, at a steady tempo, and neither moved.
    void heardPlayingOn (double lead) noexcept;

    // The chain's count may have stepped off the band, the host's tick being so
    // long: it is put back from the next position on, where a band was learned wide
    // enough to tell, and no position led the count by more than the slack. Each
    // move of the count is told (countMoved).
    void steppedOff (double lead, double tick, double slack) noexcept;

    // While the chain is put back, a position given as the host plays on at a
    // steady tempo: how far to move the count, to the nearest place it may lie
    // now (0 where it may lie where it stands).
    double narrowedBy (double lead) noexcept;

    // Whether the chain is being put back; that its count moved by so much.
    bool putsBack() const noexcept { return putting; }
    void countMoved (double by) noexcept;

    // Stops putting the chain back where the host's tick is known to the sample
    // now: that many quarter notes.
    void endWithin (double quarterNotes) noexcept;

    // The chain or the host moved otherwise, or the host stopped: the band is
    // learned afresh.
    void reset() noexcept;

private:
    // The band: the least and the most lead heard since the chain and the host last
    // moved apart (their relation holds until then; the longer it was heard, the
    // more of the tick it shows), and how many positions showed it.
    static constexpr int leastHeard = 24;
    double lowest = 0.0, highest = 0.0;
    int heard = 0;

    // Where the chain's count may lie, as a move of it: between these.
    bool putting = false;
    double fewest = 0.0, most = 0.0;
};
