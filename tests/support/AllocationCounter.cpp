#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local AllocationCounter* activeCounter = nullptr;
thread_local int* activeCount = nullptr;
} // namespace

AllocationCounter::AllocationCounter() : previous (activeCounter)
{
    activeCounter = this;
    activeCount = &count;
}

AllocationCounter::~AllocationCounter()
{
    activeCounter = previous;
    activeCount = previous != nullptr ? &previous->count : nullptr;
}

void AllocationCounter::noteAllocation() noexcept
{
    if (activeCount != nullptr)
        ++*activeCount;
}

// The test binary's allocation functions: the usual malloc-based ones, counted.
void* operator new (std::size_t size)
{
    AllocationCounter::noteAllocation();

    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
