#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
 #include <xmmintrin.h>
 #define RQ5_DENORMALS_SSE 1
#elif defined(__aarch64__)
 #define RQ5_DENORMALS_ARM64 1
#endif

// Flushes denormal results to zero and treats denormal inputs as zero for the lifetime of
// the object, then restores the caller's floating-point control word. Decaying filter and
// overlap-add tails would otherwise fall into the slow denormal range on the audio thread.
// clang-format off
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
       #if RQ5_DENORMALS_SSE
        saved = _mm_getcsr();
        _mm_setcsr (saved | flushToZeroBit | denormalsAreZeroBit);
       #elif RQ5_DENORMALS_ARM64
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        const std::uint64_t flushed = saved | (std::uint64_t { 1 } << 24);
        asm volatile ("msr fpcr, %0" : : "r"(flushed));
       #endif
    }

    ~ScopedFlushDenormals()
    {
       #if RQ5_DENORMALS_SSE
        _mm_setcsr (saved);
       #elif RQ5_DENORMALS_ARM64
        asm volatile ("msr fpcr, %0" : : "r"(saved));
       #endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
   #if RQ5_DENORMALS_SSE
    static constexpr unsigned int flushToZeroBit = 0x8000;
    static constexpr unsigned int denormalsAreZeroBit = 0x0040;
    unsigned int saved = 0;
   #elif RQ5_DENORMALS_ARM64
    std::uint64_t saved = 0;
   #endif
};
// clang-format on
