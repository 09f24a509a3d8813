#include "host/HostFollower.h"

#include "common/Approximately.h"
#include "host/HostTicks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Hosts count their position in ticks and round it to one: a position this close
// to the chain's says nothing more.
constexpr double hostRounding = HostTicks::quarterTick;

// The longest run of periods a host may drop, playing on without running the
// plug-in, and have what it played there be due.
constexpr double maxSecondsDropped = 1.0;
} // namespace

void HostFollower::prepare (double newSampleRate, int newBlockSize) noexcept
{
    // The host's samples are counted at the new rate.
    if (newSampleRate != sampleRate)
        tempoTrail.reset();

    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    blockSize = std::max (1, newBlockSize);

    // What was learned of the host at another rate or block size starts afresh.
    hostResolution.reset();
    tickPhase.reset();
    jitterCentre.reset();
    hostAtWithin = landedWithin = 0.0;
    hostSpeed.reset();
    heardTempo.reset();
    followedOnFrom.reset();
    countWhereStopped.reset();
}

double HostFollower::quartersIn (double samples, double bpm) const noexcept
{
    return samples != 0.0 && bpm > 0.0 && sampleRate > 0.0 ? samples / sampleRate * bpm / 60.0 : 0.0;
}

void HostFollower::chainFellShort (double quarterNotes) noexcept
{
    chainAt -= quarterNotes;
    tickPhase.countMoved (-quarterNotes);

    if (std::exchange (followOwesRamp, false))
        rampOwed = quarterNotes;
}

HostFollower::Decision HostFollower::next (const std::optional<Position>& given, int numSamples, bool noteControl, double chainBpm) noexcept
{
    using Move = Decision::Move;
    Decision decision;
    followOwesRamp = false;
    const auto chainBeforeFollowingOn = std::exchange (followedOnFrom, std::nullopt);

    // How far the previous block played, at the tempo in effect then.
    const auto playedOn = quartersIn (played, playedBpm);
    const auto bpmPlayed = chainBpm;
    const auto speedPlayed = hostSpeed.speed();
    const auto playedSamples = played;

    // The chain played on from where it stood: that is its count, which only a
    // decision moves (set back to the host's silently, the processor's chain would
    // stay where it is, and every move measured from there be off by as much). A
    // chain that stood, or that note control played, is where the host led it,
    // unless only the host's resolution tells the two apart: the chain's own count
    // is then the finer one.
    chainAt += playedOn;

    // (Within it and, for a host placing its positions on a grid, half a sample
    // more, as where the block before kept the chain's count: it moves by whole
    // samples.)
    const auto halfSamplePlayed = hostResolution.liesOnGrid() ? quartersIn (0.5, playedBpm) : 0.0;

    if (const auto hostLedTo = hostAt + playedOn; ! playedOnAsDecided && ! (std::abs (chainAt - hostLedTo) <= within (hostAtWithin) + halfSamplePlayed))
    {
        chainAt = hostLedTo;
        rampOwed = 0.0;
    }

    // Where the host's sample count stands, as it led there: a host that gives it
    // and moves it otherwise has moved, whatever its musical position says. Where
    // the chain wrapped at the end of the host's loop, the host's count is measured
    // from where it stood before: a host that wrapped too moved it back as it
    // confirms the wrap, one that did not played on from there.
    const auto wrappedEnd = std::exchange (wrappedAtLoopEnd, false);

    if (wrappedEnd && ! hostSample.has_value())
        hostSample = std::exchange (hostSampleBeforeWrap, std::nullopt);

    const auto hostSampleBefore = hostSample;

    if (hostSample.has_value())
        *hostSample += playedSamples;

    const auto givenSample = given.has_value() ? given->sample : std::nullopt;
    const auto sampleMoved = givenSample.has_value() && hostSample.has_value() && std::abs (*givenSample - *hostSample) > 1;

    if (givenSample.has_value())
        hostSample = givenSample;

    const auto wrappedFromEnd = wrappedEnd && hostLoop.isKnown() ? std::optional (hostLoop.start() + hostLoop.length()) : std::nullopt;

    previousBlockSamples = std::exchange (blockSamples, numSamples);
    const auto sampleGivenBefore = std::exchange (givenSampleBefore, givenSample);

    const auto finish = [&]
    {
        played = playing && ! backwards ? numSamples : 0;
        playedOnAsDecided = played > 0 && ! noteControl;
        playedBpm = decision.bpm.value_or (chainBpm);

        if (playing && ! noteControl && ! backwards)
            planWrap (decision, numSamples, playedBpm);

        return decision;
    };

    // Some hosts send their position only when it changes (LV2 hosts with
    // time:Position, through JUCE's wrapper): a block without one starts where the
    // previous block led, so the next position given is measured against where
    // the host has played to, not against one many blocks old.
    if (! given.has_value())
    {
        hostAt += playedOn;

        // The chain wrapped where the host's loop ends, and the host, which gives
        // its position only where it moves, gave none: it played on past the end.
        // What the wrap struck ends, and the chain plays what is due there.
        if (wrappedFromEnd.has_value())
        {
            hostAt += hostLoop.length();
            decision.move = Move::undoWrap;
            decision.from = chainAt;
            decision.to = chainAt + hostLoop.length();
            decision.stepsPassedWithin = decision.to - *wrappedFromEnd + hostLoop.length();
            chainAt = decision.to;
            hostLoop.forget();
        }

        return finish();
    }

    const auto& position = *given;

    // A host giving one tempo while its position moves at another (Ardour 7 gives
    // a ramp's first tempo while the ramp plays) plays at the tempo its position
    // moves at against its sample count, where that shows. And a host playing at
    // another speed than its tempo's that does not say so (a VST3 host's
    // varispeed): the chain plays at its tempo times that speed.
    auto bpm = position.bpm;
    auto tempoHeard = false;
    const auto measurable = bpm.has_value() && position.quarterNotes.has_value() && givenSample.has_value() && followedPlaying && position.playing;

    if (measurable)
    {
        if (sampleMoved)
            heardTempo.moved();

        if (const auto heard = heardTempo.hear ((double) *givenSample, *position.quarterNotes, *bpm, hostResolution.quarterNotes(), sampleRate))
        {
            bpm = heard;
            tempoHeard = true;
        }

        *bpm *= hostSpeed.heard (*position.quarterNotes, *givenSample, *bpm, playedSamples, sampleRate);
    }
    else
    {
        heardTempo.reset();
        hostSpeed.reset();
    }

    decision.bpm = bpm;
    decision.meter = position.meter;
    const auto timingBpm = bpm.value_or (chainBpm);
    const auto tempoChanged = bpm.has_value() && *bpm != chainBpm;
    const auto hostPlaying = position.playing;

    // A loop is heard only while the chain follows the host playing on.
    if (noteControl || ! hostPlaying)
        hostLoop.forget();

    auto ppq = position.quarterNotes;

    if (! ppq.has_value() && position.sample.has_value() && timingBpm > 0.0)
        ppq = tempoTrail.quarterNotesAt (*position.sample, timingBpm, sampleRate);

    if (! ppq.has_value() || noteControl)
        backwards = false;

    if (! ppq.has_value())
    {
        hostAt += playedOn;
    }
    else if (! noteControl)
    {
        const PlayedBefore before { playedSamples, bpmPlayed, speedPlayed, playedOn, sampleMoved,
                                    hostSampleBefore, sampleGivenBefore, wrappedFromEnd, chainBeforeFollowingOn };
        const auto hostStillToWrap = followPosition (decision, position, *ppq, timingBpm, tempoChanged, tempoHeard, before);
        hostAt = *ppq;

        // A wrap the host is still to make is measured as the chain's was.
        if (hostStillToWrap)
        {
            awaitHostsWrap (-hostLoop.length());
            samplesPastWrap += numSamples;
        }

        // (Where the host gave it on a coarser grid it cuts some positions to, the
        // next block's position is measured from it within that grid's tick.)
        hostAtWithin = std::max (hostResolution.coarserTickAt (hostAt), std::exchange (landedWithin, 0.0));
    }
    else
    {
        // Note control plays the chain, but where the host is is still kept: a
        // host that gives its position only when it changes may give none for a
        // long time once control is switched off, and its next move is measured
        // from here.
        hostAt = *ppq;
        hostAtWithin = 0.0;
    }

    // A loop the host gives is known before it wraps (a loop is followed only while
    // the host plays on, the chain following it).
    hostLoop.hostGives (hostPlaying && ! noteControl ? position.loop : std::nullopt);

    // A host that stops is followed even when its start was not (note control
    // played the chain then, and a restored state has switched it off since): the
    // stop is newer than the switch or the note that started the chain.
    const auto hostStopped = playing && ! hostPlaying;
    playing = hostPlaying;

    if ((hostPlaying != followedPlaying || hostStopped) && ! noteControl)
    {
        decision.transport = hostPlaying ? Decision::Transport::start : Decision::Transport::stop;
        followedPlaying = hostPlaying;

        // What the host showed while it played says nothing of where it starts next;
        // but where the chain's count stood within it of the host's position, that
        // count is where the host stopped, finer than the host says.
        if (! hostPlaying)
        {
            countWhereStopped.reset();

            if (ppq.has_value() && std::abs (chainAt - hostAt) <= within (hostAtWithin))
                countWhereStopped = Stop { hostAt, chainAt, givenSample, timingBpm, hostResolution.liesOnGrid() ? within (hostAtWithin) : 0.0 };

            hostResolution.reset();
            tickPhase.reset();
            jitterCentre.reset();
        }
    }

    return finish();
}

bool HostFollower::followPosition (Decision& decision, const Position& position, double now, double bpm, bool tempoChanged, bool tempoHeard,
                                   const PlayedBefore& before) noexcept
{
    using Move = Decision::Move;
    const auto previous = hostAt;
    const auto hostPlaying = position.playing;
    const auto hostWasPlaying = followedPlaying;
    const auto givenSample = position.sample;
    const auto sampleMoved = before.sampleMoved;
    const auto bpmPlayed = before.bpm;
    const auto speedPlayed = before.speed;
    const auto playedOn = before.quarterNotes;
    const auto& wrappedFromEnd = before.wrappedFromEnd;
    const auto& hostSampleBefore = before.hostSample;
    const auto& sampleGivenBefore = before.givenSample;
    auto jumped = false;
    auto playsAtOtherSpeed = false;

    // The position before said no more than the resolution heard until then: one
    // that first shows a finer grid may lie a coarser tick from it.
    const auto resolutionBefore = hostResolution.quarterNotes();
    hostResolution.heardPosition (now);

    // How far the host's sample count grew since the block before, where it moved
    // otherwise than it played, and how far its position grew: in samples, at the
    // tempo and the speed the block before played at.
    const auto countGrew = sampleMoved && hostSampleBefore.has_value() && givenSample.has_value() && bpmPlayed > 0.0
                               ? std::optional ((double) (*givenSample - *hostSampleBefore))
                               : std::nullopt;
    const auto samplesOf = [&] (double quarterNotes) { return quarterNotes * 60.0 / bpmPlayed * sampleRate; };
    const auto positionGrew = countGrew.has_value() ? samplesOf (now - previous) * speedPlayed : 0.0;

    // A host playing at another speed than its tempo's moves its sample count by
    // that speed times each block, and its position with it: its count grew as far
    // as its position did, within the tick it cuts that to. A count grown by two
    // blocks or more (a period dropped) is still a move.
    const auto grewWithPosition = countGrew.has_value() && playedOn > 0.0 && *countGrew > 0.0 && *countGrew < 2.0 * before.samples
                                  && std::abs (*countGrew - positionGrew) <= samplesOf (hostRounding) + 1.0;

    // A host whose count moved on by whole blocks more than the block it played,
    // as far as its position did and by no more than a second, played on where the
    // plug-in was not run: periods it dropped. (A locate lands anywhere.)
    const auto unheard = countGrew.value_or (0.0) - before.samples;
    const auto periodsUnheard = before.samples > 0 ? std::round (unheard / before.samples) : 0.0;
    const auto droppedPeriods = countGrew.has_value() && periodsUnheard >= 1.0 && std::abs (unheard - periodsUnheard * before.samples) <= 1.0
                                && *countGrew <= sampleRate * maxSecondsDropped
                                && std::abs (*countGrew - positionGrew) <= samplesOf (std::max (hostRounding, hostResolution.quarterNotes())) + 1.0;

    // A host placing its position finer than any tick whose sample count runs
    // straight while its position moves on by a little may have given one stray
    // position. (A host cutting its position to a grid moves on by up to one of
    // its ticks at every block.)
    const auto countRanStraight = givenSample.has_value() && hostSampleBefore.has_value() && ! sampleMoved;
    const auto mayBeStray = [&]
    {
        return hostWasPlaying && hostPlaying && countRanStraight && hostResolution.isFinerThanAnyTick() && now > chainAt
               && now - chainAt <= quartersIn (4.0 * blockSize, bpm);
    };

    // A tempo moving by a little every block is a ramp (a host's continuous ramp);
    // by more, it stepped (a map's change): over each 256 samples of the block the
    // host gives its tempo for. (A tempo heard from its positions moves by what
    // they show, whatever the block.)
    const auto tempoStep = bpm - bpmPlayed;
    const auto rampLimit = position.bpm.has_value() && ! tempoHeard ? HostTicks::rampLimitOver (before.samples) : HostTicks::rampLimit;
    const auto ramps = tempoChanged && bpmPlayed > 0.0 && std::abs (tempoStep) <= rampLimit * bpmPlayed;

    // How close to the chain's count the host's position says no more, now and in
    // the block before: its resolution, or a coarser grid's tick where the host
    // gave it on a grid it cuts some of its positions to (such positions, lying
    // back of the chain's count by more than the host's resolution while it plays
    // on, show which). The chain moves by whole samples: its count may lie up to
    // half a sample ahead of the beat, which no position shows.
    const auto halfSample = quartersIn (0.5, bpm);

    if (hostWasPlaying && hostPlaying && countRanStraight && (ramps || ! tempoChanged) && ! wrappedFromEnd.has_value() && playedOn > 0.0)
        hostResolution.heardBack (now, chainAt - now, ! tempoChanged, halfSample);

    const auto onCoarserGrid = hostResolution.coarserTickAt (now);
    const auto nowWithin = within (onCoarserGrid);
    const auto previousWithin = std::max (within (hostAtWithin), resolutionBefore);

    // Where the host jumped (its loop's wrap, a locate), an LV2 host's position is
    // its own, cut to its tick, where those played on into are counted finer: it
    // lies within the tick of the coarsest grid it lies on.
    const auto ownTick = [now] { return HostPositionResolution::coarsestTickOf (now); };

    // Back by no more than that is no move back; nor is a host back where the
    // chain's count would be, had it not followed the host's one stray position on
    // in the block before: the chain follows it back within the step it is in.
    const auto backFromStray = before.followedOnFrom.has_value() && hostWasPlaying && hostPlaying && countRanStraight
                               && std::abs (now - (*before.followedOnFrom + playedOn)) <= hostRounding;
    const auto wentBack = now < std::min (previous, chainAt) - nowWithin && ! backFromStray;

    // A host not heard placing its positions exactly (just started, or
    // jittering) whose position ran a little ahead while its count ran straight
    // did not move: a step begun in between is not lost. (One heard exact gave a
    // stray position, followed there and back within the step.)
    const auto aheadOfStraightCount = countRanStraight && ! hostResolution.isExact() && now > chainAt
                                      && now - chainAt <= quartersIn (4.0 * blockSize, bpm);

    // Where the tempo ramps, the host played the block before at the mean of the
    // tempos at its ends, which the chain, playing it at the first, fell short of
    // by half their difference. A host whose position is exact shows whether it
    // did: its position is followed instead.
    const auto exactHost = hostResolution.isExact();
    const auto rampShare = ramps && hostWasPlaying ? playedOn * tempoStep / (2.0 * bpmPlayed) : 0.0;
    const auto rampPlayed = exactHost ? 0.0 : rampShare;

    // A host playing backwards (a negative speed, which a VST3 host does not tell)
    // is back by up to two blocks' worth at every block, its sample count too: the
    // chain holds where it is, sounding nothing, and goes where the host is once it
    // plays forward again. A jump back further is a move; less than a quarter of a
    // block, a host's jitter.
    const auto aQuarterBlock = 0.25 * std::max (1, previousBlockSamples);
    const auto backSamples = bpm > 0.0 ? (previous - now) * 60.0 / bpm * sampleRate : 0.0;
    const auto sampleCountWentBack = ! givenSample.has_value() || ! sampleGivenBefore.has_value()
                                     || (double) (*sampleGivenBefore - *givenSample) >= aQuarterBlock;
    const auto playsBackwards = (! hostPlaying || hostWasPlaying || backwards) && wentBack && backSamples >= aQuarterBlock
                                && backSamples <= 2.0 * blockSize + 1.0 && sampleCountWentBack;
    const auto leavesBackwardPlay = std::exchange (backwards, playsBackwards) && ! playsBackwards;
    auto confirmsWrap = false;

    if (bpm > 0.0)
    {
        // How far the host moved, in samples at the faster of the tempos it played
        // the block before at: a tempo that fell by half or more is no jump.
        const auto distance = std::nearbyint (std::abs (now - previous) * 60.0 / std::max (bpm, bpmPlayed) * sampleRate);

        // A host confirming the chain's wrap at its loop's end has not moved. The
        // chain played the samples past its wrap at the loop end's tempo; the host
        // at its start's, which it gives now. (A position lies off the chain's
        // count by up to the host's resolution: its tick, a coarser grid's where
        // it lies on one, or its jitter; where the host gave its own position, the
        // tick of the coarsest grid it lies on. A wrap left unconfirmed would be
        // taken for a jump, ending the loop's first note struck on its beat, and the
        // loop forgotten.)
        const auto wrapTempoShift = wrappedFromEnd.has_value() && bpmPlayed > 0.0 ? samplesPastWrap / sampleRate * (bpm - bpmPlayed) / 60.0 : 0.0;
        confirmsWrap = wrappedFromEnd.has_value() && std::abs (now - chainAt - wrapTempoShift) <= std::max ({ 2.0 * hostRounding, nowWithin, ownTick() });

        if (confirmsWrap)
            hostLoop.heardStartTempo (bpm);
        playsAtOtherSpeed = hostWasPlaying && hostPlaying && ! confirmsWrap && grewWithPosition;
        // A host coarser than Ardour's tick moves by as much as one of its ticks more
        // than it played: where its tick is longer than two blocks, its grid's step
        // is no jump either.
        const auto resolution = std::max (nowWithin, previousWithin);
        const auto coarseStep = resolution > HostPositionResolution::leastQuarterNotes ? resolution * 60.0 / std::max (bpm, bpmPlayed) * sampleRate : 0.0;
        jumped = distance > 2.0 * blockSize + coarseStep
                 || (sampleMoved && ! confirmsWrap && ! playsAtOtherSpeed && hostWasPlaying && std::abs (now - chainAt) > hostRounding);
    }

    // A host whose tempo stepped inside the block before, and that places its
    // position finer than any grid of ticks, is followed to the half sample from the
    // step until it stands or moves.
    if (tempoChanged && ! ramps && hostWasPlaying && hostPlaying && hostResolution.isFinerThanAnyTick())
        followsAfterStep = true;

    followsAfterStep = followsAfterStep && hostPlaying && ! wentBack && ! jumped && ! sampleMoved && ! wrappedFromEnd.has_value()
                       && ! playsAtOtherSpeed;

    // Where the host plays on at a steady tempo, or ramps, how far its position
    // strays from where it led itself tells how finely it places it: also where it
    // plays at another speed, once the chain played the block at that speed.
    // (The chain started on the host's own position, cut to its tick: a position
    // after it ahead of where that led, or one placed finer than any grid, shows
    // how far off the beat the start lay, not how finely the host places the next
    // ones. One back of it on a grid may be the host's own cut.)
    const auto afterJump = std::exchange (jumpedWhilePlaying, false);
    const auto showsStartsCut = std::exchange (startedAtPosition, false)
                                && (now > previous + playedOn || HostPositionResolution::coarsestTickOf (now) == 0.0);
    const auto playedAtHostsSpeed = playsAtOtherSpeed && speedPlayed != 1.0 && speedPlayed == hostSpeed.speed();

    if (hostWasPlaying && hostPlaying && ! wentBack && ! jumped && (playedAtHostsSpeed || (! playsAtOtherSpeed && ! sampleMoved)) && ! wrappedFromEnd.has_value()
        && ! afterJump && ! showsStartsCut && ! followsAfterStep && (ramps || ! tempoChanged))
    {
        const auto ledTo = previous + playedOn;
        hostResolution.heardPlayingOn (std::abs (now - ledTo - rampShare) < std::abs (now - ledTo) ? ledTo + rampShare : ledTo, now);
    }

    // A jittering host whose position lies no further past its loop's end than it
    // strays (half its resolution), its sample count run straight, may not have
    // wrapped yet: the chain's count, off the host's beat within the jitter,
    // reached the end first. The wrap stands until a position tells (a host that
    // played on past the end since lies about as far past it as the chain played
    // past the loop's start).
    const auto jitters = wrappedFromEnd.has_value() && ! hostResolution.liesOnGrid() && ! hostResolution.isExact();
    const auto wrapAwaited = jitters && hostWasPlaying && hostPlaying && countRanStraight
                             && now - *wrappedFromEnd <= 0.5 * nowWithin && *wrappedFromEnd - now <= nowWithin;
    const auto playedOnPastLoopEnd = ! wentBack && ! wrapAwaited && wrappedFromEnd.has_value() && now > *wrappedFromEnd
                                     && now - *wrappedFromEnd <= (jitters ? std::max (playedOn, chainAt - hostLoop.start()) + nowWithin : playedOn) + hostRounding;
    const auto speedHeardExactly = hostSpeed.speed() != speedPlayed && hostSpeed.isExact();
    const auto countAhead = hostResolution.liesOnGrid() ? halfSample : 0.0;

    // How far the host's position may lie off the chain's count before the chain
    // follows it: to the half sample where the speed or the tempo just moved under
    // a host that tells them exactly; within two samples for an exact host
    // elsewhere (the chain moves by whole samples); within the host's rounding
    // where its tempo stepped or it plays at another speed; else within its
    // resolution.
    const auto followWithin = [&]
    {
        if (speedHeardExactly || followsAfterStep || (exactHost && (tempoChanged || playsAtOtherSpeed)))
            return halfSample;

        if (exactHost)
            return 4.0 * halfSample;

        if ((tempoChanged && ! ramps) || playsAtOtherSpeed)
            return hostRounding;

        return within (onCoarserGrid) + countAhead;
    }();

    // A host placing every position on a grid of ticks, playing on with the chain:
    // where its tempo stepped inside the block before, which the chain played at
    // the tempo before, the positions after tell ever more closely where the
    // chain's count lies within the host's tick, and put it back there.
    const auto playsOnWithHost = hostWasPlaying && hostPlaying && countRanStraight && ! wrappedFromEnd.has_value() && ! playsAtOtherSpeed
                                 && ! jumped && ! wentBack && playedOn > 0.0 && hostResolution.liesOnGrid();
    const auto putBackBy = playsOnWithHost && ! tempoChanged && tickPhase.putsBack() ? std::optional (tickPhase.narrowedBy (now - chainAt))
                                                                                     : std::nullopt;

    // A host whose positions jitter about its beat, playing on with the chain at a
    // steady tempo or ramping: their centre tells where the beat lies, finer than
    // any one of them (HostJitterCentre).
    const auto jittering = ! hostResolution.liesOnGrid() && ! hostResolution.isExact() && hostResolution.quarterNotes() > HostPositionResolution::leastQuarterNotes;
    const auto playsOnJittering = hostWasPlaying && hostPlaying && countRanStraight && ! wrappedFromEnd.has_value() && ! playsAtOtherSpeed
                                  && ! jumped && ! wentBack && playedOn > 0.0 && jittering && (ramps || ! tempoChanged);

    // (Positions on a grid lie off the beat otherwise: a host cutting some of its
    // positions to one, or all of them, which it showed only now.)
    const auto hearsJitter = playsOnJittering && ownTick() == 0.0;

    // A chain that played by its own clock while the host stood, or that the
    // host's stop returned to its start, is put where the host starts.
    const auto startsAwayFromHost = hostPlaying && ! hostWasPlaying && placeAtStart;
    // (A position on a whole sixteenth, where loops begin and locates land, tells
    // nothing of the host's tick.)
    const auto tickOfMove = [&] { return std::remainder (now, HostLoop::grid) == 0.0 ? 0.0 : ownTick(); };

    // A host starting off a whole sixteenth may stand finer than its position says,
    // where its sample count puts it (countFromSample).
    const auto startsOnCount = hostPlaying && ! hostWasPlaying ? countFromSample (now, givenSample, bpm, tickOfMove()) : std::nullopt;
    auto movedToHost = true;
    auto putBack = false;
    auto landedFiner = false;
    auto hostStillToWrap = false;

    // The chain lands at a count of its own, finer than the host's position near
    // it (where the host started, or moved to, as its sample count tells).
    const auto landAt = [&] (double count)
    {
        decision.to = count;
        chainAt = count;
        rampOwed = 0.0;
        movedToHost = false;
        landedFiner = true;
    };

    if (playsBackwards)
    {
        decision.move = Move::hold;
        hostLoop.forget();
        movedToHost = false;
    }
    else if (std::exchange (placePending, false) || startsAwayFromHost || leavesBackwardPlay)
    {
        decision.move = Move::place;
        decision.to = now;
        hostLoop.forget();
        placeAtStart = false;

        // The block the host turned forward in started where it had played back
        // to, as one more played back would: what it played forward there is due
        // at once, a beat it passed not lost.
        if (leavesBackwardPlay && now > previous && now - previous <= quartersIn (previousBlockSamples, bpm) + hostRounding)
            decision.stepsPassedWithin = now - previous;

        // A host that starts where it stopped, or near it, starts where the chain's
        // count stood there (countAtStart).
        if (const auto count = countAtStart (now, givenSample, bpm); startsAwayFromHost && count.has_value())
            landAt (*count);
    }
    else if (wrapAwaited)
    {
        movedToHost = false;
        hostStillToWrap = true;
    }
    else if (playedOnPastLoopEnd)
    {
        // The chain wrapped where the host's loop was to end, and the host played
        // on past that end instead (it left its loop, or its loop is longer now):
        // what the wrap struck ends at once, and the chain plays what is due there.
        // (The chain's own count, moved on by the loop's length, is finer than the
        // host's position there.)
        decision.move = Move::undoWrap;
        decision.from = chainAt;
        decision.to = chainAt + hostLoop.length();
        decision.stepsPassedWithin = decision.to - *wrappedFromEnd + hostLoop.length();
        hostLoop.forget();
        chainAt = decision.to;
        movedToHost = false;
    }
    else if (wentBack || jumped || (! hostWasPlaying && ! Approximately::equal (now, previous)) || startsOnCount.has_value())
    {
        decision.move = Move::jump;
        decision.from = chainAt;
        decision.to = now;
        jumpedWhilePlaying = hostWasPlaying && hostPlaying;

        const auto jumpTick = tickOfMove();
        const auto gridTick = std::max (hostResolution.liesOnGrid() ? std::max (nowWithin, previousWithin) : 0.0, jumpTick);
        auto heardAsWrap = false;

        // Landed at a count finer than the position, within that tick of it: what
        // lay passed before the position (the loop's start the host played past)
        // lies as much further back of the count.
        const auto landPastPosition = [&] (double count, double tick)
        {
            decision.stepsPassedWithin = decision.stepsPassedWithin > 0.0 ? std::max (0.0, decision.stepsPassedWithin + count - now)
                                         : count > now                    ? count - now + quartersIn (1.0, bpm)
                                                                          : 0.0;
            landAt (count);
            landedWithin = tick;
        };

        if (const auto count = hostPlaying && ! hostWasPlaying ? countAtStart (now, givenSample, bpm) : std::nullopt; count.has_value())
            landAt (*count);

        if (mayBeStray())
            followedOnFrom = chainAt;

        // A jump back while the host plays on may be its loop's wrap: the loop's
        // start, which the block before passed, is played at once (HostLoop says
        // when).
        if (hostWasPlaying && hostPlaying && wentBack && playedOn > 0.0 && bpm > 0.0)
        {
            const auto tempoRatio = bpmPlayed > 0.0 ? bpm / bpmPlayed : 1.0;

            if (const auto wrap = hostLoop.heardWrap (now, chainAt, playedOn, tempoRatio, sampleMoved, bpm, hostResolution.quarterNotes(), gridTick);
                wrap.has_value())
            {
                heardAsWrap = true;

                if (wrap->passed > 0.0)
                    decision.stepsPassedWithin = wrap->passed + quartersIn (1.0, bpm);

                // A host placing every position on a grid, its position off a whole
                // sixteenth (where a locate lands), lies where the chain's count,
                // wrapped by the loop's whole length, now stands, where that lies
                // within its tick past the position: the chain lands there, finer
                // than the position (cut down, it lay up to a tick back of the host's
                // beat for the whole pass where a ramp left nothing to put it back
                // by). A count back of the position lay back of the beat before.
                if (const auto& wrapped = wrap->wrappedCount; wrapped.has_value() && hostResolution.liesOnGrid() && jumpTick > 0.0 && *wrapped >= now
                                                              && *wrapped - now <= gridTick)
                    landPastPosition (*wrapped, gridTick);
            }
        }
        else if (hostWasPlaying && hostPlaying && ! wentBack && (droppedPeriods || aheadOfStraightCount))
        {
            // What the host played where the plug-in was not run, or its position
            // ran ahead of a count that did not move, is due at once (a step begun
            // there is taken); it played on in its loop.
            decision.stepsPassedWithin = std::max (0.0, now - chainAt);
        }
        else
        {
            hostLoop.forget();
        }

        // A locate while the host plays on at one tempo lands where the chain's
        // count moved with the host's sample count, for a host cutting its
        // positions to a grid. A step begun between the position it gives and
        // there is still taken (a host cut down to a loop's start lies on it).
        const auto ledToSample = before.hostSample.has_value() ? std::optional (*before.hostSample + before.samples) : std::nullopt;
        const auto landed = hostWasPlaying && hostPlaying && ! heardAsWrap && bpm == bpmPlayed
                                ? countMovedWith (chainAt, ledToSample, gridTick, now, givenSample, bpm)
                                : std::nullopt;

        // Where nothing else told where the host stands, finer than its position, a
        // start, a wrap or a locate of a host on a grid lands where its sample count
        // says, within its tick.
        const auto countTick = std::max (gridTick, onCoarserGrid);
        const auto counted = hostPlaying && ! landedFiner && ! landed.has_value() ? countFromSample (now, givenSample, bpm, countTick) : std::nullopt;

        // A locate on, or while the host stood: how finely the host placed its
        // position before says nothing of where it is now, unless it landed on its
        // grid where its sample count put the chain's count. (A move back while it
        // plays may be its loop's wrap, which it makes as it played.)
        if ((! wentBack || ! hostWasPlaying) && std::abs (now - chainAt) > HostPositionResolution::mostQuarterNotes && ! landed.has_value()
            && ! counted.has_value())
            hostResolution.reset();

        if (landed.has_value())
        {
            landAt (*landed);

            if (*landed > now)
                decision.stepsPassedWithin = std::max (decision.stepsPassedWithin, *landed - now + quartersIn (1.0, bpm));
        }

        if (counted.has_value())
            landPastPosition (*counted, countTick);

        // (A start on the position the host gave, nothing finer telling where it
        // stands.)
        startedAtPosition = hostPlaying && ! hostWasPlaying && ! landedFiner;
    }
    else if (putBackBy.has_value())
    {
        movedToHost = false;
        putBack = true;

        if (std::abs (*putBackBy) >= halfSample)
        {
            decision.move = Move::follow;
            decision.from = chainAt;
            decision.to = chainAt + *putBackBy;
            chainAt = decision.to;
            tickPhase.countMoved (*putBackBy);
        }

        tickPhase.endWithin (2.0 * halfSample);
    }
    // A host that gives the position it gave before while it plays on places it
    // coarser than it played: the chain keeps its own count.
    else if (hostWasPlaying && std::abs (now - chainAt - rampPlayed) > followWithin && ! (hostPlaying && now == previous && playedOn > 0.0))
    {
        decision.move = Move::follow;
        decision.from = chainAt;
        decision.to = now;

        // A host placing every position on a grid lies no further past a position
        // than its tick: where nothing puts the chain back after (under a ramp, or
        // at a steady tempo), a chain ahead of it by more goes back only to there,
        // not down to the position (cut down, up to a tick back of the host's beat
        // until it moves). (Where the tempo stepped, the chain goes to the
        // position, and the band of the positions after puts it back:
        // HostTickPhase. A host on Ardour's tick may give a ramp's first tempo,
        // its positions leaving the chain's count before the ramp is heard: a
        // steady tempo given tells nothing there.)
        const auto steadyOnCoarseGrid = ! tempoChanged && hostResolution.quarterNotes() > HostTicks::quarterTick;

        if (hostResolution.liesOnGrid() && (ramps || steadyOnCoarseGrid) && chainAt > now + nowWithin)
            landAt (now + nowWithin);

        if (mayBeStray() && ! backFromStray)
            followedOnFrom = chainAt;
    }
    else
    {
        movedToHost = false;

        // A ramp's share, which the host played and the chain did not, is the
        // host's beat whatever its resolution; the chain moves by whole samples,
        // and owes what falls short of one.
        rampOwed += rampPlayed;

        if (hearsJitter)
            jitterCentre.heard (now - chainAt - rampOwed);

        const auto offCentre = hearsJitter ? jitterCentre.offCentreBy (halfSample) : std::nullopt;

        if (const auto owedSamples = std::abs (rampOwed) * 60.0 / bpm * sampleRate; bpm > 0.0 && (owedSamples >= 0.5 || offCentre.has_value()))
        {
            // (Where a jittering host's positions showed its beat elsewhere, the
            // chain goes there, and they are heard afresh about it.)
            const auto by = rampOwed + offCentre.value_or (0.0);
            decision.move = Move::follow;
            decision.from = chainAt;
            decision.to = chainAt + by;
            chainAt += by;
            rampOwed = 0.0;
            followOwesRamp = true;

            if (offCentre.has_value())
                jitterCentre.reset();
        }
    }

    if (movedToHost)
    {
        rampOwed = 0.0;
        chainAt = now;
    }

    // What the jittering host's positions showed holds while the two play on
    // together, and the chain moves only by the ramp's share it owes or to their
    // centre.
    if ((decision.move != Move::none && ! followOwesRamp) || ! jittering || ! hostPlaying || (tempoChanged && ! ramps) || (playsOnJittering && ! hearsJitter))
        jitterCentre.reset();

    // What the band of the host's positions about the chain's count showed holds
    // while the two play on together at a steady tempo, and the chain moves only
    // to be put back in it; where the tempo steps, the chain followed the host as
    // far as its position tells, and the band tells the rest from the next block.
    if (putBack)
        return false;

    if (playsOnWithHost && tempoChanged && ! ramps && (decision.move == Move::none || decision.move == Move::follow))
        tickPhase.steppedOff (now - chainAt, hostResolution.quarterNotes(), halfSample);
    else if (movedToHost || decision.move != Move::none || tempoChanged || ! hostResolution.liesOnGrid())
        tickPhase.reset();
    else if (playsOnWithHost)
        tickPhase.heardPlayingOn (now - chainAt);

    return hostStillToWrap;
}

std::optional<double> HostFollower::countAtStart (double now, std::optional<int64_t> givenSample, double bpm) noexcept
{
    const auto stopped = std::exchange (countWhereStopped, std::nullopt);

    if (! stopped.has_value())
        return std::nullopt;

    // A host that starts where it stopped starts where the chain's count stood.
    if (now == stopped->hostAt)
        return stopped->count;

    // One that starts elsewhere at the tempo it stopped at (a host running ahead
    // by its latency starts that far back of where it stopped) starts where that
    // count moved with its sample count.
    if (bpm != stopped->bpm)
        return std::nullopt;

    return countMovedWith (stopped->count, stopped->sample, stopped->tick, now, givenSample, bpm);
}

std::optional<double> HostFollower::countFromSample (double now, std::optional<int64_t> givenSample, double bpm, double tick) const noexcept
{
    // A host counting its samples from its timeline's start at one tempo stands
    // where that count says, finer than a position cut to a grid of that tick: cut
    // down, up to a tick past it; rounded, up to half a tick either way. (A count
    // further off, one moved by a tempo before, says nothing of where the host
    // stands.)
    if (! givenSample.has_value() || ! (bpm > 0.0) || ! (tick > 0.0))
        return std::nullopt;

    const auto counted = quartersIn ((double) *givenSample, bpm);

    if (! (counted >= now - 0.5 * tick && counted <= now + tick) || std::abs (counted - now) < quartersIn (0.5, bpm))
        return std::nullopt;

    return counted;
}

std::optional<double> HostFollower::countMovedWith (double count, std::optional<int64_t> sample, double tick, double now,
                                                    std::optional<int64_t> givenSample, double bpm) noexcept
{
    // The chain's count at one of the host's samples, moved by as many samples as
    // the host's count moved since, at one tempo: where the host's position lies
    // within its tick of that, for a host cutting its positions to a grid, that
    // is where it is, finer than it says. (Where a tempo between moved its count
    // otherwise than its position, they lie apart.)
    if (tick <= 0.0 || ! sample.has_value() || ! givenSample.has_value())
        return std::nullopt;

    const auto moved = count + quartersIn ((double) (*givenSample - *sample), bpm);

    if (! (std::abs (moved - now) <= tick))
        return std::nullopt;

    // The position lies that far from the count, which the next block's measures.
    landedWithin = tick;
    return moved;
}

void HostFollower::planWrap (Decision& decision, int numSamples, double bpm) noexcept
{
    const auto length = quartersIn (numSamples, bpm);
    const auto end = hostLoop.isKnown() ? hostLoop.endWithin (chainAt, length) : std::nullopt;
    plannedWrapLength.reset();

    if (! end.has_value() || decision.move == Decision::Move::hold)
        return;

    // The host wraps at the loop's end, where the chain wraps too, to the loop's
    // start moved by what lies between the end and the sample the chain wraps at;
    // the host's next position is then measured from the loop's start. The chain
    // wraps early rather than late: its own count, in whole samples and rescaled to
    // every tempo the host changed to, may have the step at the end up to two
    // samples before the processor's: an end up to two samples into the block is
    // wrapped at the block's first sample. An end on the block's first sample, or
    // on its end, is the host's to wrap at there: its position at the block's
    // start tells. One a fraction of a sample past the first (a tempo given as a
    // float, a host at another speed) lies inside the block, as the host's wrap;
    // so does one inside its last sample (a count a sample ahead of a jittering
    // host's beat has the host's end a sample into the next block there): left
    // to the host, the chain would strike the end's step there first.
    const auto samplesToEnd = *end / length * numSamples;
    const auto offset = std::max (0, (int) std::ceil (samplesToEnd - 2.0));

    if (samplesToEnd <= 1.0e-6 || samplesToEnd > numSamples - 1.0e-6) // a millionth: the count's rounding
        return;

    // Past the wrap the chain plays at the tempo the host had at the loop's start,
    // where a wrap heard told it another.
    const auto startBpm = hostLoop.startTempo();
    const auto wrapBpm = startBpm.has_value() && *startBpm > 0.0 && ! Approximately::equal (*startBpm, bpm) ? startBpm : std::nullopt;
    const auto afterWrap = wrapBpm.has_value() ? *wrapBpm / bpm : 1.0;

    decision.wrap = Decision::Wrap { offset, hostLoop.start() + ((double) offset - samplesToEnd) / numSamples * length * afterWrap, wrapBpm };
    plannedWrapLength = hostLoop.length();
    samplesPastWrap = numSamples - offset;
    plannedWrapShift = quartersIn (numSamples - samplesToEnd, bpm) * (afterWrap - 1.0);
}

void HostFollower::chainWrapped (bool wrapped) noexcept
{
    const auto length = std::exchange (plannedWrapLength, std::nullopt);
    const auto shift = std::exchange (plannedWrapShift, 0.0);

    if (! wrapped || ! length.has_value())
        return;

    // The host's sample count wraps with it, by what the loop lasts, or plays on
    // where the host left its loop: the next block tells which. Past the wrap the
    // chain played at the loop start's tempo, where it has another.
    chainAt += shift - *length;
    awaitHostsWrap (shift - *length);
}

void HostFollower::awaitHostsWrap (double hostShift) noexcept
{
    hostAt += hostShift;
    wrappedAtLoopEnd = true;
    hostSampleBeforeWrap = std::exchange (hostSample, std::nullopt);
}
