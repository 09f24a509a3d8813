#pragma once

#include <atomic>

// The play switch's changes that the next audio block serves, in the order they
// came. A run of changes between two blocks comes down to at most two actions:
// each change only acts where the transport does not agree with it already, so
// that the run alternates, and a start, stop, start does what a stop, start does
// (and a stop, start, stop what a start, stop does). One word changed without a
// lock: the host's threads, the editor and the audio thread all reach it.
class PlaySwitchRequests
{
public:
    enum Pending
    {
        none,
        start,
        stop,
        startThenStop,
        stopThenStart
    };

    // Adds a change of the switch: on asks for a start, off for a stop.
    void add (bool on) noexcept
    {
        auto pending = requests.load();

        while (! requests.compare_exchange_weak (pending, after (pending, on)))
        {
        }
    }

    // What is pending, now left to the caller to serve.
    Pending take() noexcept { return requests.load (std::memory_order_relaxed) == none ? none : requests.exchange (none); }

    Pending peek() const noexcept { return requests.load(); }
    void clear() noexcept { requests = none; }

    // What is pending once a change is added to pending.
    static constexpr Pending after (Pending pending, bool on) noexcept
    {
        switch (pending)
        {
            case none:          return on ? start : stop;
            case start:         return on ? start : startThenStop;
            case stop:          return on ? stopThenStart : stop;
            case startThenStop: return on ? stopThenStart : startThenStop;
            case stopThenStart: return on ? stopThenStart : startThenStop;
        }

        return pending;
    }

private:
    std::atomic<Pending> requests { none };
};
