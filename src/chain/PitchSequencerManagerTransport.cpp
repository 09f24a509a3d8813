/*
 * Keeps the chain's playing position, counted in samples, in step with starts, stops, tempo
 * changes and host jumps, and takes the modules' own clocks along. Quarter notes and bars are
 * turned into samples from the values in playbackInfo, and a loop length of 0 stands for a chain
 * that runs without a loop. Where both are needed, mainLock is taken before a module's lock. The
 * settings methods near the end change the live value before the settings tree is written.
 */
#include "chain/PitchSequencerManager.h"

#include "chain/OptionalLock.h"

#include <cmath>
#include <limits>

//==============================================================================
// Transport

juce::int64 PitchSequencerManager::getBarLengthSamples() const
{
    const auto bpm = playbackInfo.bpm;

    // Without a tempo there are no bars to count.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 0;

    // At 120 bpm, 48000 Hz and a ratio of 1, this is 0.5 * 4 * 48000 = 96000 samples.
    const auto bar = 60.0 / bpm * 4.0 * playbackInfo.sampleRate * playbackInfo.timeSignatureRatio;

    // Written as a negated comparison so that NaN is turned away too. The upper bound keeps the
    // cast to int below defined.
    if (! (bar >= 1.0) || bar > (double) std::numeric_limits<int>::max())
        return 0;

    // The fraction is dropped here, before any multiplying by bars, so a loop is a whole number of
    // equally long bars.
    return (juce::int64) (int) bar;
}

juce::int64 PitchSequencerManager::getLoopLengthSamples() const
{
    if (playbackInfo.sequenceLengthType == 1 || playbackInfo.sequenceLengthBars <= 0)
        return 0;

    return getBarLengthSamples() * playbackInfo.sequenceLengthBars;
}

double PitchSequencerManager::quarterNotesToExactSamples (double quarterNotes) const
{
    const auto bpm = playbackInfo.bpm;

    if (! (bpm > 0.0) || ! std::isfinite (quarterNotes))
        return 0.0;

    // Half the range leaves room for rounding, so the cast to int64 in quarterNotesToSamples stays
    // defined however far the position lies.
    const auto limit = (double) std::numeric_limits<juce::int64>::max() / 2;
    return juce::jlimit (-limit, limit, 60.0 * quarterNotes / bpm * playbackInfo.sampleRate);
}

juce::int64 PitchSequencerManager::quarterNotesToSamples (double quarterNotes) const
{
    return (juce::int64) std::nearbyint (quarterNotesToExactSamples (quarterNotes));
}

// Expects playbackInfo.bpm to hold the new tempo already. It takes no lock itself.
void PitchSequencerManager::keepPlaceAcrossTempoChange (double previousBpm)
{
    const auto bpm = playbackInfo.bpm;

    if (! (previousBpm > 0.0 && bpm > 0.0) || ! std::isfinite (previousBpm) || ! std::isfinite (bpm))
        return;

    // The chain's position counts samples toward a loop of bars: at the new tempo
    // the same bars last previousBpm / bpm times as many.
    chainPosition = (juce::int64) std::llround (MidiModule::atTempo ((double) chainPosition, previousBpm, bpm));

    for (auto* entry : chain)
        entry->module->followTempoChange (previousBpm, runningPosition);
}

double PitchSequencerManager::catchUpWithHost (double playedTo, double hostPosition)
{
    if (exportRendering)
        return 0.0;

    const juce::ScopedLock main (mainLock);
    const auto exactShift = quarterNotesToExactSamples (hostPosition - playedTo);
    const auto shift = std::nearbyint (exactShift);
    // The part of the distance, in quarter notes, that rounding left unmoved. With 24000 samples
    // to the quarter note, 0.0001 is 2.4 samples: 2 are moved and the 0.4 left over goes back to
    // the caller. The test for zero avoids dividing by it.
    const auto shortBy = exactShift != 0.0 ? (hostPosition - playedTo) * (exactShift - shift) / exactShift : 0.0;

    if (shift == 0.0)
        return shortBy;

    // Within the loop it stands in, as the modules' clocks within their steps (what
    // would pass the loop's end is dropped: that end comes a bar apart at most).
    if (const auto loopLength = getLoopLengthSamples(); playing && loopLength > 0)
    {
        auto position = (double) chainPosition;
        MidiModule::shiftWithinStep (position, shift, (double) loopLength);
        chainPosition = (juce::int64) position;
    }
    else if (playing)
    {
        chainPosition += (juce::int64) shift;
    }

    for (auto* entry : chain)
        tempoClocksOwe = ! entry->module->shiftTempoClocks (shift) || tempoClocksOwe;

    return shortBy;
}

void PitchSequencerManager::restartModule (MidiModule& module)
{
    module.restartSequence();
}

void PitchSequencerManager::restartAllModules()
{
    for (auto* entry : chain)
        restartModule (*entry->module);
}

// Takes no lock, so callers hold mainLock. A pause keeps chainPosition for resuming, while a stop
// sends it back to 0.
void PitchSequencerManager::applyStopChange (bool pauseInstead, std::optional<int> position)
{
    if (! pauseInstead)
        chainPosition = 0;

    playing = false;

    // A move or insert still waiting for its block no longer resumes a chain that
    // was stopped meanwhile.
    resumeAfterMove = false;
    resumeAfterInsert = false;

    for (auto* entry : chain)
    {
        if (pauseInstead)
            entry->module->pause();
        else
            entry->module->stop();
    }

    endSoundingNotes (position);
}

void PitchSequencerManager::playSequence (bool lockHeld)
{
    OptionalLock main (mainLock, ! lockHeld);
    playing = true;

    if (recording)
    {
        recording = false;
        recordArmed = false;

        // An index outside the chain gives a null pointer, and then nothing is restarted.
        if (auto* target = chain[recordTargetIndex])
            restartModule (*target->module);
    }

    for (auto* entry : chain)
    {
        const juce::ScopedLock sl (entry->module->getLock());
        entry->module->playState = MidiModule::playing;
    }
}

void PitchSequencerManager::pauseChain()
{
    const juce::ScopedLock main (mainLock);
    applyStopChange (true);
}

void PitchSequencerManager::stopChain()
{
    const juce::ScopedLock main (mainLock);
    applyStopChange (false);
}

void PitchSequencerManager::endEverySoundingNote()
{
    const juce::ScopedLock main (mainLock);
    endSoundingNotes();
}

void PitchSequencerManager::transportPositionMoved (double previousPpq, double ppq, Sounding sounding)
{
    if (exportRendering)
        return;

    const juce::ScopedLock main (mainLock);
    const auto loopLength = getLoopLengthSamples();

    // What sounds belongs to the old position: it ends before the new one plays,
    // also the keys an empty chain lets through.
    if (sounding != Sounding::keeps)
    {
        endSoundingNotes();
        endLetsStruckAgainSoundOn = sounding == Sounding::endsUnlessStruckAgain;
    }

    if (chain.isEmpty())
        return;

    const auto target = quarterNotesToSamples (ppq);
    // Rounded from the difference itself, so it can be a sample away from the difference of the
    // two rounded positions.
    const auto distance = quarterNotesToSamples (ppq - previousPpq);

    // The clocks move in whole samples: what the move's own rounding left out
    // still tells whether a step lies less than a sample before the new position.
    const auto beyondTarget = quarterNotesToExactSamples (ppq) - (double) target;
    // Signed remainders: an exact 100.6 samples rounds to 101 and leaves -0.4.
    const auto beyondDistance = quarterNotesToExactSamples (ppq - previousPpq) - (double) distance;
    const auto clampToInt = [] (juce::int64 v)
    { return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), v); };
    const auto intoLoop = [loopLength] (juce::int64 v) { return loopLength > 0 ? v % loopLength : v; };

    // During a count-in the position stays negative, so the first loop ends a loop
    // length after the musical start.
    if (ppq < 0.0 || previousPpq > ppq)
        chainPosition = target;
    else
        chainPosition += distance;

    for (auto* entry : chain)
    {
        auto& module = *entry->module;
        const juce::ScopedLock sl (module.getLock());
        const auto regular = module.progression.style == ModulatorProgressionStyle::regular;

        // Loops counted while repositioning must not re-randomise anything: the
        // changes per loop are 0 meanwhile, and a positive setting comes back.
        auto& changesPerLoop = changesPerLoopOf (module);
        // Declared after the module's lock, so the setting is restored before that lock is
        // released.
        const juce::ScopedValueSetter<int> suspendChanges (changesPerLoop, 0, juce::jmax (0, changesPerLoop));

        if (ppq < 0.0)
        {
            module.restartSequence();

            if (regular)
            {
                // The clock starts below zero by the length of the count-in: a quarter note early
                // at 24000 samples each gives -24000.
                module.stepAccumulator = -(double) std::abs (target);

                if (target != 0)
                    module.stepPending = false;
            }
        }
        else if (previousPpq > ppq)
        {
            module.restartSequence();

            if (regular)
            {
                // Counted from the restart, within the loop: with a loop of 96000, a target of
                // 100000 advances the module by 4000.
                module.increment (clampToInt (intoLoop (target)), true);
                module.settleStepAfterMove (beyondTarget);
            }
        }
        else if (regular)
        {
            if (loopLength <= 0)
            {
                module.increment (clampToInt (distance), true);
                module.settleStepAfterMove (beyondDistance);
            }
            else
            {
                // Only places within the loop are compared, so whole loops in between drop out:
                // with a loop of 96000, going from 1000 to 98000 advances by 1000.
                const auto from = intoLoop (quarterNotesToSamples (previousPpq));
                const auto to = intoLoop (target);

                // The loop's end was crossed, as from 90000 to 98000 in a loop of 96000: the
                // module restarts and advances by 2000.
                if (to < from)
                {
                    module.restartSequence();
                    module.increment (clampToInt (to), true);
                }
                else
                {
                    module.increment (clampToInt (to - from), true);
                }

                module.settleStepAfterMove (beyondTarget);
            }
        }
    }
}

void PitchSequencerManager::moveToHostPosition (double ppq)
{
    // From beyond every position, any move is one back.
    transportPositionMoved (std::numeric_limits<double>::infinity(), ppq);
}

void PitchSequencerManager::takeStepsPassedWithin (double samples)
{
    if (exportRendering)
        return;

    const juce::ScopedLock main (mainLock);

    for (auto* entry : chain)
    {
        const juce::ScopedLock sl (entry->module->getLock());
        entry->module->settleStepAfterMove (0.0, samples);
    }
}

int& PitchSequencerManager::changesPerLoopOf (MidiModule& module)
{
    if (auto* setting = module.getChangesPerLoopSetting())
        return *setting;

    // Modules without the setting share this one variable, so callers can suspend it alike. It is
    // cleared at each call, and the reference should not be kept past the next one.
    scratchChangesPerLoop = 0;
    return scratchChangesPerLoop;
}

void PitchSequencerManager::updatePlaybackSyncing (PlaybackSyncing mode, bool silent)
{
    const juce::ScopedLock main (mainLock);
    // Set before the tree is written, so that the tree's listener finds the value unchanged and
    // raises no notice.
    playbackSyncing = (int) mode;

    if (silent)
        return;

    beginStep ("syncing setting");
    settingsTree.setProperty (playbackSyncingProperty, (int) mode, undoManager);
}

void PitchSequencerManager::applyPlaybackNoteControlDefaults (PlaybackNoteControl record)
{
    const juce::ScopedLock main (mainLock);
    const auto wasActive = playbackNoteControl.active;
    playbackNoteControl = record;

    // Only switching note control on halts the chain; changing its settings while it is active
    // lets the chain play on.
    if (record.active && ! wasActive)
        applyStopChange (record.pauseOnStop);
}

void PitchSequencerManager::updatePlaybackNoteControl (PlaybackNoteControl record, bool)
{
    const juce::ScopedLock main (mainLock);
    applyPlaybackNoteControlDefaults (record);
    // The tree is written by timerCallback once changes have been quiet for timerMs, so a quick
    // run of them becomes one undo step.
    noteControlChanged = true;
    startChainTimer();
}

void PitchSequencerManager::setSequenceLengthFree()
{
    const juce::ScopedLock main (mainLock);
    // Type 1 makes getLoopLengthSamples return 0. The number of bars is kept for when the loop is
    // turned on again.
    playbackInfo.sequenceLengthType = 1;
    publishSequenceLength();
    beginStep ("turn off reset");
    settingsTree.setProperty (sequenceLengthTypeProperty, 1, undoManager);
}

void PitchSequencerManager::setSequenceLengthBars (int bars)
{
    const juce::ScopedLock main (mainLock);
    playbackInfo.sequenceLengthType = 2;

    // Zero or a negative count turns the loop on with the bars it had before.
    if (bars > 0)
        playbackInfo.sequenceLengthBars = bars;

    publishSequenceLength();

    beginStep ("turn on reset");
    settingsTree.setProperty (sequenceLengthProperty, playbackInfo.sequenceLengthBars, undoManager);
    settingsTree.setProperty (sequenceLengthTypeProperty, 2, undoManager);
}
