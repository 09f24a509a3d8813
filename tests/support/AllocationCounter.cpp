/*
 * Counts what the current thread allocates between an AllocationCounter's construction and
 * destruction. In a normal build the replaced malloc family and operator new report to counted()
 * while armed, then get their memory from glibc; with AddressSanitizer a hook reports instead. The
 * counters are thread-local statics rather than members, so a counter must be created, read and
 * destroyed on the thread it measures, and a second one on that thread starts the counts again.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__)
 #define LUMIVANE_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define LUMIVANE_ADDRESS_SANITIZER 1
 #endif
#endif

#if LUMIVANE_ADDRESS_SANITIZER
// AddressSanitizer owns the allocation functions: every allocation, operator new
// and the malloc family alike, reaches its allocation hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
#else
// glibc's own entry points, for the malloc family replaced below: containers such
// as juce::Array allocate through realloc rather than operator new.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
#endif

namespace
{
// Per thread, so allocations made meanwhile by other threads leave a measurement alone. The
// constant initialisers let malloc read these without running any initialisation code first.
thread_local bool armed = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t largestSize = 0;

// With LUMIVANE_ALLOCATION_TRACE set, the first counted allocation of each
// counter prints its call stack, to find where it comes from.
void counted (std::size_t size)
{
    ++allocations;
    largestSize = size > largestSize ? size : largestSize;

    if (allocations == 1 && std::getenv ("LUMIVANE_ALLOCATION_TRACE") != nullptr)
    {
        // backtrace can allocate by itself. Disarmed, those allocations neither add to the count
        // nor lead back into this function.
        armed = false;
        void* frames[32];
        const auto depth = backtrace (frames, 32);
        backtrace_symbols_fd (frames, depth, STDERR_FILENO);
        armed = true;
    }
}

#if LUMIVANE_ADDRESS_SANITIZER
void allocated (const volatile void*, std::size_t size)
{
    if (armed)
        counted (size);
}

// Frees are not counted; the install call takes a hook for both directions.
void freed (const volatile void*) {}
#else
// Calls glibc directly rather than malloc, which is replaced below and would count the same
// request twice.
void* allocate (std::size_t size)
{
    if (armed)
        counted (size);

    // operator new must return a non-null pointer even for zero bytes, so one byte is asked for
    // instead.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        counted (size);

    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a whole multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    // Zero stays zero, and the call below then asks for one full alignment unit.
    const auto rounded = (size + align - 1) / align * align;

    if (auto* p = __libc_memalign (align, rounded == 0 ? align : rounded))
        return p;

    throw std::bad_alloc();
}
#endif
} // namespace

AllocationCounter::AllocationCounter()
{
#if LUMIVANE_ADDRESS_SANITIZER
    // A static local, so the hooks are installed once per process, by the first counter. They stay
    // installed afterwards, and armed decides whether they count.
    [[maybe_unused]] static const auto hooksInstalled = __sanitizer_install_malloc_and_free_hooks (allocated, freed);
#endif

    // Reset before arming, so each counter starts from zero.
    allocations = 0;
    largestSize = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter() { armed = false; }

std::size_t AllocationCounter::count() const { return allocations; }

std::size_t AllocationCounter::largest() const { return largestSize; }

#if ! LUMIVANE_ADDRESS_SANITIZER

extern "C" void* malloc (std::size_t size)
{
    if (armed)
        counted (size);

    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (armed)
        counted (count * size);

    return __libc_calloc (count, size);
}

// Each call counts as one allocation of the full new size, even where glibc grows the block in
// place.
extern "C" void* realloc (void* pointer, std::size_t size)
{
    if (armed)
        counted (size);

    return __libc_realloc (pointer, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (armed)
        counted (size);

    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (armed)
        counted (size);

    *result = __libc_memalign (alignment, size);
    // posix_memalign reports failure through its return value, not through errno.
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms share allocate() and turn its bad_alloc into the null pointer their
    // callers check for.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// Plain and aligned blocks both come from glibc's allocator, so free releases either kind and the
// size and alignment arguments are not needed.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif
