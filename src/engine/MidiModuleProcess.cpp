#include "engine/MidiModule.h"

#include "common/ThreadRandom.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
bool isNoteOnWithVelocity (const ShortMidiMessage& message) { return message.isNoteOn (false); }

bool isAnyNoteOff (const ShortMidiMessage& message) { return message.isNoteOff (true); }
} // namespace

//==============================================================================
void MidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence)
{
    const juce::ScopedLock sl (moduleLock);

    // The sub-block goes on as the module now stands: letting its incoming notes
    // pass untouched would send note-ons whose note-offs its role then drops (a
    // generating module that keeps none), and note-offs whose note-ons it
    // transposed or that started children.
    if (playState == pausePending || playState == stopPending)
    {
        if (moduleType == MidiModuleType::add)
        {
            carryOutPlayRequest (buffer, startSample, playState == stopPending);
        }
        else
        {
            // Its notes end at the sub-block's start, with the note-offs it owes.
            endGeneratedNotesLater();

            if (playState == stopPending)
                restartSequence();

            playState = halted;
        }
    }

    outputBuffer.clear();

    if (moduleType == MidiModuleType::add)
    {
        processAddRole (buffer, numSamples, samplePosition, startSample);
    }
    else
    {
        auto cursor = startSample;
        const auto stepping = [this] { return progression.style == ModulatorProgressionStyle::regular && playState == playing; };

        // The step period, found once: nothing within the sub-block changes it (the
        // progression is set under this module's lock, which the block holds, and
        // the tempo and the sample rate under the chain's main lock).
        const auto stepDuration = getStageDuration();

        // Most sub-blocks hold no step: with none waiting, none reached and no
        // note restarting the sequence, the clock is moved on once, at the end,
        // instead of at every event.
        const auto quietClock = stepping() && ! stepPending
                                && ! (moduleType == MidiModuleType::generate && generateMode.resetOnMidi)
                                && clockStaysWithinPeriod (numSamples, stepDuration);

        // Nothing to do but move the clock on: no event, no generated note that
        // could end and no step. What the full pass would add is only the owed
        // note-offs.
        if ((quietClock || ! stepping()) && (moduleType != MidiModuleType::generate || generatedNotes.isEmpty())
            && buffer.firstIndexAtOrAfter (startSample) == buffer.firstIndexAtOrAfter (startSample + numSamples))
        {
            if (stepping())
                advanceStepClockWithinPeriod (numSamples, stepDuration);

            for (const auto& note : pendingNoteOffs)
                createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

            pendingNoteOffs.clearQuick();
            return;
        }

        // A generating module that steps by its clock handles no incoming event.
        // With no step due, the sub-block moves the clock on and ends the notes
        // whose length runs out: looked at once for the whole sub-block, each ends
        // where it would between the events, the one that ran out earlier first.
        if ((quietClock || ! stepping()) && moduleType == MidiModuleType::generate
            && progression.style != ModulatorProgressionStyle::everyNote)
        {
            if (stepping())
                advanceStepClockWithinPeriod (numSamples, stepDuration);

            outputBuffer.clear();
            endGeneratedNotes (buffer, numSamples, samplePosition, startSample);
            finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
            return;
        }

        transpositionMemo.enabled = stepping() ? quietClock : progression.style != ModulatorProgressionStyle::everyNote;
        transpositionMemo.valid = false;

        // A transposing module with no step due handles the incoming events one by
        // one, and steps between them change nothing.
        if ((quietClock || ! stepping()) && moduleType == MidiModuleType::modify)
        {
            const auto last = buffer.firstIndexAtOrAfter (startSample + numSamples);

            for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
                handleModifyEvent (buffer[i], buffer[i].samplePosition, samplePosition);

            if (stepping())
                advanceStepClock (numSamples, false, stepDuration);

            transpositionMemo = {};
            finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
            return;
        }

        // Generated notes are looked through at every event; the look also finds
        // the earliest sample at which one can end, and until a slice reaches it,
        // or a note is added, there is no need to look again.
        auto notesDueAt = std::numeric_limits<juce::int64>::min();
        auto notesAddedAtLook = generatedNotesAdded;

        const auto endNotesDueIn = [&] (int sliceStart, int sliceLength)
        {
            if (moduleType != MidiModuleType::generate || generatedNotes.isEmpty())
                return;

            if (notesAddedAtLook == generatedNotesAdded && (juce::int64) (samplePosition + (juce::uint64) (sliceStart + sliceLength)) < notesDueAt)
                return;

            notesDueAt = endDueGeneratedNotes (buffer, sliceLength, samplePosition, sliceStart);
            notesAddedAtLook = generatedNotesAdded;
        };

        // The change events are taken from the buffer as they come rather than
        // listed first: the handlers write to the module's own output only, and the
        // step offsets are found before the first event.
        forEachChangeEvent (buffer, numSamples, startSample, [&] (int position, int kind, const ShortMidiMessage& message)
        {
            const ChangeEvent event { position, kind, message };
            endNotesDueIn (cursor, position - cursor);

            if (! quietClock && stepping())
            {
                advanceStepClock (position - cursor, false, stepDuration);
                actOnStep (event, samplePosition, startSample);
            }

            if (kind == ChangeEvent::incoming)
            {
                if (moduleType == MidiModuleType::modify)
                    handleModifyEvent (message, position, samplePosition);
                else
                    handleGenerateEvent (event, samplePosition, startSample, numSamples);
            }

            cursor = position;
        });

        if (stepping())
            advanceStepClock (startSample + numSamples - (quietClock ? startSample : cursor), false, stepDuration);

        transpositionMemo = {};

        endNotesDueIn (startSample, numSamples);
    }

    finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
}

void MidiModule::finishSubBlock (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence)
{
    if (moduleType == MidiModuleType::generate && generateMode.keepOriginalNotes)
    {
        trackPassedThroughNotes (buffer, numSamples, startSample);
        buffer.addEvents (outputBuffer, startSample, startSample + numSamples);
    }
    else
    {
        buffer.replaceRange (outputBuffer, startSample, startSample + numSamples);
    }

    for (const auto& note : pendingNoteOffs)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    pendingNoteOffs.clearQuick();

    if (endOfSequence && moduleType == MidiModuleType::generate)
    {
        for (const auto& note : generatedNotes)
            createNoteOff (buffer, getForcedNoteOffPosition (note, samplePosition, startSample, numSamples), note.channelOut, note.noteOut);

        generatedNotes.clear();
    }
}

//==============================================================================
void MidiModule::processAddRole (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    const auto end = startSample + numSamples;
    const auto last = buffer.firstIndexAtOrAfter (end);
    auto cursor = startSample;

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto& event = buffer[i];
        const auto position = event.samplePosition;
        const ShortMidiMessage message = event;

        // The children play up to the event first, so a new child starts at it.
        runChildSequences (position - cursor, samplePosition, cursor);

        if (isNoteOnWithVelocity (message))
        {
            if (createChildSequence (message, position))
            {
                // Beyond the notes it can hold, the oldest let through ends here:
                // its own note-off would no longer find it, and would be dropped.
                if (const auto pushedOut = heldInputNotes.add (message))
                    outputBuffer.addNoteOff (pushedOut->getChannel(), pushedOut->getNoteNumber(), (juce::uint8) 0, position);

                outputBuffer.addEvent (message, position);
            }
        }
        else if (isAnyNoteOff (message))
        {
            if (heldInputNotes.remove (message))
                outputBuffer.addEvent (message, position);

            if (addingMode.gated)
                for (auto* slot : childSequences)
                    if (slot->note == message.getNoteNumber() && slot->channel == message.getChannel())
                        slot->module->stop();
        }

        cursor = position;
    }

    runChildSequences (end - cursor, samplePosition, cursor);
}

void MidiModule::runChildSequences (int numSamples, juce::uint64 samplePosition, int startSample)
{
    for (auto* slot : childSequences)
    {
        if (! slot->active)
            continue;

        auto& child = *slot->module;
        const juce::ScopedLock sl (child.moduleLock);

        // An empty slice would place a pending step that no window lets through,
        // leaving its note recorded but never sent.
        if (numSamples > 0)
            child.process (outputBuffer, numSamples, samplePosition, startSample, false);

        const auto limitReached = child.stepLimit != -1 && child.stepsTaken >= (juce::uint64) juce::jmax (0, child.stepLimit);

        if (child.playState == halted || (limitReached && child.soundingNoteCount == 0))
            slot->active = false;
    }
}

bool MidiModule::createChildSequence (const ShortMidiMessage& note, int position)
{
    auto keep = addingMode.keepOriginalNote;

    if (ThreadRandom::get().nextDouble() > addingMode.probability)
        return keep;

    auto index = -1;

    for (int i = 0; i < childSequences.size(); ++i)
    {
        if (! childSequences.getUnchecked (i)->active)
        {
            index = i;
            break;
        }
    }

    if (index < 0)
    {
        // Storage for maxChildSequences slots was reserved with the spares.
        if (spareChildSequences.empty() || childSequences.size() >= maxChildSequences)
            return keep;

        childSequences.add (spareChildSequences.back().release());
        spareChildSequences.pop_back();
        index = childSequences.size() - 1;
    }

    newestChildIndex = index;
    auto& slot = *childSequences.getUnchecked (index);
    slot.active = true;
    slot.note = note.getNoteNumber();
    slot.channel = note.getChannel();
    slot.velocity = note.getVelocity();

    auto& child = *slot.module;

    {
        const juce::ScopedLock sl (child.moduleLock);
        child.prepareAsChild (outputBuffer, position);
    }

    copySettingsToChild (child);
    child.restartSequence();

    if (addingMode.transposed)
    {
        child.followedNote = slot.note;

        // The child's first note would repeat the triggering note.
        if (keep && child.getFirstPitch() == 0)
            keep = false;
    }
    else if (keep)
    {
        const auto firstPitch = child.getFirstPitch() + playbackInfo.rootNote + getOctaveTerm (playbackInfo.octave);

        if (pitchQuantizer.quantize (firstPitch, playbackInfo.quantizerPitches) == slot.note)
            keep = false;
    }

    child.channelOverride = slot.channel;
    child.velocityOverride = (int) slot.velocity;
    child.stepLimit = child.getSequenceLength();
    child.setModuleType (MidiModuleType::generate, false, true);

    const juce::ScopedLock sl (child.moduleLock);

    if (child.isProgressionStylePermitted (progression.style))
    {
        child.progression = progression;
        child.generateMode.gateLengthType = applyGateLengthRule (child.progression.style, child.generateMode.gateLengthType);
    }

    child.generateMode = GenerateMode();

    if (child.progression.style == ModulatorProgressionStyle::everyNote)
        child.generateMode.gateLengthType = GateLengthType::mirror;

    child.playState = playing;
    return keep;
}

void MidiModule::prepareAsChild (MidiEventBuffer& output, int position)
{
    for (const auto& note : generatedNotes)
        createNoteOff (output, position, note.channelOut, note.noteOut);

    for (const auto& note : pendingNoteOffs)
        createNoteOff (output, position, note.channelOut, note.noteOut);

    generatedNotes.clear();
    pendingNoteOffs.clearQuick();

    // Notes that passed through the child belong to whoever sent them.
    heldInputNotes.clear();
    outputBuffer.clear();
    changeEvents.clearQuick();
    upcomingStepOffsets.clearQuick();

    soundingNoteCount = 0;
    progression = ModulatorProgression();
    progression.style = defaultProgressionStyle;
    playState = halted;
    generateMode = GenerateMode();
    modifyMode = ModifyMode::scalar;
    addingMode = AddingMode();
    followedNote.reset();
    channelOverride.reset();
    velocityOverride.reset();
    stepLimit = -1;
    resetStepClock();
}

void MidiModule::carryOutPlayRequest (MidiEventBuffer& buffer, int startSample, bool isStop)
{
    for (const auto& note : generatedNotes)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    generatedNotes.clear();

    if (isStop)
        restartSequence();

    playState = halted;

    for (const auto& note : pendingNoteOffs)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    pendingNoteOffs.clearQuick();
}

void MidiModule::actOnStep (const ChangeEvent& event, juce::uint64 samplePosition, int startSample)
{
    const auto resetByNote = moduleType == MidiModuleType::generate && generateMode.resetOnMidi
                             && event.kind == ChangeEvent::incoming && isNoteOnWithVelocity (event.message);

    if (resetByNote)
    {
        // The sounding notes end where the sequence restarts, ahead of its first
        // note, which may well have their pitch.
        for (const auto& note : generatedNotes)
            createNoteOff (outputBuffer, getNoteOffPositionAhead (note, event.samplePosition, 0, samplePosition, startSample), note.channelOut, note.noteOut);

        generatedNotes.clear();
        restartSequence();
    }
    else if (! stepPending)
    {
        return;
    }

    stepPending = false;
    const juce::ScopedValueSetter<double> lateStep (noteStartLate, std::exchange (stepTakenLate, 0.0), 0.0);

    if (moduleType == MidiModuleType::generate)
    {
        const auto withinLimit = stepLimit == -1 || stepsTaken < (juce::uint64) stepLimit;

        if (withinLimit && getCurrentStageEnabled())
            createNoteOn (outputBuffer, event.samplePosition, samplePosition);
    }
    else if (moduleType == MidiModuleType::modify)
    {
        restartGeneratedNotes (event.samplePosition, samplePosition);
    }
}

void MidiModule::startTransposedNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition, int outputChannel)
{
    // The note ActiveNote (message) makes, with its output pitch, position and
    // channel, written straight into the list: what createNoteOnInternal does,
    // with every field found once, in registers, before it is stored. Its id is
    // drawn first, as that constructor draws it.
    const auto id = ThreadRandom::nextId();
    const auto noteIn = message.getNoteNumber();
    const auto noteOut = juce::jlimit (0, 127, transposePitch (noteIn));
    const auto channelIn = message.getChannel();
    const auto velocityIn = message.isNoteOnOrOff() ? message.getVelocity() : (juce::uint8) 0;
    const auto velocityOut = (juce::uint8) juce::jmin ((int) velocityIn, 127);
    const auto channelOut = channelOverride.value_or (outputChannel);
    const auto start = juce::jmax (0, position);

    // The oldest generated note ends where a note beyond the reserved count starts.
    if (generatedNotes.isFull())
        createNoteOff (outputBuffer, start, generatedNotes.first());

    generatedNotes.addFilled ([&] (ActiveNote& note)
    {
        note.noteIn = noteIn;
        note.samplePositionIn = 0;
        note.channelIn = channelIn;
        note.velocityIn = velocityIn;
        note.noteOut = noteOut;
        note.samplePositionOut = samplePosition + (juce::uint64) start;
        note.channelOut = channelOut;
        note.velocityOut = velocityOut;
        note.gateFactor = 1.0;
        note.id = id;
    });

    ++generatedNotesAdded;
    outputBuffer.addNoteOn (limitChannel (channelOut), noteOut, velocityOut, start);
}

void MidiModule::handleModifyEvent (const ShortMidiMessage& message, int position, juce::uint64 samplePosition)
{
    if (isNoteOnWithVelocity (message))
    {
        if (progression.style == ModulatorProgressionStyle::everyNote)
            applyMidiMessage (message);

        const auto outputChannel = getOutputChannel();

        if (outputChannel != 0 && message.getChannel() == outputChannel)
            startTransposedNote (message, position, samplePosition, outputChannel);
    }
    else if (isAnyNoteOff (message))
    {
        const auto channel = message.getChannel();

        if (const auto note = generatedNotes.findFirst (message.getNoteNumber(), [channel] (const ActiveNote& n) { return n.channelIn == channel; }))
            endGeneratedNote (outputBuffer, position, note);
        else
            outputBuffer.addEvent (message, position);
    }
    else if (message.isAftertouch())
    {
        createTransposedAftertouch (outputBuffer, message, position);
    }
}

void MidiModule::restartGeneratedNotes (int position, juce::uint64 samplePosition)
{
    const auto count = generatedNotes.size();

    for (int i = 0; i < count; ++i)
    {
        const auto ended = createNoteOff (outputBuffer, position, generatedNotes.first());

        if (const auto outputChannel = getOutputChannel(); outputChannel != 0)
            startTransposedNote (ShortMidiMessage::noteOn (limitChannel (ended.channelIn), ended.noteIn & 0x7f, ended.velocityIn),
                                 position, samplePosition, outputChannel);
    }
}

void MidiModule::handleGenerateEvent (const ChangeEvent& event, juce::uint64 samplePosition, int startSample, int numSamples)
{
    if (progression.style != ModulatorProgressionStyle::everyNote)
        return;

    const auto& message = event.message;

    if (isNoteOnWithVelocity (message))
    {
        if (! applyMidiMessage (message)[0])
            return;

        auto position = event.samplePosition;

        if (generateMode.gateLengthType == GateLengthType::hold && ! generatedNotes.isEmpty())
            position = endHeldNoteBefore (position, samplePosition, startSample, numSamples);

        if (getCurrentStageEnabled())
            createNoteOn (outputBuffer, position, samplePosition);
    }
    else if (isAnyNoteOff (message) && generateMode.gateLengthType == GateLengthType::mirror)
    {
        const auto filter = progression.laneChannels[0];

        if (filter != 0 && filter != message.getChannel())
            return;

        if (! generatedNotes.isEmpty())
            createNoteOff (outputBuffer, event.samplePosition, generatedNotes.first());
        else
            outputBuffer.addEvent (message, event.samplePosition);
    }
}

void MidiModule::trackPassedThroughNotes (const MidiEventBuffer& buffer, int numSamples, int startSample)
{
    const auto end = buffer.firstIndexAtOrAfter (startSample + numSamples);

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < end; ++i)
    {
        const ShortMidiMessage message = buffer[i];

        if (isNoteOnWithVelocity (message))
        {
            heldInputNotes.add (message);
        }
        else if (isAnyNoteOff (message))
        {
            heldInputNotes.remove (message);
        }
    }
}

void MidiModule::endGeneratedNotesLater()
{
    for (const auto& note : generatedNotes)
        pendingNoteOffs.add (note);

    generatedNotes.clear();
}

void MidiModule::killAllowedNotes()
{
    heldInputNotes.forEachOldestFirst ([this] (const ShortMidiMessage& message) { pendingNoteOffs.add (ActiveNote (message)); });

    heldInputNotes.clear();
}

int MidiModule::getForcedNoteOffPosition (const ActiveNote& note, juce::uint64 samplePosition, int startSample, int numSamples) const
{
    const auto sliceStart = samplePosition + (juce::uint64) startSample;

    if (note.samplePositionOut >= sliceStart && note.samplePositionOut < sliceStart + (juce::uint64) numSamples)
        return juce::jmin ((int) (note.samplePositionOut - samplePosition) + 1, startSample + numSamples - 1);

    return startSample + juce::jmax (numSamples, 16) - 16;
}

int MidiModule::getNoteOffPositionAhead (const ActiveNote& note, int position, int lead, juce::uint64 samplePosition, int startSample) const
{
    // Notes from earlier blocks start before the sub-block.
    const auto noteOn = juce::jlimit ((juce::int64) -1, (juce::int64) std::numeric_limits<int>::max(),
                                      (juce::int64) note.samplePositionOut - (juce::int64) samplePosition);
    return (int) juce::jmax ((juce::int64) position - lead, (juce::int64) startSample, noteOn);
}

int MidiModule::endHeldNoteBefore (int position, juce::uint64 samplePosition, int startSample, int numSamples)
{
    const auto held = generatedNotes.first();
    createNoteOff (outputBuffer, getNoteOffPositionAhead (generatedNotes[held], position, holdNoteOffLead, samplePosition, startSample), held);

    // At a block's first sample the new note comes one sample after the note-off,
    // when the sub-block has room for it; otherwise it follows it at the same one.
    return position == 0 && startSample + numSamples > 1 ? 1 : position;
}

void MidiModule::restartSequence()
{
    const juce::ScopedLock sl (moduleLock);
    resetSequence();
    resetStepClock();
}

void MidiModule::resetStepClock()
{
    atSequenceStart = true;
    stepAccumulator = 0.0;
    stepClockOwed = 0.0;
    stepsTaken = 0;
    stepPending = true;
    stepTakenLate = 0.0;
}

//==============================================================================
bool MidiModule::increment (int numSamples, bool force)
{
    if (progression.style != ModulatorProgressionStyle::regular)
        return false;

    if (playState != playing && ! force)
        return false;

    // Moved to a new position, the clock owes nothing of the old one.
    if (force)
        stepClockOwed = 0.0;

    return advanceStepClock (numSamples, force, getStageDuration());
}

void MidiModule::settleStepAfterMove (double beyond, double within)
{
    if (progression.style != ModulatorProgressionStyle::regular || (stepLimit != -1 && stepsTaken >= (juce::uint64) juce::jmax (0, stepLimit)))
        return;

    const auto duration = getStageDuration();
    const auto exact = stepAccumulator + beyond;

    if (! (duration > 0.0) || ! std::isfinite (duration) || ! std::isfinite (exact) || exact < 0.0)
        return;

    // The last step before the position's first sample ends: one that lies within
    // that sample, or less than `within` before it, is taken there. The clock, in
    // whole samples, may stand short of it: it moves on into it.
    const auto step = stepsReached (std::nextafter (exact + 1.0, 0.0), duration) * duration;

    if (exact - step < within)
    {
        if (stepAccumulator < step)
            advanceStepClock ((int) std::ceil (step - stepAccumulator), true, duration);

        stepPending = true;
        stepTakenLate = juce::jmax (0.0, exact - step);
    }
    // A step further before is not taken late (but for the sequence's first, which
    // a position before the second takes at once: its notes then end where they
    // would have, had it been taken on time, not in the step after).
    else if (step > 0.0)
    {
        stepPending = false;
        stepTakenLate = 0.0;
    }
    else if (stepPending)
    {
        stepTakenLate = exact;
    }
}

bool MidiModule::advanceStepClock (int numSamples, bool force, double duration)
{
    if (stepLimit != -1 && stepsTaken >= (juce::uint64) juce::jmax (0, stepLimit))
        return false;

    if (numSamples == 0)
        return stepPending;

    // A period of zero or less (0 seconds, or no tempo) never steps.
    if (! (duration > 0.0) || ! std::isfinite (duration))
        return stepPending;

    const auto before = stepAccumulator;
    const auto after = before + numSamples;
    stepAccumulator = after;

    // The quotients by the period, as trunc (x / duration) gives them. Most calls
    // reach no step boundary: the quotient found for the clock's last value is
    // kept, and no division is made while the clock stays clearly below the next
    // boundary (the margin lies far above the division's rounding).
    const auto quotientBefore = stepQuotient (before, duration);
    const auto quotientAfter = belowNextBoundary (quotientBefore, before, after, duration) ? quotientBefore
                                                                                         : stepsReached (after, duration);
    const auto steps = quotientAfter - quotientBefore;
    lastStepClock = after;
    lastStepDuration = duration;
    lastStepQuotient = quotientAfter;

    if (steps == 0.0 || quotientBefore < 0.0 || quotientAfter < 0.0)
    {
        // trunc (before) < 0 and trunc (after) >= 0, without truncating: the clock
        // crossed into the sequence's first period.
        if (before <= -1.0 && after > -1.0)
        {
            stepPending = true;
            stepTakenLate = 0.0;
            return true;
        }

        atSequenceStart = false;
        return stepPending;
    }

    for (double s = 0.0; s < steps; s += 1.0)
    {
        for (int lane = 0; lane < numLanes; ++lane)
            advance (lane);

        ++stepsTaken;
    }

    // A step the clock reaches is taken on time.
    stepPending = force ? std::fmod (after, duration) < 1.0 : true;
    stepTakenLate = 0.0;
    atSequenceStart = false;
    return stepPending;
}

const MidiModule::RealtimeList<int, MidiModule::reservedEvents>& MidiModule::getUpcomingRegularProgressionEvents (int numSamples)
{
    upcomingStepOffsets.clearQuick();

    if (progression.style != ModulatorProgressionStyle::regular || playState != playing)
        return upcomingStepOffsets;

    const auto duration = getStageDuration();

    if (! (duration > 0.0) || ! std::isfinite (duration))
        return upcomingStepOffsets;

    const auto a = stepAccumulator;
    const auto n = (double) numSamples;
    const auto addOffset = [this] (int offset) { upcomingStepOffsets.addIfNotAlreadyThere (offset); };
    const auto quotient = stepQuotient (a, duration);

    if (a >= 0.0 && ! belowNextBoundary (quotient, a, a + n, duration) && quotient != stepsReached (a + n, duration))
    {
        if (n > duration)
        {
            const auto last = std::ceil ((a + n) / duration);

            // In rising order, each past the one before (a period is at least a
            // sample). A block holds at most the steps the lists were sized for, with
            // room for the two added below: a period of a sample through a large
            // block never grows them.
            for (auto i = std::ceil (a / duration); i < last && upcomingStepOffsets.size() < reservedEvents - 2; i += 1.0)
            {
                const auto offset = std::ceil (i * duration - a);

                if (offset < n && (upcomingStepOffsets.isEmpty() || upcomingStepOffsets.getLast() < (int) offset))
                    upcomingStepOffsets.add ((int) offset);
            }
        }
        else
        {
            const auto boundary = stepsReached (a + n, duration);
            const auto offset = juce::jlimit (0.0, n, std::ceil (boundary * duration - a));

            if (offset != n)
                addOffset ((int) offset);
        }
    }

    // The clock within its period, a - quotient * duration, lies clearly between
    // 1 and the period in most blocks: fmod, exact but slow, settles the others.
    const auto withinPeriod = a - quotient * duration;
    const auto margin = 1.0e-9 * (std::abs (a) + duration);
    const auto clearlyPastStart = withinPeriod > 1.0 + margin && withinPeriod < duration - margin;

    if ((stepPending || (! clearlyPastStart && std::abs (std::fmod (a, duration)) < 1.0)) && a >= -std::numeric_limits<double>::min())
        addOffset (0);

    if (a < 0.0 && a + n > 0.0)
        addOffset ((int) -std::trunc (a));

    if (upcomingStepOffsets.size() > 1)
        upcomingStepOffsets.sort();

    return upcomingStepOffsets;
}

void MidiModule::addChangeEvent (int samplePosition, int kind, const ShortMidiMessage& message) noexcept
{
    ChangeEvent event;

   #if JUCE_LITTLE_ENDIAN
    // Built as two words in registers: built field by field on the stack and then
    // copied whole into the list, the copy waited for the separate stores to land
    // (a stall on every event).
    static_assert (sizeof (ChangeEvent) == 12 && std::is_trivially_copyable_v<ChangeEvent>,
                   "a change event is its position, its kind and the message's four bytes");
    const auto head = (juce::uint64) (juce::uint32) samplePosition | (juce::uint64) (juce::uint32) kind << 32;
    juce::uint32 tail;
    std::memcpy (&tail, &message, sizeof (tail));
    std::memcpy (static_cast<void*> (&event), &head, sizeof (head));
    std::memcpy (reinterpret_cast<char*> (&event) + sizeof (head), &tail, sizeof (tail));
   #else
    event = { samplePosition, kind, message };
   #endif

    changeEvents.add (event);
}

void MidiModule::getMixedChangeEvents (const MidiEventBuffer& buffer, int numSamples, int startSample)
{
    changeEvents.clearQuick();
    forEachChangeEvent (buffer, numSamples, startSample, [this] (int position, int kind, const ShortMidiMessage& message)
                        { addChangeEvent (position, kind, message); });
}

MidiModule::LaneFlags MidiModule::applyMidiMessage (const ShortMidiMessage& message)
{
    LaneFlags flags {};

    if (! isNoteOnWithVelocity (message) || progression.style != ModulatorProgressionStyle::everyNote)
        return flags;

    const auto channel = message.getChannel();
    auto responded = false;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto filter = progression.laneChannels[(size_t) lane];

        if (filter == 0 || filter == channel)
        {
            if (! atSequenceStart)
                advance (lane);

            flags[(size_t) lane] = true;
            responded = true;
        }
    }

    if (responded && atSequenceStart)
        atSequenceStart = false;

    return flags;
}
