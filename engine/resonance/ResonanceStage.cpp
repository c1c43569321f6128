#include "engine/resonance/ResonanceStage.h"

#include <thread>

void ResonanceStage::setMarks (const ResonanceMarks& marks) noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        int expected = 0;
        if (marksSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            break;
        if (attempt >= 20)
            std::this_thread::yield();
    }

    incomingMarks = marks;
    newMarks.store (true, std::memory_order_relaxed);
    marksSpin.store (0, std::memory_order_release);
}

bool ResonanceStage::pickUpMarks() noexcept RQ5_NONBLOCKING
{
    if (! newMarks.load (std::memory_order_relaxed))
        return false;

    int expected = 0;
    if (! marksSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return false;

    workingMarks = incomingMarks;
    newMarks.store (false, std::memory_order_relaxed);
    marksSpin.store (0, std::memory_order_release);
    return true;
}
