#pragma once

#include "engine/MidiEventBuffer.h"
#include "engine/MidiModule.h"

#include <array>

// The notes a module was sounding when it left the chain (deleted, replaced, or
// the whole chain rebuilt), kept until the chain's next block ends them where the
// module stood. A fixed store: the audio thread keeps and writes them.
class RetiredNotes
{
public:
    static constexpr int maxNotes = 256;

    // Keeps the notes the module sounds, its owed note-offs and its child
    // sequences' notes, for chain position chainIndex; notes beyond the store's
    // room are dropped.
    void keep (MidiModule& module, int chainIndex);

    bool isEmpty() const noexcept { return count == 0; }

    // Writes the note-offs of the notes kept for chainIndex into buffer at
    // startSample, and forgets them; at or beyond the chain's end (chainSize) also
    // those of every position beyond it.
    void writeNoteOffs (int chainIndex, int chainSize, MidiEventBuffer& buffer, int startSample);

private:
    struct Note
    {
        int chainIndex = 0;
        int channel = 1;
        int note = 0;
    };

    void add (int chainIndex, const ActiveNote& note) noexcept;

    std::array<Note, maxNotes> notes {};
    int count = 0;
};
