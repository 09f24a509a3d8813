#include "plugin/PluginProcessor.h"

#include "common/RaisedFlag.h"

#include <cmath>
#include <limits>

// Following the host's transport: where the chain plays from, block by block, and
// where it wraps with the host's loop. The rule is in followHostTransport.
namespace
{
// Hosts count their musical position in ticks (Ardour 7: 1920 a quarter note)
// and round it to one: a position this close to the chain's says nothing more.
constexpr double hostPositionRounding = 1.0 / 1920.0;
} // namespace

// Equal within the smallest normal double, or within the double epsilon scaled by
// the larger magnitude; values that are not finite are equal only when identical.
bool LumivaneAudioProcessor::approximatelyEqualPositions (double a, double b)
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference < std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

void LumivaneAudioProcessor::followHostTransport (juce::AudioPlayHead* host, int numSamples)
{
    const auto position = host != nullptr ? host->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // How far the previous block played, at the tempo in effect then.
    const auto playedOn = quarterNotesIn (lastBlockPlayedSamples);
    const auto bpmPlayed = sequencerManager.getTempo();
    const auto speedPlayed = hostSpeed.speed();

    // The chain is where the host led it and it played on since, unless only the
    // host's resolution tells the two apart: the chain's own count is then the
    // finer one.
    chainPlayedTo += playedOn;

    if (const auto hostLedTo = lastPpqPosition.load() + playedOn; ! (std::abs (chainPlayedTo - hostLedTo) <= hostResolution.quarterNotes()))
    {
        chainPlayedTo = hostLedTo;
        rampOwed = 0.0;
    }

    // Where the host's sample count stands, as it led there: a host that gives it
    // and moves it otherwise has moved, whatever its musical position says (which
    // a jump past meter changes never heard may leave near where the chain is).
    // Where the chain wrapped at the end of the host's loop, the host's count is
    // measured from where it stood before: a host that wrapped too moved it back
    // as it confirms the wrap, one that did not played on from there.
    const auto wrappedAtLoopEnd = std::exchange (chainWrappedAtLoopEnd, false);

    if (wrappedAtLoopEnd && ! lastHostSample.has_value())
        lastHostSample = std::exchange (hostSampleBeforeWrap, std::nullopt);

    const auto hostSampleBefore = lastHostSample;

    if (lastHostSample.has_value())
        *lastHostSample += lastBlockPlayedSamples;

    const auto givenSample = position.hasValue() ? position->getTimeInSamples() : decltype (position->getTimeInSamples())();
    const auto sampleMoved = givenSample.hasValue() && lastHostSample.has_value() && std::abs ((juce::int64) *givenSample - *lastHostSample) > 1;

    // A host playing at another speed than its tempo's (varispeed) moves its
    // sample count by that speed times each block, and its position with it: its
    // count grew as far as its position did, within the tick it cuts that to. A
    // count grown by two blocks or more (a period dropped) is still a move.
    const auto grewWithPosition = [&, playedOn] (double now, double previous)
    {
        if (! sampleMoved || ! hostSampleBefore.has_value() || ! (playedOn > 0.0) || ! (bpmPlayed > 0.0))
            return false;

        const auto grew = (double) ((juce::int64) *givenSample - *hostSampleBefore);
        const auto positionGrew = (now - previous) * 60.0 / bpmPlayed * sampleRate * speedPlayed;
        return grew > 0.0 && grew < 2.0 * lastBlockPlayedSamples && std::abs (grew - positionGrew) <= hostPositionRounding * 60.0 / bpmPlayed * sampleRate + 1.0;
    };

    if (givenSample.hasValue())
        lastHostSample = (juce::int64) *givenSample;

    const auto wrappedFromEnd = wrappedAtLoopEnd && hostLoop.isKnown() ? std::optional (hostLoop.start() + hostLoop.length()) : std::nullopt;

    // The chain wrapped where the host's loop was to end, and the host played on
    // past that end instead (it left its loop, or its loop is longer now). The
    // chain struck the loop's first stage on the host's beat there: that note
    // sounds on, whole, and the chain moves on by the loop's length to where it
    // would have been, taking no step it passed again, its count its own (finer
    // than the host's ticks). The step at that end thus plays the loop's first
    // stage once, not its own: cutting it to strike the due one late would be a
    // click and a late beat.
    const auto playsOnPastLoopEnd = [wrappedFromEnd, playedOn] (double hostAt)
    { return wrappedFromEnd.has_value() && hostAt > *wrappedFromEnd && hostAt - *wrappedFromEnd <= playedOn + hostPositionRounding; };

    const auto undoWrap = [this]
    {
        const auto wrappedTo = chainPlayedTo;
        chainPlayedTo += hostLoop.length();
        sequencerManager.transportPositionMoved (wrappedTo, chainPlayedTo, PitchSequencerManager::Sounding::keeps);
        hostLoop.forget();
    };

    previousBlockSamples = std::exchange (blockSamples, numSamples);
    const auto sampleGivenBefore = std::exchange (givenSampleBefore, givenSample.hasValue() ? std::optional ((juce::int64) *givenSample)
                                                                                            : std::nullopt);

    // Some hosts send their position only when it changes (LV2 hosts with
    // time:Position, through JUCE's wrapper): a block without one starts where
    // the previous block led, so the next position given is measured against
    // where the host has played to, not against one many blocks old.
    if (! position.hasValue())
    {
        lastPpqPosition = lastPpqPosition.load() + playedOn;

        // The chain wrapped where the host's loop ends, and the host, which gives
        // its position only where it moves, gave none: it has left its loop and
        // played on past the end, where the chain goes back to.
        if (wrappedFromEnd.has_value())
        {
            lastPpqPosition = lastPpqPosition.load() + hostLoop.length();
            undoWrap();
        }

        lastBlockPlayedSamples = hostPlays && ! hostPlaysBackwards ? numSamples : 0;
        return;
    }

    // A tempo of zero or less is no tempo.
    std::optional<double> bpm;
    std::optional<juce::AudioPlayHead::TimeSignature> signature;

    if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0 && std::isfinite (*hostBpm))
        bpm = *hostBpm;

    // A host playing at another speed than its tempo's that does not say so (a
    // VST3 host's varispeed): the chain plays at its tempo times that speed.
    if (const auto hostQuarters = position->getPpqPosition();
        bpm.has_value() && hostQuarters.hasValue() && givenSample.hasValue() && hostWasPlaying && position->getIsPlaying())
        *bpm *= hostSpeed.heard (*hostQuarters, (int64_t) *givenSample, *bpm, lastBlockPlayedSamples, sampleRate);
    else
        hostSpeed.reset();

    // A speed newly heard from exact positions: the chain played the block before
    // at the old one, and the host's position says to the sample where it is.
    const auto speedHeardExactly = hostSpeed.speed() != speedPlayed && hostSpeed.isExact();

    if (const auto hostSignature = position->getTimeSignature();
        hostSignature.hasValue() && hostSignature->numerator > 0 && hostSignature->denominator > 0)
        signature = *hostSignature;

    const auto timing = sequencerManager.followHostTiming (bpm, signature);
    const auto noteControlActive = timing.noteControlActive;
    const auto hostPlaying = position->getIsPlaying();

    // A loop is heard only while the chain follows the host playing on.
    if (noteControlActive || ! hostPlaying)
        hostLoop.forget();

    auto ppq = position->getPpqPosition();

    if (! ppq.hasValue())
        if (const auto hostSample = position->getTimeInSamples(); hostSample.hasValue() && timing.bpm > 0.0 && sampleRate > 0.0)
            ppq = hostTempoTrail.quarterNotesAt (*hostSample, timing.bpm, sampleRate);

    if (! ppq.hasValue() || noteControlActive)
        hostPlaysBackwards = false;

    if (! ppq.hasValue())
    {
        lastPpqPosition = lastPpqPosition.load() + playedOn;
    }
    else if (! noteControlActive)
    {
        const auto now = *ppq;
        const auto previous = lastPpqPosition.load();
        auto jumped = false;
        auto playsAtOtherSpeed = false;
        hostResolution.heardPosition (now);

        // Back by no more than the host's resolution is no move back: a block
        // shorter than a tick may start at a position rounded down below the one
        // before, rounded up, and a jittering position may fall back a little, from
        // where it jittered to or from where the chain counted.
        const auto wentBack = now < std::min (previous, chainPlayedTo) - hostResolution.quarterNotes();

        // A tempo moving by a little every block (a thousandth of itself at most, as
        // a host's continuous ramp does, not a map's steps) is a ramp: the host
        // played the block before at the mean of the tempos at its ends, which the
        // chain, playing it at the first, fell short of by half their difference.
        // A host whose position is exact shows whether it did (another holds each
        // block's tempo through the block): its position is followed instead.
        const auto tempoStep = timing.bpm - bpmPlayed;
        const auto ramps = timing.tempoChanged && bpmPlayed > 0.0 && std::abs (tempoStep) <= 0.001 * bpmPlayed;
        const auto exactHost = hostResolution.isExact();
        const auto rampShare = ramps && hostWasPlaying ? playedOn * tempoStep / (2.0 * bpmPlayed) : 0.0;
        const auto rampPlayed = exactHost ? 0.0 : rampShare;

        // A host playing backwards (its transport at a negative speed, which a VST3
        // host does not tell) is back by up to two blocks' worth at every block,
        // its sample count too: the chain holds where it is, sounding nothing, and
        // goes where the host is once it plays forward again. A jump back further
        // is a move, a loop's wrap; less than a quarter of a block, a host's jitter;
        // a start a little behind where the host stood, its latency played first.
        const auto aQuarterBlock = 0.25 * juce::jmax (1, previousBlockSamples);
        const auto backSamples = timing.bpm > 0.0 ? (previous - now) * 60.0 / timing.bpm * sampleRate : 0.0;
        const auto sampleCountWentBack = ! givenSample.hasValue() || ! sampleGivenBefore.has_value()
                                         || (double) (*sampleGivenBefore - (juce::int64) *givenSample) >= aQuarterBlock;
        const auto playsBackwards = (! hostPlaying || hostWasPlaying || hostPlaysBackwards) && wentBack && backSamples >= aQuarterBlock
                                    && backSamples <= 2.0 * blockSize + 1.0 && sampleCountWentBack;
        const auto leavesBackwardPlay = std::exchange (hostPlaysBackwards, playsBackwards) && ! playsBackwards;

        if (timing.bpm > 0.0)
        {
            // How far the host moved, in samples at the faster of the tempos it
            // played the block before at (a step inside it is heard only now): a
            // tempo that fell by half or more inside a block is no jump.
            const auto distance = std::nearbyint (std::abs (now - previous) * 60.0 / juce::jmax (timing.bpm, bpmPlayed) * sampleRate);
            // A host confirming the chain's wrap at its loop's end (within the ticks
            // the loop's length was measured to) has not moved.
            // The chain played the samples past its wrap at the tempo at the loop's
            // end; the host played them at its start's, which it gives now: a loop
            // over a tempo change or inside a ramp has the host that much further
            // on, which the chain makes up as the host confirms.
            const auto wrapTempoShift = wrappedFromEnd.has_value() && bpmPlayed > 0.0 && sampleRate > 0.0
                                            ? samplesPastChainWrap / sampleRate * (timing.bpm - bpmPlayed) / 60.0
                                            : 0.0;
            const auto confirmsWrap = wrappedFromEnd.has_value() && std::abs (now - chainPlayedTo - wrapTempoShift) <= 2.0 * hostPositionRounding;

            if (confirmsWrap && wrapTempoShift != 0.0)
                chainPlayedTo += wrapTempoShift - sequencerManager.catchUpWithHost (chainPlayedTo, chainPlayedTo + wrapTempoShift);

            playsAtOtherSpeed = hostWasPlaying && hostPlaying && ! confirmsWrap && grewWithPosition (now, previous);
            jumped = distance > 2.0 * blockSize
                     || (sampleMoved && ! confirmsWrap && ! playsAtOtherSpeed && hostWasPlaying && std::abs (now - chainPlayedTo) > hostPositionRounding);
        }

        // A host whose tempo stepped inside the block before, where it gave no
        // position, played that block partly at each tempo; the chain played it at
        // the old one. A host that places its position finer than any grid of ticks
        // (an LV2 host's bar and beat, narrowed by where it played on to) tells
        // block by block more finely where it is: from the step until it stands or
        // moves, its position is followed to the half sample, and is news, not
        // jitter.
        if (timing.tempoChanged && ! ramps && hostWasPlaying && hostPlaying && hostResolution.isFinerThanAnyTick())
            followsHostAfterStep = true;

        followsHostAfterStep = followsHostAfterStep && hostPlaying && ! wentBack && ! jumped && ! sampleMoved && ! wrappedAtLoopEnd && ! playsAtOtherSpeed;

        // Where the host plays on at a steady tempo, or ramps, how far its position
        // strays from where it led itself tells how finely it places it.
        const auto afterJump = std::exchange (jumpedWhilePlaying, false);

        if (hostWasPlaying && hostPlaying && ! wentBack && ! jumped && ! playsAtOtherSpeed && ! sampleMoved && ! wrappedAtLoopEnd
            && ! afterJump && ! followsHostAfterStep && (ramps || ! timing.tempoChanged))
        {
            // Under a ramp an exact host led itself to one of two places, as it held
            // each block's tempo or ramped inside it: it strayed from the nearer.
            const auto ledTo = previous + playedOn;
            hostResolution.heardPlayingOn (std::abs (now - ledTo - rampShare) < std::abs (now - ledTo) ? ledTo + rampShare : ledTo, now);
        }

        // The chain is moved from where it has played to, so that it lands on the
        // host's grid: a host's position rounded to its ticks would leave it that
        // rounding off the beat.
        auto movedToHost = true;
        auto catchUpShortBy = 0.0;
        const auto playedOnPastLoopEnd = ! wentBack && playsOnPastLoopEnd (now);

        // When the host wins: where it moved (a jump, a locate, a loop's wrap: the
        // branches above) the chain follows at once; where it plays on, the chain
        // keeps its own, finer count while the host's position lies within the
        // host's resolution of it (its ticks, or its jitter), and follows the host
        // beyond (its earlier position was read in the wrong unit, or it drifts).
        // Where the host's tempo stepped somewhere in the previous block, which the
        // chain played at the old tempo throughout, or it plays at another speed,
        // its position is news finer than its resolution, down to one of Ardour's
        // ticks; an exact host's, or one finer than any tick from such a step on, to
        // the half sample (under a ramp too, whatever it played inside its blocks).
        // Following, the chain's notes are kept whole (the last branch but one
        // below).
        const auto halfSample = sampleRate > 0.0 ? 0.5 * timing.bpm / (60.0 * sampleRate) : 0.0;
        const auto followWithin = speedHeardExactly || followsHostAfterStep || (exactHost && (timing.tempoChanged || playsAtOtherSpeed))
                                      ? halfSample
                                  : (timing.tempoChanged && ! ramps) || playsAtOtherSpeed ? hostPositionRounding
                                                                                          : hostResolution.quarterNotes();

        // A chain that played by its own clock while the host stood, or that the
        // host's stop returned to its start, is put where the host starts, so that
        // its steps fall on the host's beats whatever an earlier play left.
        const auto startsAwayFromHost = hostPlaying && ! hostWasPlaying && chainAwayFromHost;

        if (playsBackwards)
        {
            hostLoop.forget();
            movedToHost = false;
        }
        else if (takeRaisedFlag (repositionRequested) || startsAwayFromHost || leavesBackwardPlay)
        {
            sequencerManager.moveToHostPosition (now);
            hostLoop.forget();
            chainAwayFromHost = false;
        }
        else if (playedOnPastLoopEnd)
        {
            undoWrap();
            movedToHost = false;
        }
        else if (wentBack || jumped || (! hostWasPlaying && ! approximatelyEqualPositions (now, previous)))
        {
            sequencerManager.transportPositionMoved (chainPlayedTo, now);
            jumpedWhilePlaying = hostWasPlaying && hostPlaying;

            // A jump back while the host plays on may be its loop's wrap: the loop's
            // start, which the block before passed, is played at once (HostLoop says
            // when).
            if (hostWasPlaying && hostPlaying && wentBack && playedOn > 0.0 && timing.bpm > 0.0)
            {
                const auto tempoRatio = bpmPlayed > 0.0 ? timing.bpm / bpmPlayed : 1.0;

                if (const auto passed = hostLoop.heardWrap (now, chainPlayedTo, playedOn, tempoRatio, sampleMoved); passed > 0.0)
                    sequencerManager.takeStepsPassedWithin (passed * 60.0 / timing.bpm * sampleRate + 1.0);

                // A loop ending on the grid yet inside a step of the chain cuts that
                // step, as one ending off the grid does.
                if (hostLoop.isKnown() && ! sequencerManager.everyStepEndsAt (hostLoop.start() + hostLoop.length()))
                    hostLoop.wrapOnlyWhereHeard();
            }
            else
            {
                hostLoop.forget();
            }
        }
        else if (hostWasPlaying && std::abs (now - chainPlayedTo - rampPlayed) > followWithin)
        {
            catchUpShortBy = sequencerManager.catchUpWithHost (chainPlayedTo, now);
        }
        else
        {
            movedToHost = false;

            // A ramp's share, which the host played and the chain did not, is the
            // host's beat whatever its resolution; the chain moves by whole
            // samples, and owes what falls short of one.
            rampOwed += rampPlayed;

            if (const auto owedSamples = std::abs (rampOwed) * 60.0 / timing.bpm * sampleRate; owedSamples >= 0.5)
            {
                const auto shortBy = sequencerManager.catchUpWithHost (chainPlayedTo, chainPlayedTo + rampOwed);
                chainPlayedTo += rampOwed - shortBy;
                rampOwed = shortBy;
            }
        }

        if (movedToHost)
            rampOwed = 0.0;

        // The chain moves by whole samples: where it fell short of the host by less
        // than one, it stands that much behind, to be caught up with later.
        if (movedToHost)
            chainPlayedTo = now - catchUpShortBy;

        lastPpqPosition.store (now, std::memory_order_release);
    }
    else
    {
        // Note control plays the chain, but where the host is is still kept: a
        // host that gives its position only when it changes may give none for a
        // long time once control is switched off, and its next move is measured
        // from here.
        lastPpqPosition.store (*ppq, std::memory_order_release);
    }

    // A loop the host gives is known before it wraps (a loop is followed only while
    // the host plays on, the chain following it).
    std::optional<std::pair<double, double>> loopGiven;

    if (hostPlaying && ! noteControlActive && position->getIsLooping())
        if (const auto points = position->getLoopPoints(); points.hasValue())
            loopGiven = std::pair (points->ppqStart, points->ppqEnd);

    hostLoop.hostGives (loopGiven);

    // A host that stops is followed even when its start was not (note control
    // played the chain then, and a restored state has switched it off since):
    // the stop is newer than the switch or the note that started the chain.
    const auto hostStopped = hostPlays && ! hostPlaying;
    hostPlays = hostPlaying;

    if ((hostPlaying != hostWasPlaying || hostStopped) && ! noteControlActive)
    {
        const auto syncing = sequencerManager.getPlaybackSyncing();

        if (syncing != PitchSequencerManager::none)
        {
            // A play-switch change still waiting for the block is older than the
            // host's start or stop, which it would otherwise undo.
            playRequests.clear();

            if (hostPlaying)
                startFromHost();
            else if (syncing == PitchSequencerManager::stopAndReset)
            {
                stopSequence();
                chainAwayFromHost = true;
            }
            else
            {
                pauseSequence();
            }
        }

        hostWasPlaying = hostPlaying;
    }

    lastBlockPlayedSamples = hostPlays && ! hostPlaysBackwards ? numSamples : 0;
}

void LumivaneAudioProcessor::playChain (juce::MidiBuffer& midi, int numSamples)
{
    auto& chain = sequencerManager;
    const auto length = quarterNotesIn (numSamples);
    const auto end = hostLoop.isKnown() && hostPlays && ! chain.getPlaybackNoteControl().active ? hostLoop.endWithin (chainPlayedTo, length)
                                                                                                : std::nullopt;

    if (! end.has_value())
    {
        chain.processBlock (midi, numSamples, true);
        return;
    }

    // The host wraps at the loop's end, where the chain wraps too, to the loop's
    // start moved by what lies between the end and the sample the chain wraps at;
    // the host's next position is then measured from the loop's start, as it
    // counts. The chain wraps early rather than late: its own count, in whole
    // samples and rescaled to every tempo the host changed to, may have the step at
    // the end up to two samples before the processor's (a step it started there
    // would be cut at once, and the loop's first struck again).
    // An end within a sample of the block's edge is the host's to wrap at there.
    const auto samplesToEnd = *end / length * numSamples;
    const auto offset = (int) std::ceil (samplesToEnd - 2.0);

    if (offset < 1 || samplesToEnd > numSamples - 1.0)
    {
        chain.processBlock (midi, numSamples, true);
        return;
    }

    const auto loopStart = hostLoop.start() + ((double) offset - samplesToEnd) / numSamples * length;

    if (chain.processBlock (midi, numSamples, PitchSequencerManager::HostWrap { offset, loopStart }))
    {
        chainPlayedTo -= hostLoop.length();
        lastPpqPosition = lastPpqPosition.load() - hostLoop.length();
        chainWrappedAtLoopEnd = true;
        samplesPastChainWrap = numSamples - offset;

        // The host's sample count wraps with it, by what the loop lasts, or plays
        // on where the host left its loop: the next block tells which.
        hostSampleBeforeWrap = std::exchange (lastHostSample, std::nullopt);
    }
}

double LumivaneAudioProcessor::quarterNotesIn (juce::int64 samples) const
{
    const auto bpm = sequencerManager.getTempo();
    return samples != 0 && bpm > 0.0 && sampleRate > 0.0 ? (double) samples / sampleRate * bpm / 60.0 : 0.0;
}
