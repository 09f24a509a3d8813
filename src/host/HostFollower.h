#pragma once

#include "host/HostHeardTempo.h"
#include "host/HostJitterCentre.h"
#include "host/HostLoop.h"
#include "host/HostPositionResolution.h"
#include "host/HostSpeed.h"
#include "host/HostTempoTrail.h"
#include "host/HostTickPhase.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

// Everything the plug-in knows of the host's transport, and the one place where it
// decides how the chain follows it. Each audio block it takes what the host says
// at the block's start and returns one decision, which the processor carries out
// on the chain; then it hears how the chain played the block.
//
// Quarter notes and samples throughout. Used on the audio thread only; it
// allocates nothing.
class HostFollower
{
public:
    struct Meter
    {
        int numerator = 4, denominator = 4;
    };

    // What the host gives at a block's start: each value it gave and that makes
    // sense (a tempo above 0, a meter of beats, finite numbers).
    struct Position
    {
        std::optional<double> bpm;
        std::optional<Meter> meter;
        std::optional<double> quarterNotes;
        std::optional<int64_t> sample;
        bool playing = false;
        std::optional<std::pair<double, double>> loop; // its points, while the host loops and says where
    };

    // What the chain is to do before and in the block.
    struct Decision
    {
        std::optional<double> bpm; // the tempo the block plays at: the host's, times its speed
        std::optional<Meter> meter;

        enum class Transport
        {
            none,
            start, // the host started: the chain starts as its syncing says
            stop,  // the host stopped
        };

        Transport transport = Transport::none;

        enum class Move
        {
            none,
            follow,   // from `from` to `to`, close by, keeping what sounds
            jump,     // from `from` to `to`: what sounds ends
            place,    // to `to`, wherever the chain stood (it played apart from the host)
            undoWrap, // the host played on where the chain wrapped: from `from` to `to`, what sounds ends
            hold,     // the host plays backwards: the chain stands and sounds nothing
        };

        Move move = Move::none;
        double from = 0.0, to = 0.0;

        // After a jump or a place, the step a module started less than this many
        // quarter notes before `to` is still to be taken, at the block's first sample.
        double stepsPassedWithin = 0.0;

        // Where the chain wraps inside the block: at a sample, to a position, at a
        // tempo (the loop's start's, where it has another).
        struct Wrap
        {
            int offset;
            double to;
            std::optional<double> bpm;
        };

        std::optional<Wrap> wrap;
    };

    // The sample rate and the largest block: what was learned starts afresh.
    void prepare (double sampleRate, int blockSize) noexcept;

    // One block: what the host gave (none where it gave nothing), the block's
    // samples, whether note control plays the chain (the host's transport is then
    // only kept track of) and the chain's tempo as it stands.
    Decision next (const std::optional<Position>& given, int numSamples, bool noteControl, double chainBpm) noexcept;

    // How the chain played the block: after a follow, how far short of `to` it
    // stands (it moves by whole samples); whether it wrapped where it was told to.
    void chainFellShort (double quarterNotes) noexcept;
    void chainWrapped (bool wrapped) noexcept;

    // The chain played apart from the host: the export rendered it (the next
    // position the host gives places it), or it played while the host stood, or
    // the host's stop returned it to its start (the host's next start places it).
    void placeAtNextPosition() noexcept { placePending = true; }
    void placeWhenHostStarts() noexcept { placeAtStart = true; }

    // Where the host was at the block's start, as given or played on to.
    double hostPosition() const noexcept { return hostAt; }

    // Whether the host plays, as last said; whether it plays backwards.
    bool hostPlays() const noexcept { return playing; }
    bool holds() const noexcept { return backwards; }

    // Where the chain's count stands, and what the follower learned of the host.
    double chainPosition() const noexcept { return chainAt; }
    const HostPositionResolution& resolution() const noexcept { return hostResolution; }
    const HostLoop& loop() const noexcept { return hostLoop; }
    double speed() const noexcept { return hostSpeed.speed(); }

private:
    double sampleRate = 48000.0;
    int blockSize = 512;

    // The host as it last said: playing, and whether its start or stop was acted
    // on; playing backwards.
    bool playing = false;
    bool followedPlaying = false;
    bool backwards = false;

    // The host's clock: where its block started, as given or played on to; its
    // sample count there, as given and played on since (none before one was
    // given, or where the chain wrapped ahead of it); the count the last position
    // gave, and the samples of the blocks before.
    double hostAt = 0.0;
    double hostAtWithin = 0.0; // a coarser grid's tick, where the host gave its position there on one
    double landedWithin = 0.0; // the host's tick, where the chain landed at its count near the host's position
    std::optional<int64_t> hostSample, hostSampleBeforeWrap, givenSampleBefore;
    int blockSamples = 0, previousBlockSamples = 0;

    // The chain: where its count stands (finer than a host's ticks), what it
    // played in the block before (none where it stood) and at which tempo, and
    // whether it played on in that block as the follower decided (it played, and
    // note control did not play it).
    double chainAt = 0.0;
    int played = 0;
    double playedBpm = 0.0;
    bool playedOnAsDecided = false;

    // What a ramp has the chain owe of less than a sample; whether the host
    // jumped while playing in the block before, or started there with the chain on
    // its position as given; whether, since a tempo step, the chain follows the
    // host to the half sample.
    double rampOwed = 0.0;
    bool jumpedWhilePlaying = false, startedAtPosition = false;
    bool followsAfterStep = false;

    // Where the chain's count stood before it followed the host on in the block
    // before, the host's sample count running straight: a host back where that
    // count leads now gave one stray position.
    std::optional<double> followedOnFrom;

    // Where the host stopped, and the chain's count there where it lay within the
    // host's resolution of it; the host's sample count and tempo there, and the
    // tick it cut its positions to while it played (0 where it cut them to none).
    struct Stop
    {
        double hostAt, count;
        std::optional<int64_t> sample;
        double bpm, tick;
    };

    std::optional<Stop> countWhereStopped;

    // Whether the chain wrapped at the loop's end in the block before (or before
    // that, the host not yet heard to wrap), and how many samples it played past
    // the wrap; the wrap planned for the block under way: the loop's length, and
    // how much further than the block's tempo would have taken it the chain plays
    // past the wrap at the loop start's.
    bool wrappedAtLoopEnd = false;
    int samplesPastWrap = 0;
    std::optional<double> plannedWrapLength;
    double plannedWrapShift = 0.0;

    // What a follow's shortfall is owed to: the chain's count, or a ramp's share.
    bool followOwesRamp = false;

    bool placePending = false, placeAtStart = false;

    HostPositionResolution hostResolution;
    HostSpeed hostSpeed;
    HostHeardTempo heardTempo;
    HostLoop hostLoop;
    HostTempoTrail tempoTrail;
    HostTickPhase tickPhase;
    HostJitterCentre jitterCentre;

    // What the block before left, as a block with a position reads it.
    struct PlayedBefore
    {
        int samples;                                    // the chain played, at
        double bpm;                                     // the chain's tempo, and
        double speed;                                   // the host's speed heard then
        double quarterNotes;                            // those samples at that tempo
        bool sampleMoved;                               // the host's count went elsewhere than it played to
        std::optional<int64_t> hostSample, givenSample; // the count played on to, and as last given
        std::optional<double> wrappedFromEnd;           // the loop's end, where the chain wrapped there
        std::optional<double> followedOnFrom;           // where the chain stood before following the host on
    };

    double quartersIn (double samples, double bpm) const noexcept;

    // How close to the chain's count a position says no more: within the host's
    // resolution, or the coarser grid's tick it lay on.
    double within (double coarserTick) const noexcept { return std::max (hostResolution.quarterNotes(), coarserTick); }

    // Decides how the chain follows a position, at a tempo the host gave or one
    // heard from its positions; whether the host is still to make the wrap the
    // chain made at its loop's end.
    bool followPosition (Decision& decision, const Position& position, double now, double bpm, bool tempoChanged, bool tempoHeard,
                         const PlayedBefore& before) noexcept;

    // The chain wrapped at the loop's end, or the host is still to: the host's next
    // position is measured from the loop's start (its own, moved by hostShift), its
    // sample count from where it stands now, and confirms the wrap or shows the
    // host played on.
    void awaitHostsWrap (double hostShift) noexcept;
    void planWrap (Decision& decision, int numSamples, double bpm) noexcept;
    std::optional<double> countAtStart (double now, std::optional<int64_t> givenSample, double bpm) noexcept;
    std::optional<double> countFromSample (double now, std::optional<int64_t> givenSample, double bpm, double tick) const noexcept;
    std::optional<double> countMovedWith (double count, std::optional<int64_t> sample, double tick, double now,
                                          std::optional<int64_t> givenSample, double bpm) noexcept;
};
