#pragma once

#include "engine/ShortMidiMessage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// The incoming note-ons a module let through and has not yet seen end, at most
// `capacity` of them, in storage fixed at construction. A note-off takes the
// oldest note-on of its note and channel, and a note-on beyond the capacity
// pushes out the oldest of all.
//
// The note-ons of each note number are chained oldest first, so that adding one
// or taking one for a note-off looks at those of its number only. The order of
// all of them is kept as an age and sorted out only when they are all visited.
class HeldInputNotes
{
public:
    static constexpr int capacity = 128;

    HeldInputNotes() noexcept
    {
        heads.fill (none);
        tails.fill (none);

        for (int i = 0; i < capacity; ++i)
            freeSlots[(size_t) i] = (std::int16_t) (capacity - 1 - i);
    }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }

    // Holds the note-on; the oldest of all when it had to make room for it, which
    // then no longer waits for its note-off.
    std::optional<ShortMidiMessage> add (const ShortMidiMessage& noteOn) noexcept
    {
        std::optional<ShortMidiMessage> pushedOut;

        if (count == capacity)
            pushedOut = removeOldest();

        const auto slot = freeSlots[(size_t) (capacity - 1 - count)];
        ++count;
        notes[(size_t) slot] = noteOn;
        ages[(size_t) slot] = nextAge++;
        next[(size_t) slot] = none;

        const auto chain = chainOf (noteOn.getNoteNumber());
        (tails[chain] != none ? next[(size_t) tails[chain]] : heads[chain]) = slot;
        tails[chain] = slot;
        return pushedOut;
    }

    // Takes the oldest note-on of the note-off's note and channel; false when none
    // is held.
    bool remove (const ShortMidiMessage& noteOff) noexcept
    {
        const auto number = noteOff.getNoteNumber();
        const auto channel = noteOff.getChannel();
        const auto chain = chainOf (number);
        auto previous = none;

        for (auto slot = heads[chain]; slot != none; previous = slot, slot = next[(size_t) slot])
        {
            const auto& held = notes[(size_t) slot];

            if (held.getNoteNumber() == number && held.getChannel() == channel)
            {
                unlink (chain, previous, slot);
                return true;
            }
        }

        return false;
    }

    void clear() noexcept
    {
        for (size_t chain = 0; chain < heads.size() && count > 0; ++chain)
        {
            for (auto slot = heads[chain]; slot != none; slot = next[(size_t) slot])
                freeSlots[(size_t) (capacity - count--)] = slot;

            heads[chain] = tails[chain] = none;
        }
    }

    // Calls visit (noteOn) for every note-on held, oldest first.
    template <typename Visit>
    void forEachOldestFirst (Visit&& visit) const
    {
        std::array<std::int16_t, capacity> slots {};
        auto found = 0;

        for (auto head : heads)
            for (auto slot = head; slot != none; slot = next[(size_t) slot])
                slots[(size_t) found++] = slot;

        std::sort (slots.begin(), slots.begin() + found, [this] (std::int16_t a, std::int16_t b) { return ages[(size_t) a] < ages[(size_t) b]; });

        for (int i = 0; i < found; ++i)
            visit (notes[(size_t) slots[(size_t) i]]);
    }

private:
    static constexpr std::int16_t none = -1;

    static size_t chainOf (int noteNumber) noexcept { return (size_t) (noteNumber & 127); }

    void unlink (size_t chain, std::int16_t previous, std::int16_t slot) noexcept
    {
        (previous != none ? next[(size_t) previous] : heads[chain]) = next[(size_t) slot];

        if (tails[chain] == slot)
            tails[chain] = previous;

        --count;
        freeSlots[(size_t) (capacity - 1 - count)] = slot;
    }

    // The oldest of all is the first of its chain.
    ShortMidiMessage removeOldest() noexcept
    {
        auto oldestChain = (size_t) 0;
        auto oldestAge = ~std::uint64_t (0);

        for (size_t chain = 0; chain < heads.size(); ++chain)
        {
            if (heads[chain] != none && ages[(size_t) heads[chain]] < oldestAge)
            {
                oldestChain = chain;
                oldestAge = ages[(size_t) heads[chain]];
            }
        }

        const auto oldest = notes[(size_t) heads[oldestChain]];
        unlink (oldestChain, none, heads[oldestChain]);
        return oldest;
    }

    std::array<ShortMidiMessage, capacity> notes {};
    std::array<std::uint64_t, capacity> ages {};
    std::array<std::int16_t, capacity> next {};
    std::array<std::int16_t, 128> heads {}, tails {};
    std::array<std::int16_t, capacity> freeSlots {}; // the free slots from index capacity - 1 - count down to 0
    std::uint64_t nextAge = 0;
    int count = 0;
};
