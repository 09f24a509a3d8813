#pragma once

#include <optional>
#include <utility>

// A host's loop, as the plug-in hears it. A host whose transport runs ahead of
// what it plays by its output latency (Ardour on JACK) wraps from the loop's end
// to its start inside a block, and tells the plug-in only in the next block, which
// starts past the loop's start: the chain, playing on beyond the end, sounded the
// loop's first beat too early and lost it from the loop.
//
// A host that gives its loop's points (VST3 hosts with their cycle) has the chain
// wrap where the loop ends from the first pass on. Otherwise the loop is learned
// from the host's wraps: its length is how far the host jumped back from where it
// had played to, its start the last sixteenth note at or before where the host
// now is. Loops begin on the grid (the bars and beats hosts snap them to), their
// ends anywhere: a jump back whose start the block before did not pass is taken
// for a jump; and a loop wraps the same way every time, where a jump back by
// whole bars does so once. A loop learned is a guess the host may prove wrong (it
// leaves the loop, or drags its end): the processor then lets the loop's first
// stage, struck on the host's beat there, sound whole, and moves on with the host
// by the loop's length. The loop's start, which the block before passed, is
// played at the next block's first sample: from the first wrap on where the
// host's sample count went back with it (a count of bars that changes while the
// host plays on is no wrap), and once the host has wrapped the same way twice
// from an end on the grid, the chain wraps where the loop ends, inside the block,
// as the host does. A loop whose end lies off the grid is wrapped where the host
// is heard to have wrapped, at the next block's first sample: wrapping there
// ahead of the host would cut the step sounding at the end, which the host may
// yet play on.
//
// Quarter notes throughout; used on the audio thread only.
class HostLoop
{
public:
    // A jump taken for the loop's wrap: how far before the host's position the
    // loop's start lies (0 where it is not to be played at once), and where the
    // chain's count, had it wrapped by the loop's whole length, stands: the count
    // the block before led to, moved back by that length, what it played past the
    // end counted at the start's tempo (none where the loop measured ends off the
    // grid).
    struct Wrap
    {
        double passed = 0.0;
        std::optional<double> wrappedCount;
    };

    // The host, playing on, jumped back from hostLedTo (where the block before,
    // which played `played` quarter notes, led it) to now, where the tempo is
    // tempoRatio times the one the block before played at; hostMoved when its
    // sample count went back too. Learns the loop, if it wrapped as it did the time
    // before, and, where the jump is taken for a wrap, tells of it; none where the
    // jump is no wrap.
    // bpmNow is the host's tempo at now, which a wrap of the loop known gives as
    // the tempo at its start.
    // resolution is how far the host's position may lie from where it is
    // (HostPositionResolution), gridTick the tick of the grid it places every
    // position on, or the one it cut the position it gave now to (0 where none).
    std::optional<Wrap> heardWrap (double now, double hostLedTo, double played, double tempoRatio, bool hostMoved, double bpmNow, double resolution,
                                   double gridTick);

    // The loop the host gives (its start and end), or none: a loop given is known
    // at once, and kept until the host gives none.
    void hostGives (std::optional<std::pair<double, double>> points);

    // How far into a block that starts at `from` and plays `length` quarter notes
    // the loop ends, where it ends inside the block.
    std::optional<double> endWithin (double from, double length) const;

    bool isKnown() const noexcept { return loop.has_value(); }
    double start() const noexcept { return loop.has_value() ? loop->start : 0.0; }
    double length() const noexcept { return loop.has_value() ? loop->end - loop->start : 0.0; }

    // The host wrapped where the chain did, and plays at bpm past the loop's start.
    void heardStartTempo (double bpm) noexcept
    {
        if (loop.has_value())
            startBpm = bpm;
    }

    // The host's tempo at the loop's start, once a wrap of the loop known was heard.
    std::optional<double> startTempo() const noexcept { return loop.has_value() ? startBpm : std::nullopt; }

    // The loop learned is wrapped where the host is heard to wrap, not ahead of it:
    // where its end cuts a step of the chain, which a host leaving the loop plays
    // on with. A loop the host gives is wrapped where it ends.
    void wrapOnlyWhereHeard() noexcept
    {
        if (! given)
            loop.reset();
    }

    void forget() noexcept
    {
        loop.reset();
        heard.reset();
        given = false;
        startBpm.reset();
    }

    // The grid loops are taken to begin on: a sixteenth note.
    static constexpr double grid = 0.25;

private:
    struct Range
    {
        double start, end;
    };

    std::optional<Range> loop, heard;
    bool given = false;
    std::optional<double> startBpm;
};
