/*
 * Drives NoteSlotIndex with random additions and removals and compares its answers with a plain
 * scan of noteOfSlot, which holds the note of each slot. A slot is added when free and removed
 * when taken, so the index never gets the same slot twice.
 */
#include "engine/NoteSlotIndex.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

// Against a look through every slot: the slots of a note and the first free slot.
TEST (NoteSlotIndex, FindsTheSlotsOfANoteAndTheFirstFreeSlot)
{
    constexpr int numSlots = 25;
    NoteSlotIndex<numSlots> index;
    // -1000 marks a free slot; the notes used lie between -68 and 190, so none can equal it.
    std::vector<int> noteOfSlot (numSlots, -1000);
    juce::Random random (815);

    for (int step = 0; step < 20000; ++step)
    {
        const auto note = 60 + 128 * (random.nextInt (3) - 1) + random.nextInt (3);
        const auto slot = random.nextInt (numSlots);

        if (noteOfSlot[(size_t) slot] == -1000)
        {
            index.add (slot, note);
            noteOfSlot[(size_t) slot] = note;
        }
        else
        {
            // Removal passes the note the slot was added with, not the one drawn in this step.
            index.remove (slot, noteOfSlot[(size_t) slot]);
            noteOfSlot[(size_t) slot] = -1000;
        }

        auto expectedFree = -1;
        NoteSlotIndex<numSlots>::SlotSet expectedOfNote = 0;

        // Runs downwards so that the last free slot written is the lowest; with none free it stays
        // -1.
        for (int s = numSlots - 1; s >= 0; --s)
        {
            // Notes match by their low seven bits: -68, 60 and 188 all give 60, so slotsOf returns
            // the slots of all three together.
            if (noteOfSlot[(size_t) s] == -1000)
                expectedFree = s;
            else if ((noteOfSlot[(size_t) s] & 127) == (note & 127))
                expectedOfNote |= 1u << s;
        }

        ASSERT_EQ (index.firstFreeSlot(), expectedFree);
        ASSERT_EQ (index.isFull(), expectedFree < 0);
        ASSERT_EQ (index.slotsOf (note), expectedOfNote);
    }

    index.clear();
    EXPECT_EQ (index.firstFreeSlot(), 0);
    EXPECT_EQ (index.slotsOf (60), 0u);
}
