#pragma once

// Placed right before a loop whose iterations read and write distinct elements: the compiler may
// then run it several elements at a time without checking at run time whether the arrays overlap
// (with more than a few arrays it gives up on the loop instead).
#if defined(__clang__)
 #define RQ5_INDEPENDENT_ITERATIONS _Pragma ("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
 #define RQ5_INDEPENDENT_ITERATIONS _Pragma ("GCC ivdep")
#elif defined(_MSC_VER)
 #define RQ5_INDEPENDENT_ITERATIONS __pragma (loop (ivdep))
#else
 #define RQ5_INDEPENDENT_ITERATIONS
#endif
