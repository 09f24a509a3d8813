/*
 * Sets up the ring so that slot i is free for position i, and empties it through pop, so clear
 * follows the draining thread's rule.
 */
#include "link/LinkSendQueue.h"

LinkSendQueue::LinkSendQueue (size_t numSlots, size_t reservedBytesPerSlot)
{
    // Grows to a power of two so that masking replaces a modulo: 5 slots become 8, mask 7.
    size_t capacity = 2;

    while (capacity < numSlots)
        capacity <<= 1;

    mask = capacity - 1;
    slots = std::make_unique<Slot[]> (capacity);

    for (size_t i = 0; i < capacity; ++i)
    {
        slots[i].sequence.store (i, std::memory_order_relaxed);
        slots[i].bytes.reserve (reservedBytesPerSlot);
    }
}

void LinkSendQueue::clear()
{
    while (pop ([] (const char*, size_t) {}))
    {
    }
}
