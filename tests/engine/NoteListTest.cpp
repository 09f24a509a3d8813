/*
 * Runs NoteList through random and fixed sequences of additions and removals and compares it with
 * what a std::vector would hold. Both sides are reduced to serial numbers by the two serialsOf
 * overloads, so entries with equal note and channel can still be told apart and a wrong order
 * shows. The random test uses a fixed seed, so a failing step fails again at the same number. The
 * second test fills a list, clears it and uses it again.
 */
#include "engine/NoteList.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct Entry
{
    int note = 0;
    int channel = 0;
    int serial = 0;
};

// Tells NoteList which number to chain an entry under; the list itself knows nothing of Entry's
// fields.
struct NoteOf
{
    int operator() (const Entry& entry) const noexcept { return entry.note; }
};

constexpr int capacity = 16;
using List = NoteList<Entry, capacity, NoteOf>;

std::vector<int> serialsOf (const List& list)
{
    std::vector<int> serials;

    for (const auto& entry : list)
        serials.push_back (entry.serial);

    return serials;
}

std::vector<int> serialsOf (const std::vector<Entry>& model)
{
    std::vector<int> serials;

    for (const auto& entry : model)
        serials.push_back (entry.serial);

    return serials;
}
} // namespace

// Against a plain vector that shifts on removal: the same entries in the same
// order after every step, the same first match for a note and channel, and the
// same answer when full. Numbers outside 0..127 share chains with numbers inside.
TEST (NoteList, KeepsAddingOrderThroughRemovalsAndFindsTheFirstMatch)
{
    // The chain follows from the low seven bits: 188 - 128 = 60 and -68 + 128 = 60. Lookups must
    // still keep the three numbers apart.
    const int notes[] { 60, 61, 62, 188, -68, 0, 127 }; // 188 and -68 share 60's chain
    juce::Random random (4711);
    List list;
    std::vector<Entry> model;
    auto serial = 0;

    for (int step = 0; step < 20000; ++step)
    {
        const auto note = notes[random.nextInt ((int) std::size (notes))];
        const auto channel = 1 + random.nextInt (2);
        const auto action = random.nextInt (10);

        // Half the steps add and at most half remove, so the list keeps running into its capacity
        // of 16 as well as being drained.
        if (action < 5)
        {
            const Entry entry { note, channel, ++serial };
            const auto handle = list.add (entry);
            // Compared before the model grows: with 15 entries the add must succeed, with 16 it
            // must be refused. A refused entry still uses up a serial, so serials rise with gaps.
            EXPECT_EQ ((bool) handle, model.size() < (size_t) capacity);

            if (handle)
            {
                EXPECT_EQ (list[handle].serial, serial);
                model.push_back (entry);
            }
        }
        else if (action < 9)
        {
            const auto found = list.findFirst (note, [channel] (const Entry& e) { return e.channel == channel; });
            const auto expected = std::find_if (model.begin(), model.end(), [&] (const Entry& e) { return e.note == note && e.channel == channel; });
            // Stops the test on a mismatch, because expected is dereferenced and erased below and
            // must not be end().
            ASSERT_EQ ((bool) found, expected != model.end());

            if (found)
            {
                EXPECT_EQ (list[found].serial, expected->serial);
                list.remove (found);
                model.erase (expected);
            }
        }
        else if (! model.empty())
        {
            EXPECT_EQ (list.getFirst().serial, model.front().serial);
            EXPECT_EQ (list.getLast().serial, model.back().serial);
            list.remove (list.first());
            model.erase (model.begin());
        }

        ASSERT_EQ (serialsOf (list), serialsOf (model)) << "step " << step;
        ASSERT_EQ (list.size(), (int) model.size());
        ASSERT_EQ (list.isFull(), model.size() == (size_t) capacity);

        // Read after the step's change, so a removed entry that stayed linked in its chain, or a
        // neighbour lost with it, shows here.
        std::vector<int> ofNote;
        list.forEachOfNote (note, [&] (const Entry& e) { ofNote.push_back (e.serial); });
        std::vector<int> expectedOfNote;

        for (const auto& e : model)
            if (e.note == note)
                expectedOfNote.push_back (e.serial);

        ASSERT_EQ (ofNote, expectedOfNote);
    }
}

TEST (NoteList, ClearsAndIsUsedAgain)
{
    List list;

    for (int i = 0; i < capacity; ++i)
        list.add ({ 60, 1, i });

    // The 17th entry for 16 places gives a handle that tests false.
    EXPECT_FALSE (list.add ({ 60, 1, 99 }));
    list.clear();
    EXPECT_TRUE (list.isEmpty());
    // The predicate accepts anything, so an entry left in 60's chain by clear would be found.
    EXPECT_FALSE (list.findFirst (60, [] (const Entry&) { return true; }));

    list.add ({ 60, 1, 7 });
    list.add ({ 61, 1, 8 });
    EXPECT_EQ (serialsOf (list), (std::vector<int> { 7, 8 }));
    EXPECT_EQ (list[list.findFirst (60, [] (const Entry&) { return true; })].serial, 7);
}
