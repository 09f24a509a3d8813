#pragma once

#include "engine/MidiEventBuffer.h"
#include "engine/MidiModule.h"

#include <array>

// The notes a module was sounding when it left the chain (deleted, or replaced by
// a module of another type), kept until the chain's next block ends them where
// the module stood: ahead of the module that followed it, which saw their
// note-ons, so that what it made of them ends too. A fixed store: the audio thread
// keeps and writes them.
class RetiredNotes
{
public:
    static constexpr int maxNotes = 256;

    // Marks the end of the chain, where no module follows.
    static constexpr int chainEnd = -1;

    // Takes over the notes the module sounds (MidiModule::handOverSoundingNotes),
    // to end ahead of the module with id followerId; notes beyond the store's room
    // are dropped.
    void keep (MidiModule& module, int followerId);

    // Notes kept to end ahead of a module that leaves the chain in turn end ahead
    // of the one that follows it.
    void passOn (int leavingId, int followerId) noexcept;

    bool isEmpty() const noexcept { return count == 0; }

    // Writes the note-offs of the notes kept for followerId into buffer at
    // startSample, ahead of the events there, and forgets them.
    void writeNoteOffs (int followerId, MidiEventBuffer& buffer, int startSample);

    // Writes every note-off still kept (at the chain's end, or ahead of a module no
    // longer in it), as writeNoteOffs does.
    void writeAllNoteOffs (MidiEventBuffer& buffer, int startSample);

    void clear() noexcept { count = 0; }

private:
    struct Note
    {
        int followerId = chainEnd;
        int channel = 1;
        int note = 0;
    };

    template <typename Matches>
    void write (Matches&& matches, MidiEventBuffer& buffer, int startSample);

    std::array<Note, maxNotes> notes {};
    int count = 0;
    MidiEventBuffer ending { maxNotes };
};
