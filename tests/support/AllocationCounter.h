#pragma once

// Counts the heap allocations made by the constructing thread while it lives, so a
// test can show that a piece of audio-thread work allocates nothing.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int getCount() const noexcept { return count; }

    // Called by the test binary's operator new.
    static void noteAllocation() noexcept;

private:
    int count = 0;
    AllocationCounter* previous = nullptr;
};
