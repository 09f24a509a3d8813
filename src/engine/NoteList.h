#pragma once

#include <array>
#include <cstdint>
#include <iterator>

// At most Capacity notes in the order they were added, in storage fixed at
// construction. An entry leaves in constant time without moving the others, and
// the entries of each note number are chained in list order, so the first entry
// of a note that a caller looks for is found without looking through the rest.
//
// NoteNumberOf (entry) gives the number an entry is chained by; it must not change
// while the entry is in the list. Any int works: numbers outside 0..127 share the
// chains of the numbers they equal modulo 128, and a search compares the number
// itself.
template <typename Note, int Capacity, typename NoteNumberOf>
class NoteList
{
    static_assert (Capacity > 0 && Capacity < 32000);

public:
    // An entry's place in the list, valid until the entry leaves it.
    class Handle
    {
    public:
        Handle() = default;

        explicit operator bool() const noexcept { return slot >= 0; }
        bool operator== (Handle other) const noexcept { return slot == other.slot; }
        bool operator!= (Handle other) const noexcept { return slot != other.slot; }

    private:
        friend class NoteList;
        explicit Handle (int s) noexcept : slot (s) {}
        int slot = -1;
    };

    NoteList() noexcept
    {
        listLinks[(size_t) head] = { head, head };

        for (int chain = 0; chain < numChains; ++chain)
            noteLinks[(size_t) (Capacity + chain)] = { (std::int16_t) (Capacity + chain), (std::int16_t) (Capacity + chain) };

        for (int i = 0; i < Capacity; ++i)
            freeSlots[(size_t) i] = (std::int16_t) (Capacity - 1 - i);
    }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count == Capacity; }

    Handle first() const noexcept { return handleOf (listLinks[(size_t) head].next); }
    Handle last() const noexcept { return handleOf (listLinks[(size_t) head].prev); }
    Handle next (Handle h) const noexcept { return handleOf (listLinks[(size_t) h.slot].next); }

    Note& operator[] (Handle h) noexcept { return notes[(size_t) h.slot]; }
    const Note& operator[] (Handle h) const noexcept { return notes[(size_t) h.slot]; }

    Note& getFirst() noexcept { return notes[(size_t) listLinks[(size_t) head].next]; }
    Note& getLast() noexcept { return notes[(size_t) listLinks[(size_t) head].prev]; }

    // Appends a copy of the note; a full list takes nothing and returns no handle.
    Handle add (const Note& note) noexcept
    {
        return addFilled ([&note] (Note& entry) { entry = note; });
    }

    // Appends an entry that fill (entry) writes in its place, for a caller that
    // would otherwise build it first and copy it in. fill must set every field.
    template <typename Fill>
    Handle addFilled (Fill&& fill) noexcept
    {
        if (count == Capacity)
            return {};

        const auto slot = freeSlots[(size_t) (Capacity - 1 - count)];
        ++count;
        auto& entry = notes[(size_t) slot];
        fill (entry);
        linkBefore (listLinks, slot, head);
        linkBefore (noteLinks, slot, chainHead (NoteNumberOf() (entry)));
        return Handle (slot);
    }

    void remove (Handle h) noexcept
    {
        const auto slot = (std::int16_t) h.slot;
        unlink (listLinks, slot);
        unlink (noteLinks, slot);
        --count;
        freeSlots[(size_t) (Capacity - 1 - count)] = slot;
    }

    // Takes out every entry, in a time that grows with their number only.
    void clear() noexcept
    {
        for (auto slot = listLinks[(size_t) head].next; slot != head; slot = listLinks[(size_t) slot].next)
        {
            const auto chain = chainHead (NoteNumberOf() (notes[(size_t) slot]));
            noteLinks[(size_t) chain] = { chain, chain };
            --count;
            freeSlots[(size_t) (Capacity - 1 - count)] = slot;
        }

        listLinks[(size_t) head] = { head, head };
    }

    // The first entry in list order whose number is noteNumber and for which
    // matches (entry) is true; no handle when there is none.
    template <typename Matches>
    Handle findFirst (int noteNumber, Matches&& matches) const noexcept
    {
        const auto chain = chainHead (noteNumber);

        for (auto slot = noteLinks[(size_t) chain].next; slot != chain; slot = noteLinks[(size_t) slot].next)
            if (NoteNumberOf() (notes[(size_t) slot]) == noteNumber && matches (notes[(size_t) slot]))
                return Handle (slot);

        return {};
    }

    // Calls visit (entry) for every entry whose number is noteNumber, in list order.
    template <typename Visit>
    void forEachOfNote (int noteNumber, Visit&& visit)
    {
        const auto chain = chainHead (noteNumber);

        for (auto slot = noteLinks[(size_t) chain].next; slot != chain; slot = noteLinks[(size_t) slot].next)
            if (NoteNumberOf() (notes[(size_t) slot]) == noteNumber)
                visit (notes[(size_t) slot]);
    }

    // The entries in list order.
    template <typename List, typename Value>
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Note;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator (List& l, int s) noexcept : list (&l), slot (s) {}

        reference operator*() const noexcept { return list->notes[(size_t) slot]; }
        pointer operator->() const noexcept { return &list->notes[(size_t) slot]; }

        Iterator& operator++() noexcept
        {
            slot = list->listLinks[(size_t) slot].next;
            return *this;
        }

        bool operator== (const Iterator& other) const noexcept { return slot == other.slot; }
        bool operator!= (const Iterator& other) const noexcept { return slot != other.slot; }

    private:
        List* list;
        int slot;
    };

    auto begin() noexcept { return Iterator<NoteList, Note> (*this, listLinks[(size_t) head].next); }
    auto end() noexcept { return Iterator<NoteList, Note> (*this, head); }
    auto begin() const noexcept { return Iterator<const NoteList, const Note> (*this, listLinks[(size_t) head].next); }
    auto end() const noexcept { return Iterator<const NoteList, const Note> (*this, head); }

private:
    static constexpr int numChains = 128;

    // Both orders are rings through a head of their own, so that linking and
    // unlinking never ask whether a neighbour exists: the list's head is the
    // index after the last slot, and the chain of number n starts at
    // Capacity + n modulo 128.
    static constexpr std::int16_t head = Capacity;

    struct Link
    {
        std::int16_t prev, next;
    };

    template <typename Links>
    static void linkBefore (Links& links, std::int16_t slot, std::int16_t before) noexcept
    {
        const auto prev = links[(size_t) before].prev;
        links[(size_t) slot] = { prev, before };
        links[(size_t) prev].next = slot;
        links[(size_t) before].prev = slot;
    }

    template <typename Links>
    static void unlink (Links& links, std::int16_t slot) noexcept
    {
        const auto link = links[(size_t) slot];
        links[(size_t) link.prev].next = link.next;
        links[(size_t) link.next].prev = link.prev;
    }

    static std::int16_t chainHead (int noteNumber) noexcept { return (std::int16_t) (Capacity + (noteNumber & (numChains - 1))); }
    static Handle handleOf (std::int16_t slot) noexcept { return Handle (slot == head ? -1 : slot); }

    std::array<Note, (size_t) Capacity> notes {};
    std::array<Link, (size_t) Capacity + 1> listLinks {};          // the slots in list order
    std::array<Link, (size_t) Capacity + numChains> noteLinks {};  // the slots of each chain in list order
    std::array<std::int16_t, (size_t) Capacity> freeSlots {};     // the free slots from index Capacity - 1 - count down to 0
    int count = 0;
};
