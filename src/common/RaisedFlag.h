#pragma once

#include <atomic>

// Takes a flag another thread raised: true once for each raise. The flag is read
// before it is exchanged, because the exchange fences and a raise is rare in a block.
inline bool takeRaisedFlag (std::atomic<bool>& flag) noexcept
{
    return flag.load (std::memory_order_relaxed) && flag.exchange (false);
}
