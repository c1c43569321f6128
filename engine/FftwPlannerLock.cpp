/*
 * Hands out one process-wide mutex, constructed thread-safely on the first call.
 */
#include "engine/FftwPlannerLock.h"

std::mutex& fftwPlannerMutex() noexcept
{
    static std::mutex mutex;
    return mutex;
}
