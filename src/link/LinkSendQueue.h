#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// A bounded queue of outgoing frames that any number of threads fill and one
// writer drains. Producers never lock or wait: a full queue refuses the frame.
// Every slot reserves its bytes at construction, so frames up to that size are
// queued without touching the heap (the audio thread sends through here).
class LinkSendQueue
{
public:
    LinkSendQueue (size_t numSlots, size_t reservedBytesPerSlot);

    // Claims a slot, lets fill write size bytes into it and publishes it. False
    // when every slot is taken.
    template <typename Fill>
    bool push (size_t size, Fill&& fill)
    {
        auto position = enqueuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[position & mask];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.bytes.resize (size);
                    fill (slot.bytes.data());
                    slot.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // Hands the oldest published frame to use (data, size) and frees its slot.
    // False when nothing is ready. Only the one draining thread may call it.
    template <typename Use>
    bool pop (Use&& use)
    {
        const auto position = dequeuePosition.load (std::memory_order_relaxed);
        auto& slot = slots[position & mask];

        if ((std::ptrdiff_t) slot.sequence.load (std::memory_order_acquire) - (std::ptrdiff_t) (position + 1) < 0)
            return false;

        use (static_cast<const char*> (slot.bytes.data()), slot.bytes.size());
        dequeuePosition.store (position + 1, std::memory_order_relaxed);
        slot.sequence.store (position + mask + 1, std::memory_order_release);
        return true;
    }

    // Drops every published frame; draining side only.
    void clear();

    size_t getCapacity() const noexcept { return mask + 1; }

private:
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        std::vector<char> bytes;
    };

    std::unique_ptr<Slot[]> slots;
    size_t mask = 0;
    alignas (64) std::atomic<size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<size_t> dequeuePosition { 0 };

    JUCE_DECLARE_NON_COPYABLE (LinkSendQueue)
};
