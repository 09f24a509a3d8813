/*
 * Keeps notes inside a range by folding, clamping or omitting those outside it, or lets them pass.
 * Each out-of-range note-on is entered in a table with the note sent for it, and later note-offs
 * and pressure are looked up there, so they reach the note that was really sent even if the range
 * or mode has changed since. The table and its index by incoming note change together, and a full
 * table gives up its earliest note first. Processing, the setters and parameter changes take the
 * same lock.
 */
#include "engine/LimiterMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/DataRecord.h"

namespace
{
// Ceiling of a / b for a >= 0 and b > 0.
int ceilDiv (int a, int b) noexcept { return (a + b - 1) / b; }

// Editor range of the knobs, which the assignable parameters span too.
constexpr int lowestRangeNote = 12;
// The span is 84 semitones, so a parameter value of 0.5 stands for note 12 + 42 = 54.
constexpr int highestRangeNote = 96;
} // namespace

LimiterMidiModule::LimiterMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::none, acceptedRoles)
{
    updateXmlState();
}

LimiterMidiModule::~LimiterMidiModule() = default;

// Gives the note to send for an incoming one under the present mode and range. Omit and pass both
// reach the default and give the note back unchanged; process() is what keeps an omitted note
// silent.
int LimiterMidiModule::getLimitedNote (int note) const noexcept
{
    const auto bottom = rangeBottom;
    const auto top = rangeTop;

    switch (limitMode)
    {
        case fold:
            if (note > top)
            {
                // Drops by the fewest whole octaves that reach the top or lower: with a range of
                // 48 to 60, note 75 is 15 above, ceilDiv gives 2, and 75 - 24 = 51. In a range
                // narrower than an octave the result can land below the bottom: with 60 to 64,
                // note 66 folds to 54, so the top is sent instead.
                const auto folded = note - 12 * ceilDiv (note - top, 12);
                return folded < bottom ? top : folded;
            }

            if (note < bottom)
            {
                // The mirror case: with a range of 48 to 60, note 40 is 8 below, so one octave up
                // gives 52. If that overshoots a narrow range, the bottom is sent.
                const auto folded = note + 12 * ceilDiv (bottom - note, 12);
                return folded > top ? bottom : folded;
            }

            return note;

        case clamp:
            return note < bottom ? bottom : (note > top ? top : note);

        default:
            return note;
    }
}

// Reads the block's events from the buffer and builds their replacements in outputBuffer at the
// same positions. The lock is held throughout, so range and mode stay the same for the whole
// block.
void LimiterMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool)
{
    const juce::ScopedLock sl (moduleLock);
    outputBuffer.clear();

    const auto end = startSample + numSamples;
    const auto last = buffer.firstIndexAtOrAfter (end);

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto position = buffer[i].samplePosition;
        const ShortMidiMessage message = buffer[i];

        if (message.isNoteOn (false))
        {
            const auto note = message.getNoteNumber();

            // Notes in range are not entered in the table. Their note-offs therefore find no slot
            // below and pass through unchanged, even if the range has moved while the key was
            // held.
            if (note >= rangeBottom && note <= rangeTop)
            {
                outputBuffer.addEvent (message, position);
                continue;
            }

            ActiveNote limited (message);
            limited.noteOut = getLimitedNote (note);
            // A negative position counts as 0, since the cast to unsigned would turn it into a
            // huge number and spoil the search for the earliest note.
            limited.samplePositionIn = limited.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);

            const auto omitted = limitMode == omit;
            // Room has to be made before the note is added, as addLimitedNote() drops a note that
            // finds no free slot. This also puts the note-off of the note pushed out ahead of the
            // new note-on. An omitted note takes a slot too, so that its note-off is swallowed
            // below.
            makeRoom (position);
            addLimitedNote (limited, omitted);

            if (! omitted)
                outputBuffer.addNoteOn (limitChannel (limited.channelOut), limited.noteOut & 0x7f, message.getVelocity(), position);
        }
        else if (message.isNoteOff (true))
        {
            if (const auto slot = findLimitedNote (message); slot >= 0)
            {
                // The reference points into the table, so the slot may be emptied only after the
                // note-off has been written. The note-off goes to the stored output note, not to
                // one worked out from the present range.
                const auto& note = limitedNotes[(size_t) slot]->note;
                outputBuffer.addNoteOff (limitChannel (note.channelOut), note.noteOut & 0x7f, (juce::uint8) 0, position);
                removeLimitedNote (slot);
            }
            else
            {
                outputBuffer.addEvent (message, position);
            }
        }
        else if (message.isAftertouch())
        {
            // Pressure leaves the note in the table, and is redirected to the note that was sent
            // for the key.
            if (const auto slot = findLimitedNote (message); slot >= 0)
            {
                const auto& limited = *limitedNotes[(size_t) slot];

                // An omitted note never sounded: its pressure has nowhere to go.
                if (! limited.omitted)
                    outputBuffer.addEvent (ShortMidiMessage::aftertouchChange (limitChannel (limited.note.channelOut), limited.note.noteOut & 0x7f,
                                                                                message.getAfterTouchValue()),
                                           position);
            }
            else if (message.getNoteNumber() >= rangeBottom && message.getNoteNumber() <= rangeTop)
            {
                outputBuffer.addEvent (message, position);
            }

            // Pressure on an out-of-range note the table no longer holds (ended to
            // make room) is dropped: that number is not sounding here.
        }
        else
        {
            outputBuffer.addEvent (message, position);
        }
    }

    // The swap waits until the loop is done, because the loop reads the buffer by index up to a
    // limit found at the start.
    buffer.replaceRange (outputBuffer, startSample, end);
}

void LimiterMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    MidiModule::handOverOwnNotes (sink);

    // Notes in range pass unchanged and are their sender's; an omitted note never
    // sounded.
    for (auto& slot : limitedNotes)
    {
        // Without a sink the notes are still forgotten, just not reported.
        if (slot.has_value() && ! slot->omitted && sink != nullptr)
            sink->add (limitChannel (slot->note.channelOut), slot->note.noteOut & 0x7f);

        slot.reset();
    }

    // The index has to be emptied along with the slots, or a later lookup would follow it to an
    // empty one.
    limitedIndex.clear();
}

int LimiterMidiModule::findLimitedNote (const ShortMidiMessage& message) const
{
    // The earliest note of the same number and channel: a key released on one
    // channel never ends a note held on another.
    const auto number = message.getNoteNumber();
    const auto channel = message.getChannel();
    auto earliest = -1;

    for (auto slots = limitedIndex.slotsOf (number); slots != 0; slots = limitedIndex.withoutLowest (slots))
    {
        const auto slot = limitedIndex.lowestSlot (slots);
        const auto& note = limitedNotes[(size_t) slot]->note;

        // If a key was pressed twice without a release, the first note-off ends the earlier press
        // and the second the later one. Between equal positions the slot met first stays.
        if (note.noteIn == number && note.channelIn == channel
            && (earliest < 0 || note.samplePositionIn < limitedNotes[(size_t) earliest]->note.samplePositionIn))
            earliest = slot;
    }

    return earliest;
}

void LimiterMidiModule::makeRoom (int position)
{
    if (! limitedIndex.isFull())
        return;

    // Every slot is held: the earliest note ends here, ahead of the new note-on,
    // so that every note sent can still be ended.
    auto earliest = 0;

    // The slots are read without a has_value() check, which holds only because a full index means
    // that each of them is in use.
    for (int slot = 1; slot < numLimitedNotes; ++slot)
        if (limitedNotes[(size_t) slot]->note.samplePositionIn < limitedNotes[(size_t) earliest]->note.samplePositionIn)
            earliest = slot;

    const auto& ended = *limitedNotes[(size_t) earliest];

    if (! ended.omitted)
        outputBuffer.addNoteOff (limitChannel (ended.note.channelOut), ended.note.noteOut & 0x7f, (juce::uint8) 0, position);

    removeLimitedNote (earliest);
}

// Fills a free slot and enters it in the index under the incoming note, the number that later
// messages carry.
void LimiterMidiModule::addLimitedNote (const ActiveNote& note, bool omitted)
{
    if (const auto slot = limitedIndex.firstFreeSlot(); slot >= 0)
    {
        limitedNotes[(size_t) slot] = LimitedNote { note, omitted };
        limitedIndex.add (slot, note.noteIn);
    }
}

void LimiterMidiModule::removeLimitedNote (int slot)
{
    // The index needs the incoming note's number, so it is updated while the slot still holds it.
    limitedIndex.remove (slot, limitedNotes[(size_t) slot]->note.noteIn);
    limitedNotes[(size_t) slot].reset();
}

juce::MemoryBlock LimiterMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    DataRecord::writeInt (block, modeOffset, limitMode);
    DataRecord::writeInt (block, bottomOffset, rangeBottom);
    DataRecord::writeInt (block, topOffset, rangeTop);
    return block;
}

void LimiterMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    const auto mode = DataRecord::readInt (data, modeOffset);

    // A block too short for the mode, or a mode outside fold to pass, leaves the present mode in
    // place, whereas the bounds below are overwritten in either case.
    if (data.getSize() >= bottomOffset && mode >= fold && mode <= pass)
        limitMode = mode;

    // Bounds the block does not hold read as 0. Bounds outside the MIDI range
    // would send notes that wrap around when masked to seven bits.
    rangeBottom = juce::jlimit (0, 127, (int) DataRecord::readInt (data, bottomOffset));
    rangeTop = juce::jlimit (0, 127, (int) DataRecord::readInt (data, topOffset));
}

juce::Array<MidiModule::ParameterDestination> LimiterMidiModule::getParameterDestinations (bool)
{
    juce::Array<ParameterDestination> destinations;
    destinations.add ({ 0, "Range bottom" });
    destinations.add ({ 1, "Range top" });
    return destinations;
}

void LimiterMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId != 0 && destinationId != 1)
        return;

    const auto note = lowestRangeNote + juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * (float) (highestRangeNote - lowestRangeNote));

    {
        const juce::ScopedLock sl (moduleLock);

        // The bound being moved wins and pushes the other along: with a range of 40 to 50, a
        // bottom of 54 gives 54 to 54.
        if (destinationId == 0)
        {
            rangeBottom = note;
            rangeTop = juce::jmax (rangeTop, note);
        }
        else
        {
            rangeTop = note;
            rangeBottom = juce::jmin (rangeBottom, note);
        }
    }

    refreshRequested = true;
}

std::optional<float> LimiterMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId != 0 && destinationId != 1)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    // The setters accept 0 to 127, wider than the parameter's span, so a bound of 5 reads as 0 and
    // one of 100 as 1.
    return CommonDestinations::valueOfStep (destinationId == 0 ? rangeBottom : rangeTop, lowestRangeNote, highestRangeNote - lowestRangeNote);
}

std::unique_ptr<MidiModule> LimiterMidiModule::getInstance()
{
    // The new module shares the playback info but gets an empty callback, and none of this
    // module's range, mode or held notes are handed to it here.
    return std::make_unique<LimiterMidiModule> (playbackInfo, StateCallback());
}

// Moves the bottom and raises the top if needed, so a bottom of 70 over a top of 60 gives 70 to
// 70. The inner scope releases the lock before the change is declared.
void LimiterMidiModule::setRangeBottom (int note)
{
    note = juce::jlimit (0, 127, note);

    {
        const juce::ScopedLock sl (moduleLock);
        rangeBottom = note;
        rangeTop = juce::jmax (rangeTop, note);
    }

    declareStateChanged ("Limiter range");
}

// Works like setRangeBottom() in the other direction: a top below the bottom pulls the bottom down
// to it.
void LimiterMidiModule::setRangeTop (int note)
{
    note = juce::jlimit (0, 127, note);

    {
        const juce::ScopedLock sl (moduleLock);
        rangeTop = note;
        rangeBottom = juce::jmin (rangeBottom, note);
    }

    declareStateChanged ("Limiter range");
}

void LimiterMidiModule::setLimitMode (int mode)
{
    if (mode < fold || mode > pass)
        return;

    {
        const juce::ScopedLock sl (moduleLock);

        // Choosing the method in force again is no change, and no undo step.
        if (mode == limitMode)
            return;

        // The notes being limited stay tracked: their note-offs still follow them.
        limitMode = mode;
    }

    // Reached only when the mode has really changed, and after the lock has been released.
    declareStateChanged ("Limiter mode");
}
