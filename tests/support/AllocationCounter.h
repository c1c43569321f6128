#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is active, through the
// global operator new and malloc replaced in the test binary. Used to prove that the audio
// path allocates nothing.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    // False in the sanitizer builds, whose runtimes own the allocator (and check the audio
    // path their own way).
    static bool available();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
