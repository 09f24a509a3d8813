#include "chain/PitchSequencerManager.h"

#include <cmath>

#include "chain/OptionalLock.h"
#include "common/RaisedFlag.h"
#include "engine/StepSequencerMidiModule.h"

#include <limits>

//==============================================================================
// Block processing

void PitchSequencerManager::processBlock (juce::MidiBuffer& midi, int numSamples, bool fromAudioThread)
{
    countBlockStarted();

    if (fromAudioThread && (! midiOutputActive || exportRendering))
    {
        passHostMidi (midi, numSamples);
        return;
    }

    if (! midiOutputActive)
        return;

    OptionalLock main (mainLock, fromAudioThread || ! exportRendering);

    const auto& control = playbackNoteControl;

    if (! control.hasTriggers())
    {
        processBlockImpl (midi, numSamples, 0);
        return;
    }

    blockCopy.clear();

    for (const auto metadata : midi)
        if (metadata.samplePosition >= 0)
            MidiEventBuffer::appendInOrder (blockCopy, metadata.data, metadata.numBytes, metadata.samplePosition);

    // Each trigger ends the sub-block before it; the chain then starts or stops.
    struct Segments : PlaybackNoteControl::TriggerTarget
    {
        explicit Segments (PitchSequencerManager& owner) : chain (owner) {}

        bool isPlaying() override { return chain.playing; }

        void trigger (int samplePosition, bool starts) override
        {
            chain.processBlockImpl (chain.blockCopy, samplePosition - start, start);

            const auto pauses = chain.playbackNoteControl.pauseOnStop;

            if (starts)
                chain.playSequence (true);
            else
                chain.applyStopChange (pauses);

            chain.noteOwnTransportChange (starts ? OwnTransportChange::started
                                                 : (pauses ? OwnTransportChange::paused : OwnTransportChange::stopped));

            start = samplePosition;
        }

        PitchSequencerManager& chain;
        int start = 0;
    };

    Segments segments (*this);
    control.findTriggers (midi, segments);
    const auto segmentStart = segments.start;
    processBlockImpl (blockCopy, numSamples - segmentStart, segmentStart);
    midi.swapWith (blockCopy);
}

bool PitchSequencerManager::processBlock (juce::MidiBuffer& midi, int numSamples, HostWrap wrap)
{
    countBlockStarted();

    // The export holds the main lock while it renders: its check comes first.
    if (! midiOutputActive || exportRendering || wrap.offset < 0 || wrap.offset >= numSamples)
    {
        processBlock (midi, numSamples, true);
        return false;
    }

    const juce::ScopedLock main (mainLock);

    if (playbackNoteControl.hasTriggers())
    {
        processBlock (midi, numSamples, true);
        return false;
    }

    processBlockImpl (midi, wrap.offset, 0);

    if (wrap.bpm.has_value() && *wrap.bpm > 0.0 && std::isfinite (*wrap.bpm) && *wrap.bpm != playbackInfo.bpm)
    {
        const auto previousBpm = playbackInfo.bpm;
        playbackInfo.bpm = *wrap.bpm;
        keepPlaceAcrossTempoChange (previousBpm);
    }

    moveToHostPosition (wrap.toPpq);
    processBlockImpl (midi, numSamples - wrap.offset, wrap.offset);
    return true;
}

void PitchSequencerManager::processBlockImpl (juce::MidiBuffer& midi, int numSamples, int startSample)
{
    if (recording && recordSubBlock (midi, numSamples, startSample))
    {
        followPassedNotes (midi, startSample, numSamples, &playbackNoteControl);
        return;
    }

    splitSubBlock (midi, numSamples, startSample);

    // Clocks that could not catch up with the host without passing a step move the
    // rest once they are into the next.
    if (tempoClocksOwe)
    {
        tempoClocksOwe = false;

        for (auto* entry : chain)
            tempoClocksOwe = ! entry->module->shiftTempoClocks (0.0) || tempoClocksOwe;
    }

    // A module about to be replaced ends its notes in this sub-block, where it
    // stands.
    for (const auto& change : typeRequests)
    {
        if (const auto index = indexOfModuleId (change.preparedId); index >= 0)
        {
            auto& entry = *chain.getUnchecked (index);
            entry.module->stop();
            retireModule (entry, followerIdOf (index));
        }
    }

    // Modules reckon positions from the chain position of buffer offset 0.
    const auto blockOrigin = runningPosition - (juce::uint64) startSample;
    const auto loopLength = getLoopLengthSamples();
    const auto chainStart = chainPosition;

    if (loopLength <= 0 || chainStart < 0)
    {
        runModules (numSamples, startSample, false, blockOrigin);
    }
    else
    {
        const auto intoLoop = chainStart % loopLength;

        if (chainStart > 0 && intoLoop + numSamples >= loopLength)
        {
            const auto untilEnd = (int) (loopLength - intoLoop);
            runModules (untilEnd, startSample, true, blockOrigin);

            if (playbackInfo.sequenceLengthType == 3)
                stopAtLoopEnd (startSample + untilEnd);
            else
                restartAllModules();

            if (untilEnd < numSamples)
                runModules (numSamples - untilEnd, startSample + untilEnd, false, blockOrigin);
        }
        else
        {
            const auto endsLoop = (chainStart + numSamples) % loopLength == 0;
            runModules (numSamples, startSample, endsLoop, blockOrigin);

            if (endsLoop)
            {
                if (playbackInfo.sequenceLengthType == 3)
                    stopAtLoopEnd (startSample + numSamples);
                else
                    restartAllModules();
            }
        }
    }

    // Note-offs of notes that passed the modules by go out as they came, after the
    // modules' output at the same sample.
    if (! passedNoteOffs.isEmpty())
    {
        noteBuffer.addEvents (passedNoteOffs, startSample, startSample + numSamples);
        passedNoteOffs.clear();
    }

    const auto notesFollowed = endSoundingNotesInSubBlock (startSample, numSamples);
    mergeSubBlock (midi, numSamples, startSample, notesFollowed);

    runningPosition += (juce::uint64) numSamples;

    if (playing)
        chainPosition += numSamples;

    applyQueuedEdits();

    if (takeRaisedFlag (recordArmed))
    {
        const auto* target = chain[recordTargetIndex];

        if (target != nullptr && target->type == stepType)
        {
            // While recording the modules play no part, so none would hear the
            // note-offs of the keys they now sound for: those notes end here.
            if (! recording)
                endSoundingNotes();

            recording = true;
        }
    }
}

bool PitchSequencerManager::recordSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample)
{
    auto* target = chain[recordTargetIndex];
    auto* stepModule = target != nullptr && target->type == stepType ? dynamic_cast<StepSequencerMidiModule*> (target->module.get()) : nullptr;

    if (stepModule == nullptr)
    {
        recording = false;
        return false;
    }

    // The positions are the module's, which the editor copies under its lock.
    const juce::ScopedLock moduleLock (stepModule->getLock());

    for (auto it = midi.findNextSamplePosition (startSample); it != midi.end(); ++it)
    {
        const auto metadata = *it;

        if (metadata.samplePosition >= startSample + numSamples)
            break;

        const auto message = metadata.getMessage();

        if (! message.isNoteOn (false) || playbackNoteControl.isControlNote (message.getNoteNumber()))
            continue;

        // The stored offset is the exact inverse of the pitch a lane value plays
        // at, so the note played back is the note recorded.
        const auto stage = stepModule->getPosition (0);
        const auto offset = message.getNoteNumber() - playbackInfo.rootNote - MidiModule::getOctaveTerm (playbackInfo.octave);
        stepModule->setSequenceValue (stage, offset, false);
        stepModule->advance (0);

        if (stepModule->getPosition (0) == 0)
            recording = false;
    }

    return true;
}

void PitchSequencerManager::splitSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample)
{
    noteBuffer.clear();
    otherEventsBuffer.clear();
    passedNoteOffs.clear();

    const auto& control = playbackNoteControl;
    const auto end = startSample + numSamples;

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int samplePosition)
    {
        if (samplePosition < startSample)
            return true;

        if (samplePosition >= end)
            return false;

        const auto status = numBytes > 0 ? data[0] : 0;

        if (status >= 0x80 && status <= 0xaf && numBytes <= 3)
        {
            const auto way = hostInputNotes.follow (data, numBytes, true);

            // A note-off whose note-on passed the chain by reached the output:
            // it ends the note there, whatever the note is.
            if (way == HostInputNotes::Way::passedBy)
            {
                passedNoteOffs.addEvent (data, numBytes, samplePosition);
                return true;
            }

            // A control note is control, however the chain was started and
            // whether or not its key was seen going down.
            if (control.isControlNote (numBytes > 1 ? (int) data[1] : 0))
                return true;

            if (way == HostInputNotes::Way::unseen)
                MidiEventBuffer::appendInOrder (otherEventsBuffer, data, numBytes, samplePosition);
            else
                noteBuffer.addEvent (data, numBytes, samplePosition);
        }
        else
        {
            const auto isControlCc = (status & 0xf0) == 0xb0 && numBytes > 1 && control.controlCc == (int) data[1];

            if (! isControlCc)
                MidiEventBuffer::appendInOrder (otherEventsBuffer, data, numBytes, samplePosition);
        }

        return true;
    });
}

void PitchSequencerManager::runModules (int numSamples, int startSample, bool endOfSequence, juce::uint64 blockOrigin)
{
    for (int i = 0; i < chain.size(); ++i)
    {
        auto& entry = *chain.getUnchecked (i);

        if (! retiredNotes.isEmpty())
            retiredNotes.writeNoteOffs (entry.moduleId, noteBuffer, startSample);

        entry.module->process (noteBuffer, numSamples, blockOrigin, startSample, endOfSequence);
    }

    if (! retiredNotes.isEmpty())
        retiredNotes.writeAllNoteOffs (noteBuffer, startSample);
}


bool PitchSequencerManager::endSoundingNotesDue (int startSample, int numSamples)
{
    if (exportRendering)
    {
        endAllAt.reset();
        return true;
    }

    const auto end = startSample + numSamples;
    std::optional<int> endAt;

    if (takeEndRequest())
        endAt = startSample;
    else if (endAllAt.has_value())
        endAt = juce::jmax (startSample, *endAllAt);

    endAllAt.reset();

    if (! endAt.has_value())
        return false;

    // Due at the end of the sub-block: at the start of the next.
    if (*endAt >= end)
    {
        endAllRequested = true;
        return false;
    }

    // A move's end at the block's first sample lets a note struck in the block
    // before sound on where the modules strike its key again there, once (struck
    // twice there, it ends and sounds twice afresh, as its key would otherwise).
    std::bitset<SoundingNotes::numKeys> soundOn, struckTwice;

    if (std::exchange (endLetsStruckAgainSoundOn, false) && *endAt == startSample)
    {
        noteBuffer.forEachEvent (0, noteBuffer.getNumEvents(), [&] (const MidiEventBuffer::Event& event)
        {
            if (event.samplePosition != *endAt || ! event.isNoteOn())
                return;

            const auto key = (size_t) SoundingNotes::keyOfStatus (event.bytes[0], event.bytes[1]);

            if (soundOn[key])
                struckTwice.set (key);
            else if (struckBlockBefore[key] && soundingNotes.countOfKey ((int) key) == 1)
                soundOn.set (key);
        });

        soundOn &= ~struckTwice;
    }

    // The notes before the end count as sounding; after it, as sounding afresh.
    const auto follow = [this] (const MidiEventBuffer::Event& event) { return followsNote (event); };
    noteBuffer.retainIf (startSample, *endAt, follow);
    endingNotes.clear();
    soundingNotes.endAll ([this, at = *endAt, &soundOn] (int channel, int note)
    {
        const auto key = (size_t) SoundingNotes::keyOf (channel, note);
        return soundOn[key] || endingNotes.addNoteOff (channel, note, (juce::uint8) 0, at);
    });

    // (Counted as sounding still, its key struck again left out.)
    if (soundOn.any())
        for (size_t key = 0; key < soundOn.size(); ++key)
            if (soundOn[key])
                soundingNotes.noteOn ((int) key);

    noteBuffer.retainIf (*endAt, end, [&] (const MidiEventBuffer::Event& event)
    {
        if (event.samplePosition == *endAt && event.isNoteOn())
        {
            if (const auto key = (size_t) SoundingNotes::keyOfStatus (event.bytes[0], event.bytes[1]); soundOn[key])
            {
                soundOn.reset (key);
                struckThisBlock.set (key);
                return false;
            }
        }

        return followsNote (event);
    });

    // What the list has no room for sounds on, to end with the next end.
    const auto added = noteBuffer.addEventsAhead (endingNotes);

    for (auto i = added; i < endingNotes.getNumEvents(); ++i)
        soundingNotes.noteOn (SoundingNotes::keyOfStatus (endingNotes[i].bytes[0], endingNotes[i].bytes[1]));

    return true;
}

void PitchSequencerManager::followPassedNotes (juce::MidiBuffer& midi, int startSample, int numSamples, const PlaybackNoteControl* controlNotes,
                                               bool hasSamples)
{
    const auto end = startSample + numSamples;

    // While the export renders, its end of the notes waits for the blocks after it;
    // an empty sub-block leaves it to the next, which would otherwise take the
    // note-offs written at its start for the host's own events.
    const auto endAll = numSamples > 0 && hasSamples && ! exportRendering && takeEndRequest() && ! soundingNotes.isEmpty();

    // The first pass follows the notes and notes where the strays stand; the
    // buffer is written again only when it must change.
    constexpr int maxDropped = 256;
    std::array<int, maxDropped> dropped {};
    auto numDropped = 0;
    auto offset = 0;

    endingNotes.clear();

    // Ended ahead of the first event at or after the start.
    if (endAll)
        soundingNotes.endAll ([this, startSample] (int channel, int note) { return endingNotes.addNoteOff (channel, note, (juce::uint8) 0, startSample); });

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int time)
    {
        const auto at = offset;
        offset += MidiEventBuffer::storedHeaderSize + numBytes;

        if (time < startSample)
            return true;

        if (time >= end)
            return false;

        // A control note is left out as the chain's split leaves it out: its key
        // counts as gone to the chain, and its note-off is left out too unless its
        // note-on reached the output.
        const auto isControl = controlNotes != nullptr && numBytes == 3 && data[0] >= 0x80 && data[0] <= 0xaf
                               && controlNotes->isControlNote (data[1]);
        const auto way = hostInputNotes.follow (data, numBytes, isControl);

        if (isControl && way != HostInputNotes::Way::passedBy)
        {
            if (numDropped < maxDropped)
                dropped[(size_t) numDropped++] = at;
        }
        else if (way != HostInputNotes::Way::unseen && ! soundingNotes.follow (data, numBytes) && numDropped < maxDropped)
        {
            dropped[(size_t) numDropped++] = at;
        }

        return true;
    });

    if (numDropped == 0 && endingNotes.isEmpty())
        return;

    passedScratch.clear();
    auto nextDropped = 0;
    auto endingWritten = endingNotes.isEmpty();
    offset = 0;

    const auto writeEnding = [&]
    {
        for (const auto& off : endingNotes)
            MidiEventBuffer::appendInOrder (passedScratch, off.bytes, (int) off.size, startSample);

        endingWritten = true;
    };

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int numBytes, int time)
    {
        const auto at = offset;
        offset += MidiEventBuffer::storedHeaderSize + numBytes;

        if (! endingWritten && time >= startSample)
            writeEnding();

        if (nextDropped < numDropped && dropped[(size_t) nextDropped] == at)
        {
            ++nextDropped;
            return true;
        }

        MidiEventBuffer::appendInOrder (passedScratch, data, numBytes, time);
        return true;
    });

    if (! endingWritten)
        writeEnding();

    midi.swapWith (passedScratch);
}

void PitchSequencerManager::passHostMidi (juce::MidiBuffer& midi, int numSamples)
{
    countBlockStarted();

    // The export's render holds the main lock: the table is the audio thread's own.
    // Every event is followed, also one a host put past the block's end.
    followPassedNotes (midi, 0, std::numeric_limits<int>::max() / 2, nullptr, numSamples > 0);

    // The chain plays no part in this block (bypassed, no destination, a sibling),
    // yet the edits waiting for a block are made, so that an undo or redo meanwhile
    // finds the chain as the tree holds it. Never waited for: the export holds the
    // main lock while it renders, and an edit being made holds it briefly; the
    // edits then wait for the next block.
    if (! exportRendering)
    {
        const juce::ScopedTryLock main (mainLock);

        if (main.isLocked())
            applyQueuedEdits();
    }
}

void PitchSequencerManager::mergeSubBlock (juce::MidiBuffer& midi, int numSamples, int startSample, bool notesFollowed)
{
    const auto end = startSample + numSamples;
    const auto noteBegin = noteBuffer.firstIndexAtOrAfter (startSample);
    const auto noteEnd = noteBuffer.firstIndexAtOrAfter (end);

    // The size of the result, counted source by source: the host's events outside
    // the sub-block, the passed-through events and the module output within it. The
    // module output's notes pass the note table on the way: a note-off of a note
    // that does not sound is marked empty, and left out.
    auto total = 0;

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8*, int size, int time)
    {
        if (time < startSample || time >= end)
            total += MidiEventBuffer::storedHeaderSize + size;

        return true;
    });

    MidiEventBuffer::forEachStoredEvent (otherEventsBuffer, [&] (const juce::uint8*, int size, int time)
    {
        if (time >= end)
            return false;

        if (time >= startSample)
            total += MidiEventBuffer::storedHeaderSize + size;

        return true;
    });

    if (notesFollowed)
        noteBuffer.forEachEvent (noteBegin, noteEnd, [&] (const MidiEventBuffer::Event& event)
                                 { total += event.size > 0 ? MidiEventBuffer::storedHeaderSize + (int) event.size : 0; });
    else
        noteBuffer.forEachEvent (noteBegin, noteEnd, [&] (MidiEventBuffer::Event& event)
        {
            if (! followsNote (event))
                event.size = 0;
            else
                total += MidiEventBuffer::storedHeaderSize + (int) event.size;
        });

    mergeScratch.clear();
    mergeScratch.data.resize (total);
    auto* destination = mergeScratch.data.getRawDataPointer();

    const auto emit = [&destination] (const juce::uint8* data, int size, int time)
    {
        if (size > 0)
            destination = MidiEventBuffer::writeStoredEvent (destination, data, size, time);
    };

    // The host's events before the sub-block, the module output and the passed-through
    // events within it (module output first at equal times), then the host's events
    // after it.
    const auto* hostRest = midi.data.end();

    MidiEventBuffer::forEachStoredEvent (midi, [&] (const juce::uint8* data, int size, int time)
    {
        if (time >= startSample)
        {
            hostRest = data - MidiEventBuffer::storedHeaderSize;
            return false;
        }

        emit (data, size, time);
        return true;
    });

    auto noteIndex = noteBegin;

    MidiEventBuffer::forEachStoredEvent (otherEventsBuffer, [&] (const juce::uint8* data, int size, int time)
    {
        if (time < startSample)
            return true;

        if (time >= end)
            return false;

        for (; noteIndex < noteEnd && noteBuffer[noteIndex].samplePosition <= time; ++noteIndex)
        {
            const auto& event = noteBuffer[noteIndex];
            emit (event.bytes, (int) event.size, event.samplePosition);
        }

        emit (data, size, time);
        return true;
    });

    for (; noteIndex < noteEnd; ++noteIndex)
    {
        const auto& event = noteBuffer[noteIndex];
        emit (event.bytes, (int) event.size, event.samplePosition);
    }

    for (const auto* d = hostRest; midi.data.end() - d >= MidiEventBuffer::storedHeaderSize;)
    {
        const auto time = juce::readUnaligned<juce::int32> (d);
        const auto size = (int) juce::readUnaligned<juce::uint16> (d + sizeof (juce::int32));

        if (time >= end)
            emit (d + MidiEventBuffer::storedHeaderSize, size, (int) time);

        d += MidiEventBuffer::storedHeaderSize + size;
    }

    jassert (destination == mergeScratch.data.getRawDataPointer() + total);
    midi.swapWith (mergeScratch);
}

void PitchSequencerManager::resumeIfRequested (bool resume)
{
    if (! resume)
        return;

    playing = true;

    for (auto* entry : chain)
    {
        const juce::ScopedLock sl (entry->module->getLock());
        entry->module->playState = MidiModule::playing;
    }
}

void PitchSequencerManager::applyQueuedEdits()
{
    if (typeRequests.empty() && ! movePending && ! resumeAfterMove && insertRequests.empty() && ! resumeAfterInsert)
        return;

    // The module list changes under its lock, which a view holds while it builds
    // the editors of the chain's modules: a block that finds it taken leaves the
    // edits for the next.
    const juce::ScopedTryLock list (moduleListLock);

    if (! list.isLocked())
        return;

    while (! typeRequests.empty())
    {
        auto change = std::move (typeRequests.front());
        typeRequests.erase (typeRequests.begin());
        swapInReadyModule (change);
    }

    const auto movesTaken = movePending;

    if (movePending)
    {
        putChainInMoveOrder();
        movePending = false;
        moveOrder.clear();
        chainEditNotice = true;
    }

    if (movesTaken || resumeAfterMove)
    {
        resumeIfRequested (resumeAfterMove);
        modulesChangedNotice = true;
        rearrangeListNotice = true;
        resumeAfterMove = false;
    }

    auto insertsTaken = false;

    while (! insertRequests.empty())
    {
        auto request = std::move (insertRequests.front());
        insertRequests.erase (insertRequests.begin());
        insertsTaken = true;
        insertSequencerImpl (request);
        insertIndex = request.index;
    }

    if (insertsTaken || resumeAfterInsert)
    {
        resumeIfRequested (resumeAfterInsert);
        insertNotice = true;
        resumeAfterInsert = false;
    }
}

bool PitchSequencerManager::editsAwaitBlock() const
{
    if (! typeRequests.empty() || movePending || resumeAfterMove || ! insertRequests.empty() || resumeAfterInsert)
        return true;

    // The notices wait only for whoever follows them.
    return onEditsAppliedWithoutBlock != nullptr
           && (chainEditNotice.load() || chainReplacedNotice.load());
}

void PitchSequencerManager::applyEditsWithoutBlock()
{
    // A block started since the last tick applies the edits itself, at its end; the
    // timer steps in only once the blocks have stopped coming.
    const auto started = blocksStarted.load (std::memory_order_relaxed);
    const auto blockStarted = std::exchange (blocksAtLastTick, started) != started;

    // As for a block: the export holds the main lock while it renders, and an edit
    // being made holds it briefly; the edits then wait for the next tick. The
    // module-list lock is tried for under it, as a view may hold it.
    if (! blockStarted && ! exportRendering)
    {
        if (! tryUnderMainLock ([this] { applyQueuedEdits(); }))
            return;

        if (onEditsAppliedWithoutBlock != nullptr)
            onEditsAppliedWithoutBlock();
    }

    // Stopped under the main lock, under which every edit that waits starts it.
    tryUnderMainLock ([this]
    {
        if (std::exchange (deletionAwaitsTick, false))
            deletionTrigger.trigger();

        if (! editsAwaitBlock())
        {
            editsTimerRunning = false;
            editsWithoutBlockTimer.stopTimer();
        }
    });
}

juce::MidiBuffer PitchSequencerManager::renderOffline (int bars, int maxBlockSize, const juce::CriticalSection* blockInProgress)
{
    juce::MidiBuffer rendered;

    if (playing || ! midiOutputActive || bars <= 0 || maxBlockSize <= 0)
        return rendered;

    exportRendering = true;
    recording = false;

    if (blockInProgress != nullptr)
    {
        const juce::ScopedLock waitForBlock (*blockInProgress);
    }

    {
        const juce::ScopedLock main (mainLock);

        juce::StringArray savedStates;

        for (auto* entry : chain)
        {
            entry->module->updateXmlState();
            savedStates.add (entry->module->getState());
        }

        restartAllModules();

        for (auto* entry : chain)
        {
            const juce::ScopedLock sl (entry->module->getLock());
            entry->module->playState = MidiModule::playing;
        }

        chainPosition = 0;
        playing = true;

        const auto total = getBarLengthSamples() * bars;
        juce::MidiBuffer block;

        for (juce::int64 offset = 0; offset < total; offset += maxBlockSize)
        {
            const auto length = (int) juce::jmin ((juce::int64) maxBlockSize, total - offset);
            block.clear();
            processBlock (block, length, false);

            for (const auto metadata : block)
                MidiEventBuffer::appendInOrder (rendered, metadata.data, metadata.numBytes, (int) offset + metadata.samplePosition);
        }

        // End what still sounds, at the last rendered sample, so no note of the
        // file hangs and no module keeps notes that were never sent live.
        playing = false;
        noteBuffer.clear();

        for (auto* entry : chain)
        {
            entry->module->pause();
            entry->module->process (noteBuffer, 0, runningPosition, 0, false);
        }

        for (const auto& event : noteBuffer)
            MidiEventBuffer::appendInOrder (rendered, event.bytes, event.size, (int) juce::jmax ((juce::int64) 0, total - 1));

        noteBuffer.clear();

        for (int i = 0; i < chain.size(); ++i)
            chain.getUnchecked (i)->module->loadState (savedStates[i]);

        // The render played every module from its start, so what they sounded
        // live is no longer theirs to end: it ends at the first block after it.
        endSoundingNotes();
    }

    exportRendering = false;
    return rendered;
}
