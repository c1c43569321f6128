#pragma once

#include <ctime>

namespace bench_support
{
// Seconds of CPU on one of the system's CPU clocks: CLOCK_THREAD_CPUTIME_ID for the calling
// thread, CLOCK_PROCESS_CPUTIME_ID for all of the process's threads.
inline double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}
} // namespace bench_support
