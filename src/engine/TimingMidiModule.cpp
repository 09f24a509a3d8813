#include "engine/TimingMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/DataRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
bool sameKey (const ActiveNote& note, const ShortMidiMessage& message)
{
    return note.noteIn == message.getNoteNumber() && note.channelIn == message.getChannel();
}

// Room for a busy block's events plus the held notes' own events.
constexpr int reservedTimingEvents = MidiModule::reservedChangeEvents + 4 * TimingMidiModule::numHeldNotes;

// Settings as this module's own controls produce them; stored values are kept to
// these ranges so that no delay can overflow or run backwards.
double limitSwingAmount (double amount) noexcept { return amount > 0.0 ? juce::jmin (1.0, amount) : 0.0; }
} // namespace

TimingMidiModule::TimingMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::none, acceptedRoles)
{
    timingEvents.reserve ((size_t) reservedTimingEvents);
    updateXmlState();
}

TimingMidiModule::~TimingMidiModule() = default;

//==============================================================================
double TimingMidiModule::getSwingStepLength() const noexcept
{
    const auto divisor = swingDivision == sixteenth ? 16.0 : (swingDivision == thirtySecond ? 32.0 : 8.0);
    const auto length = 60.0 / playbackInfo.bpm * 4.0 * playbackInfo.sampleRate / divisor;
    return (length > 0.0 && std::isfinite (length)) ? length : 0.0;
}

bool TimingMidiModule::moveTempoClocks (double previousBpm, double bpm, double shift)
{
    const auto stepClockSettled = MidiModule::moveTempoClocks (previousBpm, bpm, shift);
    swingAccumulator = atTempo (swingAccumulator, previousBpm, bpm);
    swingClockOwed = shiftWithinStep (swingAccumulator, atTempo (swingClockOwed, previousBpm, bpm) + shift, getSwingStepLength());
    return stepClockSettled && swingClockOwed == 0.0;
}

void TimingMidiModule::advanceSwingGrid (int numSamples, double length)
{
    if (playState != playing || numSamples <= 0)
        return;

    // Without a step length (no tempo or rate yet) the grid stands still.
    if (! (length > 0.0))
        return;

    swingAccumulator += numSamples;

    if (swingAccumulator < length)
        return;

    const auto steps = std::floor (swingAccumulator / length);
    swingAccumulator -= steps * length;

    if (std::fmod (steps, 2.0) == 1.0)
        swingParity ^= 1;

    while (swingAccumulator >= length)
    {
        swingAccumulator -= length;
        swingParity ^= 1;
    }

    swingAccumulator = juce::jmax (0.0, swingAccumulator);
}

int TimingMidiModule::samplesFor (double milliseconds) const noexcept
{
    const auto samples = milliseconds * playbackInfo.sampleRate / 1000.0;
    return std::isfinite (samples) ? (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() / 2, samples) : 0;
}

//==============================================================================
void TimingMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool)
{
    const juce::ScopedLock sl (moduleLock);

    blockStart = startSample;
    blockEnd = startSample + numSamples;

    if (playState == pausePending || playState == stopPending)
    {
        carryOutPlayRequest (buffer, numSamples, samplePosition, startSample);
        return;
    }

    outputBuffer.clear();

    // The incoming events and the steps between them, as the base lists them.
    const auto stepping = progression.style == ModulatorProgressionStyle::regular && playState == playing;
    const auto& steps = stepping ? getUpcomingRegularProgressionEvents (numSamples) : upcomingStepOffsets;
    const auto numStepOffsets = stepping ? steps.size() : 0;
    const auto numIncoming = buffer.firstIndexAtOrAfter (blockEnd) - buffer.firstIndexAtOrAfter (startSample);

    // Every incoming note-on schedules at most one delayed note-on, and that at
    // most one note-off, besides the two events of each held note at the start.
    // Only where that could reach the reserve are the events counted exactly.
    changeEventCount = numIncoming + numStepOffsets;

    if (changeEventCount + 2 * numIncoming + 2 * numHeldNotes >= reservedTimingEvents)
    {
        changeEventCount = 0;
        forEachChangeEvent (buffer, numSamples, startSample, steps, numStepOffsets, [this] (int, int, const ShortMidiMessage&) { ++changeEventCount; });
    }

    timingEvents.clear();
    scheduledEvents = 0;
    scheduleHeldNoteEvents (numSamples, startSample, samplePosition);

    auto cursor = startSample;

    // Where no step falls within the sub-block, the step clock is moved on once,
    // at its end, rather than at every event.
    const auto quietClock = progression.style == ModulatorProgressionStyle::regular && playState == playing
                            && clockStaysWithinPeriod (numSamples, getStageDuration());

    // Nothing within the sub-block changes the grid step's length (the division is
    // set under this module's lock, the tempo and the rate under the chain's).
    const auto swingStepLength = getSwingStepLength();

    const auto take = [&] (const TimingChangeEvent& event)
    {
        const auto elapsed = event.samplePosition - cursor;

        if (! quietClock)
            increment (elapsed, false);

        advanceSwingGrid (elapsed, swingStepLength);

        switch (event.kind)
        {
            case TimingChangeEvent::incoming:
            {
                const auto& message = event.message;

                if (message.isNoteOn (false))
                {
                    const auto index = handleNoteOn (outputBuffer, message, samplePosition, event.samplePosition, blockEnd - event.samplePosition);

                    if (index.has_value() && heldNotes[(size_t) *index].has_value())
                    {
                        const auto& held = *heldNotes[(size_t) *index];

                        if (held.delaySamples > 0 && event.samplePosition + held.delaySamples < blockEnd)
                            scheduleEvent ({ event.samplePosition + held.delaySamples, TimingChangeEvent::delayedNoteOn, {}, *index, held.serial });
                    }
                }
                else if (message.isNoteOff (true))
                {
                    handleNoteOff (outputBuffer, message, samplePosition, event.samplePosition);
                }
                else if (message.isAftertouch())
                {
                    handleAftertouch (message, event.samplePosition, samplePosition);
                }
                else
                {
                    outputBuffer.addEvent (message, event.samplePosition);
                }

                break;
            }

            case TimingChangeEvent::delayedNoteOn:
                sendDelayedNoteOn (event, samplePosition);
                break;

            case TimingChangeEvent::delayedNoteOff:
            {
                const auto index = juce::jlimit (0, numHeldNotes - 1, event.heldNoteIndex);
                const auto& held = heldNotes[(size_t) index];

                if (held.has_value() && held->serial == event.serial && held->noteOnSent)
                {
                    outputBuffer.addNoteOff (limitChannel (held->note.channelOut), held->note.noteOut & 0x7f, (juce::uint8) 0, event.samplePosition);
                    releaseHeldNote (index);
                }

                break;
            }

            default:
                break;
        }

        cursor = event.samplePosition;
    };

    // The incoming events and steps in order, each preceded by the delayed events
    // due before it.
    forEachChangeEvent (buffer, numSamples, startSample, steps, numStepOffsets, [&] (int position, int kind, const ShortMidiMessage& message)
    {
        while (! timingEvents.empty() && timingEvents.front().samplePosition < position)
            take (takeEarliestEvent());

        take ({ position, kind == ChangeEvent::step ? TimingChangeEvent::step : TimingChangeEvent::incoming, message });
    });

    while (! timingEvents.empty())
        take (takeEarliestEvent());

    increment (blockEnd - (quietClock ? startSample : cursor), false);
    advanceSwingGrid (blockEnd - cursor, swingStepLength);

    buffer.replaceRange (outputBuffer, startSample, blockEnd);
}

void TimingMidiModule::carryOutPlayRequest (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    const auto isStop = playState == stopPending;

    if (! isStop)
    {
        // Notes kept waiting through a pause must not lose a note-off that
        // arrives now: it is held back with them instead of passing ahead of
        // their note-ons.
        outputBuffer.clear();
        const auto last = buffer.firstIndexAtOrAfter (startSample + numSamples);
        auto captured = false;

        for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
        {
            const ShortMidiMessage message = buffer[i];
            const auto offset = buffer[i].samplePosition;
            auto held = false;

            if (message.isNoteOff (true))
            {
                const auto index = heldByNote.firstSlotOf (message.getNoteNumber(), [&] (int slot)
                {
                    const auto& entry = *heldNotes[(size_t) slot];
                    return ! entry.noteOnSent && ! entry.noteOffReceived && sameKey (entry.note, message);
                });

                if (index >= 0)
                {
                    auto& entry = *heldNotes[(size_t) index];
                    entry.noteOffReceived = true;
                    entry.noteOffDelay = entry.delaySamples + ((juce::int64) (samplePosition + (juce::uint64) offset) - (juce::int64) entry.noteOnPosition);
                    held = true;
                }
            }

            if (held)
                captured = true;
            else
                outputBuffer.addEvent (message, offset);
        }

        if (captured)
        {
            buffer.replaceRange (outputBuffer, startSample, startSample + numSamples);
        }
    }

    const auto inUse = heldNotesInUse();

    for (int i = 0; i < (int) (inUse.end() - inUse.begin()); ++i)
    {
        const auto& entry = heldNotes[(size_t) i];

        if (! entry.has_value())
            continue;

        if (entry->noteOnSent)
        {
            createNoteOff (buffer, startSample, entry->note.channelOut, entry->note.noteOut);
            releaseHeldNote (i);
        }
        else if (isStop)
        {
            releaseHeldNote (i);
        }
    }

    if (isStop)
        restartSequence();

    playState = halted;
}

namespace
{
// The heap's order: the later event, or at one position the one scheduled later,
// ranks lower.
bool takenAfter (const TimingMidiModule::TimingChangeEvent& a, const TimingMidiModule::TimingChangeEvent& b) noexcept
{
    return a.samplePosition != b.samplePosition ? a.samplePosition > b.samplePosition : a.order > b.order;
}
} // namespace

void TimingMidiModule::scheduleEvent (TimingChangeEvent event)
{
    // The reserve holds the sub-block's incoming events and steps and the delayed
    // events scheduled so far, as one list of them all would.
    if (changeEventCount + scheduledEvents >= reservedTimingEvents)
        return;

    event.order = scheduledEvents++;
    timingEvents.push_back (event);
    std::push_heap (timingEvents.begin(), timingEvents.end(), takenAfter);
}

TimingMidiModule::TimingChangeEvent TimingMidiModule::takeEarliestEvent()
{
    std::pop_heap (timingEvents.begin(), timingEvents.end(), takenAfter);
    const auto event = timingEvents.back();
    timingEvents.pop_back();
    return event;
}

void TimingMidiModule::scheduleHeldNoteEvents (int numSamples, int startSample, juce::uint64 samplePosition)
{
    const auto end = (juce::int64) samplePosition + startSample + numSamples;

    const auto schedule = [&] (juce::int64 due, int kind, int index, juce::uint32 serial)
    {
        // Overdue events are handled at the sub-block's first sample.
        const auto offset = (int) juce::jmax ((juce::int64) startSample, due - (juce::int64) samplePosition);
        scheduleEvent ({ offset, kind, {}, index, serial });
    };

    const auto inUse = heldNotesInUse();

    for (int i = 0; i < (int) (inUse.end() - inUse.begin()); ++i)
    {
        const auto& held = heldNotes[(size_t) i];

        if (! held.has_value())
            continue;

        const auto noteOnDue = (juce::int64) held->noteOnPosition + held->delaySamples;

        if (! held->noteOnSent && noteOnDue < end)
            schedule (noteOnDue, TimingChangeEvent::delayedNoteOn, i, held->serial);

        // A note-off whose note-on still waits is scheduled by that note-on.
        if (held->noteOnSent && held->noteOffDelay.has_value() && (juce::int64) held->noteOnPosition + *held->noteOffDelay < end)
            schedule ((juce::int64) held->noteOnPosition + *held->noteOffDelay, TimingChangeEvent::delayedNoteOff, i, held->serial);
    }
}

//==============================================================================
std::optional<int> TimingMidiModule::handleNoteOn (MidiEventBuffer& output, const ShortMidiMessage& noteOn, juce::uint64 samplePosition,
                                                   int offset, int samplesLeft)
{
    auto delaySamples = 0;

    switch (timingMode)
    {
        case custom:
        {
            if (progression.style == ModulatorProgressionStyle::everyNote && atSequenceStart)
                advance (0);

            if (sequencePosition > numSteps - 1 || sequencePosition >= sequenceLength || sequencePosition < 0)
                sequencePosition = 0;

            delaySamples = samplesFor (stepDelaysMs[(size_t) sequencePosition]);
            break;
        }

        case humanize:
            delaySamples = maxRandomDelayMs > 0 ? samplesFor (random.nextInt (maxRandomDelayMs)) : 0;
            break;

        case swing:
            if (swingParity != 0)
                delaySamples = (int) (getSwingStepLength() * limitSwingAmount (swingAmount));
            break;

        default:
            break;
    }

    // A note with no delay goes out at once, in order with what surrounds it.
    if (delaySamples <= 0)
    {
        sendAtOnce (output, noteOn, offset, samplePosition);
        return std::nullopt;
    }

    const auto index = addHeldNote (ActiveNote (noteOn), samplePosition + (juce::uint64) juce::jmax (0, offset), delaySamples);

    // With every entry in use the note cannot be held back; it goes out at once
    // rather than being lost, and its note-off then passes as it comes.
    if (! index.has_value())
    {
        sendAtOnce (output, noteOn, offset, samplePosition);
        return std::nullopt;
    }

    return delaySamples < samplesLeft ? index : std::nullopt;
}

void TimingMidiModule::sendAtOnce (MidiEventBuffer& output, const ShortMidiMessage& noteOn, int offset, juce::uint64 samplePosition)
{
    const auto moved = killHeldNoteIfNecessary (output, noteOn, offset, samplePosition);
    output.addEvent (noteOn, moved ? juce::jmin (offset + 8, blockEnd - 1) : offset);
}

void TimingMidiModule::sendDelayedNoteOn (const TimingChangeEvent& event, juce::uint64 samplePosition)
{
    const auto heldIndex = juce::jlimit (0, numHeldNotes - 1, event.heldNoteIndex);
    auto& held = heldNotes[(size_t) heldIndex];

    if (! held.has_value() || held->serial != event.serial || held->noteOnSent)
        return;

    const auto noteOn = ShortMidiMessage::noteOn (limitChannel (held->note.channelOut), held->note.noteOut & 0x7f,
                                                   (juce::uint8) juce::jlimit (0, 127, (int) held->note.velocityOut));
    const auto moved = killHeldNoteIfNecessary (outputBuffer, noteOn, event.samplePosition, samplePosition);
    const auto position = moved ? juce::jmin (event.samplePosition + 8, blockEnd - 1) : event.samplePosition;
    outputBuffer.addEvent (noteOn, position);

    noteFired.store (true, std::memory_order_release); // polled by the editor
    const auto delayMs = (double) held->delaySamples * 1000.0 / playbackInfo.sampleRate;
    lastDelayMs = std::isfinite (delayMs) ? (int) juce::jlimit (0.0, 1.0e6, delayMs) : 0;

    if (! held->noteOffReceived)
    {
        releaseHeldNote (heldIndex);
        return;
    }

    held->noteOnSent = true;
    held->lastSentPosition = samplePosition + (juce::uint64) position;

    // The note keeps its length: its note-off goes out as long after the note-on
    // as it came after the incoming one, also when that is within this sub-block,
    // and never ahead of the note-on.
    if (! held->noteOffDelay.has_value())
        return;

    const auto due = (juce::int64) held->noteOnPosition + *held->noteOffDelay - (juce::int64) samplePosition;

    if (due < blockEnd)
        scheduleEvent ({ (int) juce::jmax (due, (juce::int64) position), TimingChangeEvent::delayedNoteOff, {}, heldIndex, held->serial });
}

void TimingMidiModule::handleNoteOff (MidiEventBuffer& output, const ShortMidiMessage& noteOff, juce::uint64 samplePosition, int offset)
{
    // The note-off belongs to the held note of its own key still waiting for one;
    // a key whose held note already has its note-off is another note, sent at once.
    const auto index = heldByNote.firstSlotOf (noteOff.getNoteNumber(), [&] (int slot)
    { return ! heldNotes[(size_t) slot]->noteOffReceived && sameKey (heldNotes[(size_t) slot]->note, noteOff); });

    if (index < 0)
    {
        output.addEvent (noteOff, offset);
        return;
    }

    auto& held = *heldNotes[(size_t) index];
    held.noteOffReceived = true;
    held.noteOffDelay = held.delaySamples + ((juce::int64) (samplePosition + (juce::uint64) juce::jmax (0, offset)) - (juce::int64) held.noteOnPosition);
}

void TimingMidiModule::handleAftertouch (const ShortMidiMessage& message, int offset, juce::uint64 samplePosition)
{
    for (auto set = heldByNote.slotsOf (message.getNoteNumber()); set != 0; set = heldByNote.withoutLowest (set))
    {
        auto& held = heldNotes[(size_t) heldByNote.lowestSlot (set)];

        if (sameKey (held->note, message))
        {
            // Pressure on a note whose note-on is still held back would arrive
            // before the note; it is dropped.
            if (! held->noteOnSent)
                return;

            held->lastSentPosition = samplePosition + (juce::uint64) juce::jmax (0, offset);
        }
    }

    outputBuffer.addEvent (message, offset);
}

bool TimingMidiModule::killHeldNoteIfNecessary (MidiEventBuffer& output, const ShortMidiMessage& noteOn, int offset, juce::uint64 samplePosition)
{
    auto position = offset;
    auto moved = false;

    for (auto set = heldByNote.slotsOf (noteOn.getNoteNumber()); set != 0; set = heldByNote.withoutLowest (set))
    {
        const auto index = heldByNote.lowestSlot (set);
        const auto& held = heldNotes[(size_t) index];

        if (! held->noteOnSent || ! sameKey (held->note, noteOn))
            continue;

        // 16 samples before the new note-on, but inside the sub-block and never
        // ahead of what was already sent for the note being ended: a note-on that
        // went out moved after the new one's offset (the third of three at one
        // sample) ends where it went out.
        const auto sent = (juce::int64) held->lastSentPosition - (juce::int64) samplePosition;
        const auto noteOffPosition = (int) juce::jmax (sent, juce::jmin ((juce::int64) offset, juce::jmax ((juce::int64) blockStart, (juce::int64) position - 16, sent)));

        output.addNoteOff (limitChannel (held->note.channelOut), held->note.noteOut & 0x7f, (juce::uint8) 0, noteOffPosition);

        if (noteOffPosition >= offset)
            moved = true;

        position = noteOffPosition;
        releaseHeldNote (index);
    }

    return moved;
}

std::optional<int> TimingMidiModule::addHeldNote (const ActiveNote& note, juce::uint64 noteOnPosition, int delaySamples)
{
    const auto i = heldByNote.firstFreeSlot();

    if (i < 0)
        return std::nullopt;

    HeldNote entry;
    entry.note = note;
    entry.noteOnPosition = noteOnPosition;
    entry.delaySamples = delaySamples;
    entry.serial = nextSerial++;
    heldNotes[(size_t) i] = entry;
    heldByNote.add (i, note.noteIn);
    heldNotesEnd = juce::jmax (heldNotesEnd, i + 1);
    return i;
}

void TimingMidiModule::releaseHeldNote (int index)
{
    heldByNote.remove (index, heldNotes[(size_t) index]->note.noteIn);
    heldNotes[(size_t) index].reset();
}

//==============================================================================
bool TimingMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    if (timingMode == custom)
        return style == ModulatorProgressionStyle::regular || style == ModulatorProgressionStyle::everyNote;

    return style == ModulatorProgressionStyle::none;
}

juce::MemoryBlock TimingMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    DataRecord::writeInt (block, modeOffset, timingMode);
    DataRecord::writeInt (block, divisionOffset, swingDivision);
    DataRecord::writeDouble (block, swingAmountOffset, swingAmount);
    DataRecord::writeInt (block, maxRandomDelayOffset, maxRandomDelayMs);
    DataRecord::writeInt (block, sequenceLengthOffset, sequenceLength);

    for (size_t step = 0; step < (size_t) numSteps; ++step)
        DataRecord::writeInt (block, stepDelaysOffset + 4 * step, stepDelaysMs[step]);

    return block;
}

void TimingMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    const auto holds = [&data] (size_t offset) { return data.getSize() >= offset + 4; };

    if (const auto mode = DataRecord::readInt (data, modeOffset); holds (modeOffset) && mode >= swing && mode <= custom)
        timingMode = mode;

    if (const auto division = DataRecord::readInt (data, divisionOffset); holds (divisionOffset) && division >= eighth && division <= thirtySecond)
        swingDivision = division;

    // Fields the block does not hold read as 0.
    swingAmount = limitSwingAmount (DataRecord::readDouble (data, swingAmountOffset));
    maxRandomDelayMs = juce::jlimit (0, maxRandomDelayLimitMs, (int) DataRecord::readInt (data, maxRandomDelayOffset));
    sequenceLength = juce::jlimit (1, numSteps, (int) DataRecord::readInt (data, sequenceLengthOffset));

    for (size_t step = 0; step < (size_t) numSteps; ++step)
        stepDelaysMs[step] = juce::jlimit (0, maxStepDelayMs, (int) DataRecord::readInt (data, stepDelaysOffset + 4 * step));
}

juce::Array<MidiModule::ParameterDestination> TimingMidiModule::getParameterDestinations (bool)
{
    juce::Array<ParameterDestination> destinations;
    destinations.add ({ 0, "Swing" });
    destinations.add ({ 1, "Humanize" });

    for (int step = 0; step < numSteps; ++step)
        destinations.add ({ step + 2, "Step " + juce::String (step + 1) + " delay" });

    return destinations;
}

void TimingMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= 2 + numSteps)
        return;

    const auto x = juce::jlimit (0.0, 1.0, (double) value);

    {
        const juce::ScopedLock sl (moduleLock);

        if (destinationId == 0)
            swingAmount = limitSwingAmount (x * maxSwingAmount);
        else if (destinationId == 1)
            maxRandomDelayMs = juce::jlimit (0, maxRandomDelayLimitMs, (int) (x * maxRandomDelayLimitMs));
        else
            stepDelaysMs[(size_t) (destinationId - 2)] = (int) (x * maxStepDelayMs);
    }

    refreshRequested = true;
}

std::optional<float> TimingMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= 2 + numSteps)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);

    // Milliseconds are truncated from the value: the middle of a count's stretch.
    if (destinationId == 0)
        return CommonDestinations::unit (swingAmount / maxSwingAmount);
    if (destinationId == 1)
        return CommonDestinations::unit ((maxRandomDelayMs + 0.5) / maxRandomDelayLimitMs);

    return CommonDestinations::unit ((stepDelaysMs[(size_t) (destinationId - 2)] + 0.5) / maxStepDelayMs);
}

void TimingMidiModule::advance (int lane)
{
    if (lane != 0)
        return;

    if (++sequencePosition >= sequenceLength)
        sequencePosition = 0;
}

void TimingMidiModule::resetSequence()
{
    swingParity = 0;
    swingAccumulator = 0.0;
    swingClockOwed = 0.0;
    sequencePosition = 0;
}

void TimingMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    MidiModule::handOverOwnNotes (sink);

    // A note sent whose note-off is held back is handed over. One whose note-on
    // still waits has not sounded, and is forgotten: the modules before this one
    // forget their notes now too, so that its note-off might never come (a
    // harmony's), and it belongs to what the chain played until now.
    const auto inUse = heldNotesInUse();

    for (int i = 0; i < (int) (inUse.end() - inUse.begin()); ++i)
    {
        const auto& held = heldNotes[(size_t) i];

        if (! held.has_value())
            continue;

        if (held->noteOnSent && sink != nullptr)
            sink->add (limitChannel (held->note.channelOut), held->note.noteOut & 0x7f);

        releaseHeldNote (i);
    }
}

std::unique_ptr<MidiModule> TimingMidiModule::getInstance()
{
    return std::make_unique<TimingMidiModule> (playbackInfo, StateCallback());
}

//==============================================================================
void TimingMidiModule::setTimingMode (int mode)
{
    if (mode < swing || mode > custom)
        return;

    {
        const juce::ScopedLock sl (moduleLock);

        if (mode == timingMode)
            return;

        // The custom sequence keeps its own progression style across other modes.
        if (mode == custom)
        {
            progression.style = (ModulatorProgressionStyle) savedProgressionStyle;
        }
        else if (timingMode == custom)
        {
            savedProgressionStyle = progression.style;
            progression.style = ModulatorProgressionStyle::none;
        }

        timingMode = mode;
    }

    declareStateChanged ("Timing mode");
}

void TimingMidiModule::setSwingDivision (int division)
{
    if (division < eighth || division > thirtySecond)
        return;

    {
        const juce::ScopedLock sl (moduleLock);
        swingDivision = division;
    }

    declareStateChanged ("Timing swing duration");
}

void TimingMidiModule::setSwingKnob (double knobValue)
{
    const juce::ScopedLock sl (moduleLock);
    swingAmount = limitSwingAmount ((knobValue - 50.0) / 40.0 * maxSwingAmount);
    scheduleStateChange ("Timing swing amount");
}

void TimingMidiModule::setMaxRandomDelay (double milliseconds)
{
    const juce::ScopedLock sl (moduleLock);
    maxRandomDelayMs = juce::jlimit (0, maxRandomDelayLimitMs, (int) juce::jlimit (-1.0, 1000.0, milliseconds));
    scheduleStateChange ("Timing random range");
}

void TimingMidiModule::setStepDelay (int step, double milliseconds)
{
    if (step < 0 || step >= numSteps)
        return;

    const juce::ScopedLock sl (moduleLock);
    stepDelaysMs[(size_t) step] = juce::jlimit (0, maxStepDelayMs, (int) juce::jlimit (-1.0, 1000.0, milliseconds));
    scheduleStateChange ("Timing delay amount");
}

void TimingMidiModule::changeSequenceLength (int change)
{
    const juce::ScopedLock sl (moduleLock);
    sequenceLength = juce::jlimit (1, numSteps, sequenceLength + juce::jlimit (-numSteps, numSteps, change));
    scheduleStateChange ("Timing sequence length");
}
