/*
 * Holds notes that modules hand over, each filed under a follower id, until their note-offs are
 * written. Entries can be moved to another follower in the meantime, and writing removes those it
 * ends, so each entry yields one note-off.
 */
#include "chain/RetiredNotes.h"

void RetiredNotes::keep (MidiModule& module, int followerId)
{
    struct Keeper : MidiModule::SoundingNoteSink
    {
        explicit Keeper (RetiredNotes& o, int id) : owner (o), follower (id) {}

        void add (int channel, int note) noexcept override
        {
            // Once maxNotes entries are held, further notes are not taken in.
            if (owner.count < maxNotes)
                owner.notes[(size_t) owner.count++] = { follower, channel, note };
        }

        RetiredNotes& owner;
        int follower;
    };

    Keeper keeper (*this, followerId);
    module.handOverSoundingNotes (&keeper);
}

void RetiredNotes::passOn (int leavingId, int followerId) noexcept
{
    for (int i = 0; i < count; ++i)
        if (notes[(size_t) i].followerId == leavingId)
            notes[(size_t) i].followerId = followerId;
}

template <typename Matches>
void RetiredNotes::write (Matches&& matches, MidiEventBuffer& buffer, int startSample)
{
    // The list is compacted in place: kept never passes i, so no entry is overwritten before it is
    // read. Of three notes with the middle one matching, the third moves to slot 1 and count
    // becomes 2.
    auto kept = 0;
    ending.clear();

    for (int i = 0; i < count; ++i)
    {
        const auto& note = notes[(size_t) i];

        if (matches (note))
            ending.addNoteOff (note.channel, note.note, (juce::uint8) 0, startSample);
        else
            notes[(size_t) kept++] = note;
    }

    count = kept;

    // Ahead of what the block brings at that sample: a note starting there again
    // follows the end of the one that sounded.
    if (! ending.isEmpty())
        buffer.addEventsAhead (ending);
}

void RetiredNotes::writeNoteOffs (int followerId, MidiEventBuffer& buffer, int startSample)
{
    write ([followerId] (const Note& note) { return note.followerId == followerId; }, buffer, startSample);
}

void RetiredNotes::writeAllNoteOffs (MidiEventBuffer& buffer, int startSample)
{
    write ([] (const Note&) { return true; }, buffer, startSample);
}
