/*
 * Redirects incoming notes to the configured output channels and keeps a record of each one sent.
 * `process` works through a block under `moduleLock`: the handlers write their results to
 * `outputBuffer`, which finally takes the place of the block's incoming events. Random and rotate
 * keep their notes in `distributedNotes`, duplicate in `duplicatedNotes`, and the shift register
 * has one entry per output. Later note-offs and pressure are looked up there by incoming note and
 * channel. A mode change only raises release flags, and the next block that gets past the pause
 * check ends the old notes before it handles new ones.
 */
#include "engine/ChannelsMidiModule.h"

#include "engine/DataRecord.h"

namespace
{
// Compares the incoming side of the note: its note-off arrives on the channel it was played on,
// which can differ from `channelOut`.
bool matchesIncoming (const ActiveNote& note, const ShortMidiMessage& message)
{
    return note.noteIn == message.getNoteNumber() && note.channelIn == message.getChannel();
}
} // namespace

ChannelsMidiModule::ChannelsMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::none, acceptedRoles)
{
    updateXmlState();
}

ChannelsMidiModule::~ChannelsMidiModule() = default;

int ChannelsMidiModule::countActiveSlots() const noexcept
{
    return (int) std::count_if (outputChannels.begin(), outputChannels.end(), [] (int channel) { return channel != 0; });
}

// Outputs set to channel 0 are skipped while counting. With channels 3, 0, 5, 0, 0, k = 1 gives
// slot 0 and k = 2 gives slot 2, while k = 3 finds nothing and falls back to slot 0. That fallback
// also applies when no output is on, so the result is always a valid index.
int ChannelsMidiModule::getActiveSlot (int k) const noexcept
{
    int count = 0;

    for (int slot = 0; slot < numOutputs; ++slot)
        if (outputChannels[(size_t) slot] != 0 && ++count == k)
            return slot;

    return 0;
}

void ChannelsMidiModule::sendNoteOff (MidiEventBuffer& buffer, const ActiveNote& note, int offset)
{
    // Uses the channel stored with the note, not the output's present setting, so turning a dial
    // while a note sounds does not send its note-off elsewhere.
    buffer.addNoteOff (limitChannel (note.channelOut), note.noteOut & 0x7f, (juce::uint8) 0, offset);
}

void ChannelsMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool)
{
    const juce::ScopedLock sl (moduleLock);

    // Pausing or stopping ends the whole register. The note-offs go straight into `buffer`,
    // because the early return skips the step that would deliver `outputBuffer`. Release flags
    // raised by a mode change stay set for a later block.
    if ((playState == pausePending || playState == stopPending) && distributionMode == shiftRegister)
    {
        for (auto& entry : shiftRegisterNotes)
        {
            // Once `shiftRegisterReleased` is set, the entries have had their note-offs and are
            // kept only to be moved on, so they must not be ended twice.
            if (entry.has_value() && ! shiftRegisterReleased)
                sendNoteOff (buffer, *entry, startSample);

            entry.reset();
        }

        shiftRegisterReleased = false;
        return;
    }

    outputBuffer.clear();
    // Counted once for the block; the lock keeps `setOutputChannel` from changing the number while
    // notes are being handled.
    const auto numActive = countActiveSlots();

    // Notes of a mode left behind end first, so that they precede any note-on of
    // this block at the same offset.
    if (releaseDistributedNotes)
    {
        releaseTable (distributedNotes, startSample);
        releaseDistributedNotes = false;
    }

    if (releaseDuplicatedNotes)
    {
        releaseTable (duplicatedNotes, startSample);
        releaseDuplicatedNotes = false;
    }

    if (releaseShiftRegisterNotes)
    {
        for (auto& entry : shiftRegisterNotes)
        {
            if (entry.has_value() && ! shiftRegisterReleased)
                sendNoteOff (outputBuffer, *entry, startSample);

            entry.reset();
        }

        shiftRegisterReleased = false;
        releaseShiftRegisterNotes = false;
    }

    const auto end = startSample + numSamples;
    const auto last = buffer.firstIndexAtOrAfter (end);

    // Covers positions from `startSample` up to but not including `end`; an event exactly at `end`
    // belongs to the following block.
    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto offset = buffer[i].samplePosition;
        const ShortMidiMessage message = buffer[i];

        // As in `juce::MidiMessage`, the two flags make a note-on with velocity 0 count as a
        // note-off.
        if (message.isNoteOn (false))
        {
            handleNoteOn (message, offset, startSample, samplePosition, numActive);
            noteFired.store (true, std::memory_order_release); // polled by the editor
        }
        else if (message.isNoteOff (true))
        {
            handleNoteOff (message, offset);
        }
        else if (message.isAftertouch())
        {
            handleAftertouch (message, offset, samplePosition);
        }
    }

    // The incoming events are replaced, not added to, or a note would also sound on the channel it
    // came in on.
    buffer.replaceRange (outputBuffer, startSample, end);
}

void ChannelsMidiModule::NoteRow::add (const ActiveNote& note)
{
    // Entries from `used` on are empty, so the first empty entry is the first one
    // below `used` or else `used` itself.
    const auto entry = index.firstFreeSlot();

    if (entry < 0)
        return;

    entries[(size_t) entry] = note;
    // Indexed by the incoming number, since that is what a note-off or pressure message brings
    // along.
    index.add (entry, note.noteIn);
    // Filling a gap leaves `used` alone: with `used` 3, entry 1 keeps it at 3, while entry 3
    // raises it to 4.
    used = juce::jmax (used, entry + 1);
}

void ChannelsMidiModule::NoteRow::remove (int entry)
{
    // The index needs the note number, so it is updated before the entry is emptied. `used` is not
    // lowered here; that is left to `trim`.
    index.remove (entry, entries[(size_t) entry]->noteIn);
    entries[(size_t) entry].reset();
}

void ChannelsMidiModule::NoteRow::clear() noexcept
{
    // Iterates only up to `used`, so `used` may be zeroed only after this loop.
    for (auto& entry : *this)
        entry.reset();

    index.clear();
    used = 0;
}

void ChannelsMidiModule::NoteRow::trim() noexcept
{
    // Only empty entries at the end are given back: with `used` 4 and a note in entry 1 alone, it
    // drops to 2. Gaps below a held note stay and are refilled by `add`.
    while (used > 0 && ! entries[(size_t) used - 1].has_value())
        --used;
}

void ChannelsMidiModule::releaseTable (NoteTable& table, int offset)
{
    for (auto& row : table)
    {
        for (auto& entry : row)
            if (entry.has_value())
                sendNoteOff (outputBuffer, *entry, offset);

        row.clear();
    }
}

void ChannelsMidiModule::makeRoom (NoteRow& row, int offset)
{
    if (! row.isFull())
        return;

    // A full row: its oldest note ends here, before the new note-on, so that every
    // note sent can still be ended.
    auto oldest = 0;

    // In a full row all entries hold a note, so they can be read without checking. Age is judged
    // by the incoming position, and the lower entry wins a tie.
    for (int entry = 1; entry < notesPerOutput; ++entry)
        if (row.entries[(size_t) entry]->samplePositionIn < row.entries[(size_t) oldest]->samplePositionIn)
            oldest = entry;

    sendNoteOff (outputBuffer, *row.entries[(size_t) oldest], offset);
    // No `trim` is needed, because the caller's `add` fills the freed entry straight away.
    row.remove (oldest);
}

void ChannelsMidiModule::handleNoteOn (const ShortMidiMessage& message, int offset, int startSample, juce::uint64 samplePosition, int numActive)
{
    switch (distributionMode)
    {
        case randomOutput:
        case rotate:
        {
            int slot = 0;

            if (distributionMode == randomOutput)
            {
                // `nextInt` returns 0 to `numActive` - 1 and needs a positive limit, whereas
                // `getActiveSlot` counts from 1. With no output on, asking for the first one
                // yields slot 0.
                slot = getActiveSlot (numActive > 0 ? random.nextInt (numActive) + 1 : 1);
            }
            else
            {
                // The index can be past the end when outputs were switched off since the last
                // note, or after `resetSequence`, which sets it there on purpose.
                if (rotationIndex >= numActive || rotationIndex < 0)
                    rotationIndex = 0;

                slot = getActiveSlot (rotationIndex + 1);
            }

            // Must come before the new note is built: its note-off has to precede the note-on at
            // the same offset, and `add` would silently drop the note if the row were still full.
            makeRoom (distributedNotes[(size_t) slot], offset);
            addDistributedNote (slot, generateNewNote (outputBuffer, message, offset, slot, samplePosition));
            lastFiredOutput.store (slot, std::memory_order_release);

            // With three active outputs the index runs 0, 1, 2 and then returns to 0.
            if (distributionMode == rotate && ++rotationIndex >= numActive)
                rotationIndex = 0;

            break;
        }

        case duplicate:
            // With no active output this loop does not run and nothing is sent, unlike random and
            // rotate, which fall back to slot 0.
            for (int k = 1; k <= numActive; ++k)
            {
                const auto slot = getActiveSlot (k);
                makeRoom (duplicatedNotes[(size_t) slot], offset);
                addDuplicatedNote (slot, generateNewNote (outputBuffer, message, offset, slot, samplePosition));
            }
            break;

        case shiftRegister:
            shiftNotes (message, offset, startSample, samplePosition, numActive);
            break;

        default:
            break;
    }
}

// Ends the sounding notes, moves each one output further and starts the new note on the first.
// With three active outputs, playing A, B and C leaves C on the first, B on the second and A on
// the third; a fourth note pushes A out. The moved notes are sent again even after a release,
// since a note-off keeps the entries.
void ChannelsMidiModule::shiftNotes (const ShortMidiMessage& message, int offset, int startSample, juce::uint64 samplePosition, int numActive)
{
    if (! shiftRegisterReleased)
    {
        for (const auto& entry : shiftRegisterNotes)
        {
            if (! entry.has_value())
                continue;

            // 16 samples early, but never ahead of what was already sent for the
            // note: its note-on or its latest pressure (samplePositionOut).
            const auto sounded = (juce::int64) entry->samplePositionOut - (juce::int64) samplePosition;
            // With `samplePosition` 1000, `startSample` 0 and a new note at offset 100, a note
            // last sent at 950 ends at max(0, 84, -50) = 84. One last sent at 1090 ends at 90
            // instead. The outer minimum keeps the end from falling after the new note-on, and the
            // signed type lets the difference go below zero.
            sendNoteOff (outputBuffer, *entry, (int) juce::jmin ((juce::int64) offset, juce::jmax ((juce::int64) startSample, (juce::int64) offset - 16, sounded)));
        }
    }

    // Runs from the last output down, so each entry is copied onwards before it is overwritten;
    // going upwards would spread the first note over all outputs.
    for (int k = numActive; k >= 2; --k)
    {
        const auto to = (size_t) getActiveSlot (k);
        auto& entry = shiftRegisterNotes[to];
        entry = shiftRegisterNotes[(size_t) getActiveSlot (k - 1)];

        if (entry.has_value())
        {
            // Only the outgoing channel and position change. The incoming note and channel stay as
            // they were, so pressure still finds the note after it has moved.
            entry->channelOut = outputChannels[to];
            entry->samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, offset);
            outputBuffer.addNoteOn (limitChannel (entry->channelOut), entry->noteOut & 0x7f, (juce::uint8) juce::jmin (127, (int) entry->velocityOut), offset);
        }
    }

    // Entries of outputs switched off since they were filled have been ended
    // above; forget them so that they are not ended again.
    for (int slot = 0; slot < numOutputs; ++slot)
        if (outputChannels[(size_t) slot] == 0)
            shiftRegisterNotes[(size_t) slot].reset();

    const auto first = getActiveSlot (1);
    shiftRegisterNotes[(size_t) first] = generateNewNote (outputBuffer, message, offset, first, samplePosition);
    // The moved notes and the new one are sounding again, so the next note-off or shift has to end
    // them.
    shiftRegisterReleased = false;
}

ChannelsMidiModule::RowEntry ChannelsMidiModule::findOldestMatch (NoteRow& row, const ShortMidiMessage& message, RowEntry oldest)
{
    for (auto entries = row.index.slotsOf (message.getNoteNumber()); entries != 0; entries = row.index.withoutLowest (entries))
    {
        const auto entry = row.index.lowestSlot (entries);
        // The index lists filled entries only, so the optional can be read unchecked. It knows the
        // note number but not the channel, which is why `matchesIncoming` is still needed.
        const auto& note = *row.entries[(size_t) entry];

        if (matchesIncoming (note, message)
            && (oldest.row == nullptr || note.samplePositionIn < oldest.row->entries[(size_t) oldest.entry]->samplePositionIn))
            oldest = { &row, entry };
    }

    return oldest;
}

void ChannelsMidiModule::endNote (RowEntry found, int offset)
{
    // No remembered note matches, so the note-off is dropped instead of being sent on.
    if (found.row == nullptr)
        return;

    // The note-off reads the entry that `remove` empties, so it has to go first.
    sendNoteOff (outputBuffer, *found.row->entries[(size_t) found.entry], offset);
    found.row->remove (found.entry);
    found.row->trim();
}

void ChannelsMidiModule::handleNoteOff (const ShortMidiMessage& message, int offset)
{
    switch (distributionMode)
    {
        case randomOutput:
        case rotate:
        {
            // A note-on made a single entry in one of the rows, so its note-off ends a single
            // entry: the oldest match over all rows. The candidate is carried from row to row for
            // that comparison.
            RowEntry oldest;

            for (auto& row : distributedNotes)
                if (row.used > 0)
                    oldest = findOldestMatch (row, message, oldest);

            endNote (oldest, offset);
            break;
        }

        case duplicate:
            // A note-on left one copy per active output, so each row ends its own oldest match. If
            // a key was struck twice, the first note-off ends the first copy in each row and the
            // second copies go on sounding.
            for (auto& row : duplicatedNotes)
                endNote (findOldestMatch (row, message, {}), offset);

            break;

        case shiftRegister:
            // Whichever key is released, the whole register falls silent, with no check against
            // the incoming note. The entries remain so that the next note can move them on, and
            // further note-offs do nothing until then.
            if (! shiftRegisterReleased)
            {
                for (const auto& entry : shiftRegisterNotes)
                    if (entry.has_value())
                        sendNoteOff (outputBuffer, *entry, offset);

                shiftRegisterReleased = true;
            }
            break;

        default:
            break;
    }
}

void ChannelsMidiModule::handleAftertouch (const ShortMidiMessage& message, int offset, juce::uint64 samplePosition)
{
    const auto follow = [&] (const ActiveNote& note)
    {
        outputBuffer.addEvent (ShortMidiMessage::aftertouchChange (limitChannel (note.channelOut), message.getNoteNumber() & 0x7f,
                                                                    message.getAfterTouchValue() & 0x7f),
                               offset);
    };

    if (distributionMode == shiftRegister)
    {
        // The pressure goes where the note sounds now, not to its incoming channel.
        if (! shiftRegisterReleased)
        {
            for (auto& entry : shiftRegisterNotes)
            {
                if (entry.has_value() && matchesIncoming (*entry, message))
                {
                    follow (*entry);
                    // `shiftNotes` reads this position when it decides how early the note may end.
                    entry->samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, offset);
                }
            }
        }

        return;
    }

    // Both operands are members of the same type, so the choice is a reference and no table is
    // copied. Unlike a note-off, pressure goes to each matching note and not just the oldest.
    for (const auto& row : distributionMode == duplicate ? duplicatedNotes : distributedNotes)
    {
        for (auto entries = row.index.slotsOf (message.getNoteNumber()); entries != 0; entries = row.index.withoutLowest (entries))
        {
            const auto& note = *row.entries[(size_t) row.index.lowestSlot (entries)];

            if (matchesIncoming (note, message))
                follow (note);
        }
    }
}

ActiveNote ChannelsMidiModule::generateNewNote (MidiEventBuffer& buffer, const ShortMidiMessage& message, int offset, int slot,
                                                juce::uint64 samplePosition)
{
    ActiveNote note (message);
    // A negative offset counts as 0. Both positions start out equal; in the shift register only
    // the outgoing one moves later, while the incoming one serves to find the oldest note.
    note.samplePositionIn = note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, offset);
    note.channelOut = outputChannels[(size_t) juce::jlimit (0, numOutputs - 1, slot)];

    // The velocity is capped before it is narrowed to a byte, so a value such as 130 is sent as
    // 127.
    buffer.addNoteOn (limitChannel (note.channelOut), note.noteOut & 0x7f, (juce::uint8) juce::jmin (127, (int) note.velocityOut), offset);
    return note;
}

void ChannelsMidiModule::addDistributedNote (int slot, const ActiveNote& note)
{
    if (slot < 0 || slot >= numOutputs)
        return;

    distributedNotes[(size_t) slot].add (note);
}

void ChannelsMidiModule::addDuplicatedNote (int slot, const ActiveNote& note)
{
    if (slot < 0 || slot >= numOutputs)
        return;

    duplicatedNotes[(size_t) slot].add (note);
}

void ChannelsMidiModule::setOutputChannel (int slot, int channel)
{
    if (slot < 0 || slot >= numOutputs)
        return;

    const juce::ScopedLock sl (moduleLock);
    outputChannels[(size_t) slot] = juce::jlimit (0, 16, channel);
    scheduleStateChange ("Channels output");
}

void ChannelsMidiModule::setDistributionMode (int mode)
{
    if (mode < randomOutput || mode > shiftRegister)
        return;

    {
        const juce::ScopedLock sl (moduleLock);

        // Choosing the current mode again leaves the function altogether, so no notes are ended
        // and no change is declared.
        if (mode == distributionMode)
            return;

        const auto previous = distributionMode;
        distributionMode = mode;

        // Random and Rotate share one table, which no other mode ends.
        if (mode == duplicate || mode == shiftRegister)
            releaseDistributedNotes = true;

        // Also set when the mode left behind was not `duplicate`; the table is then usually empty,
        // and releasing an empty table sends nothing.
        if (mode != duplicate)
            releaseDuplicatedNotes = true;

        if (previous == shiftRegister)
            releaseShiftRegisterNotes = true;
    }

    // Declared once the module's lock is released, because declaring takes the chain's main lock,
    // as described for the Brownian module's boundary switch.
    declareStateChanged ("Channels mode");
}

juce::MemoryBlock ChannelsMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);
    DataRecord::writeInt (block, modeOffset, distributionMode);

    for (size_t slot = 0; slot < (size_t) numOutputs; ++slot)
        DataRecord::writeInt (block, channelsOffset + 4 * slot, outputChannels[slot]);

    return block;
}

void ChannelsMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    if (data.getSize() < channelsOffset)
        return;

    const auto mode = DataRecord::readInt (data, modeOffset);

    // An unknown mode rejects the block before a channel is touched, so the present mode and
    // outputs stay together.
    if (mode < randomOutput || mode > shiftRegister)
        return;

    distributionMode = mode;

    // Channels the block does not hold read as 0 (off).
    for (size_t slot = 0; slot < (size_t) numOutputs; ++slot)
        outputChannels[slot] = DataRecord::readInt (data, channelsOffset + 4 * slot);
}

void ChannelsMidiModule::resetSequence()
{
    // The next note wraps to the first active output.
    if (distributionMode == rotate)
        rotationIndex = countActiveSlots();
}

void ChannelsMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    MidiModule::handOverOwnNotes (sink);

    const auto handOver = [sink] (std::optional<ActiveNote>& entry)
    {
        // Without a sink the notes are still forgotten, only not reported.
        if (entry.has_value() && sink != nullptr)
            sink->add (limitChannel (entry->channelOut), entry->noteOut & 0x7f);

        entry.reset();
    };

    for (auto* table : { &distributedNotes, &duplicatedNotes })
    {
        for (auto& row : *table)
        {
            for (auto& entry : row)
                handOver (entry);

            // `handOver` empties the entries but not the row's index, so the row has to be cleared
            // as well or the index would point at empty entries.
            row.clear();
        }
    }

    // Released shift-register notes have had their note-offs.
    for (auto& entry : shiftRegisterNotes)
    {
        if (shiftRegisterReleased)
            entry.reset();
        else
            handOver (entry);
    }

    shiftRegisterReleased = false;
    // The tables are empty now, so a release still pending from a mode change has nothing left to
    // end.
    releaseDistributedNotes = false;
    releaseDuplicatedNotes = false;
    releaseShiftRegisterNotes = false;
}

std::unique_ptr<MidiModule> ChannelsMidiModule::getInstance()
{
    // The new instance starts from the defaults, rotate with only the first output on channel 1;
    // unlike the Brownian module, no settings are copied here.
    return std::make_unique<ChannelsMidiModule> (playbackInfo, StateCallback());
}
