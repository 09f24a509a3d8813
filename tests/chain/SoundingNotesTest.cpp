#include "chain/SoundingNotes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// A key struck twice sounds until each of its note-ons has had a note-off; a
// note-off of a key that does not sound is refused; ending everything gives each
// note-on still sounding one note-off, also across channels and when the one who
// takes them has room for only some.
TEST (SoundingNotesTest, CountsEachNoteOnOfAKeyAndEndsEveryOneOnce)
{
    SoundingNotes notes;
    EXPECT_TRUE (notes.isEmpty());
    EXPECT_FALSE (notes.noteOff (SoundingNotes::keyOf (1, 60)));

    notes.noteOn (SoundingNotes::keyOf (1, 60));
    notes.noteOn (SoundingNotes::keyOf (1, 60));
    notes.noteOn (SoundingNotes::keyOf (2, 60));
    notes.noteOn (SoundingNotes::keyOf (16, 127));
    notes.noteOn (SoundingNotes::keyOf (1, 64));
    EXPECT_EQ (notes.countOf (1, 60), 2);

    EXPECT_TRUE (notes.noteOff (SoundingNotes::keyOf (1, 64)));
    EXPECT_FALSE (notes.noteOff (SoundingNotes::keyOf (1, 64)));
    EXPECT_TRUE (notes.noteOff (SoundingNotes::keyOf (1, 60)));
    EXPECT_EQ (notes.countOf (1, 60), 1);

    // Room for two note-offs at first: the rest stays sounding for the next end.
    std::map<std::pair<int, int>, int> ended;
    auto room = 2;
    notes.endAll ([&] (int channel, int note) { return room-- > 0 && ++ended[{ channel, note }] > 0; });
    EXPECT_EQ (ended.size(), 2u);
    EXPECT_FALSE (notes.isEmpty());

    notes.endAll ([&] (int channel, int note) { return ++ended[{ channel, note }] > 0; });
    EXPECT_TRUE (notes.isEmpty());
    EXPECT_EQ (ended, (std::map<std::pair<int, int>, int> { { { 1, 60 }, 1 }, { { 2, 60 }, 1 }, { { 16, 127 }, 1 } }));

    // Emptied, the table counts afresh.
    notes.noteOn (SoundingNotes::keyOf (3, 10));
    EXPECT_TRUE (notes.noteOff (SoundingNotes::keyOf (3, 10)));
    EXPECT_TRUE (notes.isEmpty());
}
