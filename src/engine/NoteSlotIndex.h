#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Which slots of a table of at most 32 note slots are taken, and which hold each
// note number, so that the table finds a note's slots, and a free slot, without
// looking through the others. A set of slots is a bit mask, bit i for slot i;
// lowestSlot() and withoutLowest() visit a set in slot order.
//
// Note numbers outside 0..127 share the sets of the numbers they equal modulo
// 128: the table compares the number itself.
template <int NumSlots>
class NoteSlotIndex
{
    static_assert (NumSlots > 0 && NumSlots <= 32);

public:
    using SlotSet = std::uint32_t;

    void add (int slot, int noteNumber) noexcept
    {
        const auto bit = bitOf (slot);
        taken |= bit;
        byNote[setOf (noteNumber)] |= bit;
    }

    // noteNumber as it was added.
    void remove (int slot, int noteNumber) noexcept
    {
        const auto bit = bitOf (slot);
        taken &= ~bit;
        byNote[setOf (noteNumber)] &= ~bit;
    }

    void clear() noexcept
    {
        byNote.fill (0);
        taken = 0;
    }

    SlotSet slotsOf (int noteNumber) const noexcept { return byNote[setOf (noteNumber)]; }
    SlotSet takenSlots() const noexcept { return taken; }
    bool isFull() const noexcept { return taken == allSlots; }

    // The first slot, in slot order, of those holding the note number for which
    // matches (slot) is true; -1 for none.
    template <typename Matches>
    int firstSlotOf (int noteNumber, Matches&& matches) const
    {
        for (auto slots = slotsOf (noteNumber); slots != 0; slots = withoutLowest (slots))
            if (matches (lowestSlot (slots)))
                return lowestSlot (slots);

        return -1;
    }

    // The first free slot; -1 when every slot is taken.
    int firstFreeSlot() const noexcept { return isFull() ? -1 : lowestSlot (~taken & allSlots); }

    static int lowestSlot (SlotSet slots) noexcept { return __builtin_ctz (slots); }
    static SlotSet withoutLowest (SlotSet slots) noexcept { return slots & (slots - 1); }

private:
    static constexpr SlotSet allSlots = NumSlots == 32 ? ~SlotSet (0) : (SlotSet (1) << NumSlots) - 1;

    static SlotSet bitOf (int slot) noexcept { return SlotSet (1) << slot; }
    static size_t setOf (int noteNumber) noexcept { return (size_t) (noteNumber & 127); }

    std::array<SlotSet, 128> byNote {};
    SlotSet taken = 0;
};
