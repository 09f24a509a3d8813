#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while armed. The test binary
// replaces the global allocation functions to do this.
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    // The largest block asked for while armed.
    std::size_t largest() const;
};
