/*
 * Keeps a per-thread tally that every replaced allocation entry point bumps while a counter object
 * is alive on that thread. A scope opens with the constructor, which zeroes the tally, and closes
 * with the destructor. In between, operator new and the C functions report to noteAllocation and
 * then call glibc's own allocator. Sanitizer builds replace nothing, so there the tally stays zero
 * and available() must be consulted before a zero count means anything.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The sanitizer runtimes replace the allocator themselves; there the sanitizers do this job.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define RQ5_ALLOCATOR_REPLACED_BY_SANITIZER 1
 #endif
#endif
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) && ! defined(RQ5_REALTIME_SANITIZER)                       \
    && ! defined(RQ5_ALLOCATOR_REPLACED_BY_SANITIZER)
 #define RQ5_COUNT_ALLOCATIONS 1
#else
 #define RQ5_COUNT_ALLOCATIONS 0
#endif

namespace
{
// Thread-local, so allocations made by other threads during a scope never reach this thread's
// tally.
thread_local int activeCounters = 0;
thread_local std::size_t allocations = 0;

[[maybe_unused]] void noteAllocation() noexcept
{
    if (activeCounters > 0)
        ++allocations;
}
} // namespace

AllocationCounter::AllocationCounter()
{
    ++activeCounters;
    allocations = 0;
}

AllocationCounter::~AllocationCounter()
{
    --activeCounters;
}

std::size_t AllocationCounter::count() const
{
    return allocations;
}

bool AllocationCounter::available()
{
#if RQ5_COUNT_ALLOCATIONS
    return true;
#else
    return false;
#endif
}

#if RQ5_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

// Calls __libc_malloc rather than malloc, because the wrapped malloc below would count the same
// allocation a second time. The note comes first, so a failed attempt counts too.
void* operator new (std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    // aligned_alloc gets a size rounded up to a multiple of the alignment: 20 bytes at alignment
    // 16 become (20 + 15) / 16 * 16 = 32.
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

// C allocations made directly (malloc/calloc/realloc) go through glibc's own symbols; wrap them too.
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counts one per call, even when the block shrinks or stays in place.
    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
}
#endif
