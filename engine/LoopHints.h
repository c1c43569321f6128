#pragma once

// Compiler hints for the per-bin loops that are meant to run several bins per instruction.

// Placed right before a loop whose iterations read and write distinct elements: the compiler may
// then vectorise it without checking at run time whether the arrays overlap (with more than a
// few arrays it gives up on the loop instead).
#if defined(__clang__)
 #define RQ5_INDEPENDENT_ITERATIONS _Pragma ("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
 #define RQ5_INDEPENDENT_ITERATIONS _Pragma ("GCC ivdep")
#elif defined(_MSC_VER)
 #define RQ5_INDEPENDENT_ITERATIONS __pragma (loop (ivdep))
#else
 #define RQ5_INDEPENDENT_ITERATIONS
#endif

// On a function: also build it for AVX2 with FMA (8 floats per instruction), chosen once when the
// module loads if the processor has them; the baseline build (SSE2, 4 floats) serves the rest.
// Needs the loader's indirect functions (GCC on x86-64 Linux); elsewhere only the baseline exists.
// Not under ThreadSanitizer: the loader runs the resolvers before its runtime is up.
// RQ5_WITH_AVX2_AND_AVX512_CLONES adds a build for AVX-512 processors (x86-64-v4: 16 floats per
// instruction and 32 vector registers), for loops over groups of 16 lines.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(__SANITIZE_THREAD__)
 #define RQ5_WITH_AVX2_CLONE __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
 #define RQ5_WITH_AVX2_AND_AVX512_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define RQ5_WITH_AVX2_CLONE
 #define RQ5_WITH_AVX2_AND_AVX512_CLONES
#endif

// On a lambda that holds a loop of a function built with RQ5_WITH_AVX2_CLONE: inlined into each
// clone, so the loop is built for that clone's instruction set too.
#if defined(__GNUC__)
 #define RQ5_INLINE_LAMBDA __attribute__ ((always_inline))
#else
 #define RQ5_INLINE_LAMBDA
#endif
