#include "plugin/PluginProcessor.h"

#include "common/RaisedFlag.h"

#include <cmath>

// Following the host's transport: the follower (HostFollower) decides, block by
// block, and this carries its decision out on the chain.

std::optional<HostFollower::Position> LumivaneAudioProcessor::readHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info)
{
    if (! info.hasValue())
        return std::nullopt;

    // What makes no sense is no value: a tempo of zero or less, a meter of no
    // beats, a position that is not a number.
    HostFollower::Position position;

    if (const auto bpm = info->getBpm(); bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm))
        position.bpm = *bpm;

    if (const auto signature = info->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
        position.meter = HostFollower::Meter { signature->numerator, signature->denominator };

    if (const auto ppq = info->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        position.quarterNotes = *ppq;

    if (const auto sample = info->getTimeInSamples(); sample.hasValue())
        position.sample = *sample;

    position.playing = info->getIsPlaying();

    if (position.playing && info->getIsLooping())
        if (const auto points = info->getLoopPoints(); points.hasValue())
            position.loop = std::pair (points->ppqStart, points->ppqEnd);

    return position;
}

void LumivaneAudioProcessor::followHostTransport (juce::AudioPlayHead* host, int numSamples)
{
    auto& chain = sequencerManager;

    if (takeRaisedFlag (repositionRequested))
        hostFollower.placeAtNextPosition();

    const auto position = readHostPosition (host != nullptr ? host->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>());
    const auto decision = hostFollower.next (position, numSamples, chain.getPlaybackNoteControl().active, chain.getTempo());

    if (decision.bpm.has_value() || decision.meter.has_value())
    {
        std::optional<juce::AudioPlayHead::TimeSignature> signature;

        if (decision.meter.has_value())
            signature = juce::AudioPlayHead::TimeSignature { decision.meter->numerator, decision.meter->denominator };

        chain.followHostTiming (decision.bpm, signature);
    }

    const auto samplesIn = [this, &chain] (double quarterNotes)
    {
        const auto bpm = chain.getTempo();
        return bpm > 0.0 ? quarterNotes * 60.0 / bpm * sampleRate : 0.0;
    };

    // A step passed just before where the chain moved to is still taken, at the
    // block's first sample (a sample's slack for the move's own rounding).
    const auto takeStepsPassed = [&]
    {
        if (decision.stepsPassedWithin > 0.0)
            chain.takeStepsPassedWithin (samplesIn (decision.stepsPassedWithin) + 1.0);
    };

    using Move = HostFollower::Decision::Move;

    switch (decision.move)
    {
        case Move::none:
        case Move::hold:
            break;

        case Move::follow:
            hostFollower.chainFellShort (chain.catchUpWithHost (decision.from, decision.to));
            break;

        case Move::jump:
        case Move::undoWrap:
            chain.transportPositionMoved (decision.from, decision.to, PitchSequencerManager::Sounding::endsUnlessStruckAgain);
            takeStepsPassed();
            break;

        case Move::place:
            chain.moveToHostPosition (decision.to);
            takeStepsPassed();
            break;
    }

    plannedWrap = decision.wrap;
    lastPpqPosition.store (hostFollower.hostPosition(), std::memory_order_release);

    if (decision.transport == HostFollower::Decision::Transport::none)
        return;

    const auto syncing = chain.getPlaybackSyncing();

    if (syncing == PitchSequencerManager::none)
        return;

    // A play-switch change still waiting for the block is older than the host's
    // start or stop, which it would otherwise undo.
    playRequests.clear();

    if (decision.transport == HostFollower::Decision::Transport::start)
    {
        startFromHost();
    }
    else if (syncing == PitchSequencerManager::stopAndReset)
    {
        // The chain is back at its start, where the host no longer is: its next
        // start puts it where the host starts.
        stopSequence();
        hostFollower.placeWhenHostStarts();
    }
    else
    {
        pauseSequence();
    }
}

void LumivaneAudioProcessor::playChain (juce::MidiBuffer& midi, int numSamples)
{
    auto& chain = sequencerManager;
    const auto wrap = std::exchange (plannedWrap, std::nullopt);

    if (! wrap.has_value())
    {
        chain.processBlock (midi, numSamples, true);
        hostFollower.chainWrapped (false);
        return;
    }

    // Wrapped at the block's first sample, the chain goes to the loop's start
    // before it plays.
    if (wrap->offset == 0)
    {
        if (wrap->bpm.has_value())
            chain.followHostTiming (wrap->bpm, std::nullopt);

        chain.moveToHostPosition (wrap->to);
        chain.processBlock (midi, numSamples, true);
        hostFollower.chainWrapped (true);
        return;
    }

    hostFollower.chainWrapped (chain.processBlock (midi, numSamples, PitchSequencerManager::HostWrap { wrap->offset, wrap->to, wrap->bpm }));
}
