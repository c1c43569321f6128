#include "engine/resonance/ResonanceStage.h"

#include <thread>

void ResonanceStage::setSettings (const ResonanceSettings& s) noexcept
{
    auto& r = settings;
    constexpr auto relaxed = std::memory_order_relaxed;
    r.on.store (s.on, relaxed);
    r.depthDb.store (s.depthDb, relaxed);
    r.focusPercent.store (s.focusPercent, relaxed);
    r.sharpnessPercent.store (s.sharpnessPercent, relaxed);
    r.thresholdDb.store (s.thresholdDb, relaxed);
    r.attackMs.store (s.attackMs, relaxed);
    r.releaseMs.store (s.releaseMs, relaxed);
    r.lowHz.store (s.lowHz, relaxed);
    r.highHz.store (s.highHz, relaxed);
    for (int i = 0; i < 5; ++i)
        r.bandPercent[i].store (s.bandPercent[i], relaxed);
    r.stereoMode.store (s.stereoMode, relaxed);
}

ResonanceSettings ResonanceStage::getSettings() const noexcept
{
    const auto& r = settings;
    constexpr auto relaxed = std::memory_order_relaxed;
    ResonanceSettings s;
    s.on = r.on.load (relaxed);
    s.depthDb = r.depthDb.load (relaxed);
    s.focusPercent = r.focusPercent.load (relaxed);
    s.sharpnessPercent = r.sharpnessPercent.load (relaxed);
    s.thresholdDb = r.thresholdDb.load (relaxed);
    s.attackMs = r.attackMs.load (relaxed);
    s.releaseMs = r.releaseMs.load (relaxed);
    s.lowHz = r.lowHz.load (relaxed);
    s.highHz = r.highHz.load (relaxed);
    for (int i = 0; i < 5; ++i)
        s.bandPercent[i] = r.bandPercent[i].load (relaxed);
    s.stereoMode = r.stereoMode.load (relaxed);
    return s;
}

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
