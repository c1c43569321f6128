#pragma once

#include "engine/hum/HumJob.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

// The two job slots of a main engine. The engine fills a slot's job and posts it by setting
// the slot's bit in pendingMask; the worker takes the mask and runs the posted jobs. A slot's
// pointer is read and replaced atomically, so the engine may replace a job the worker still
// holds (the worker keeps its own reference until the job ends).
struct HumJobSlots
{
    static constexpr int numSlots = 2;

    std::shared_ptr<HumJob> get (int slot) const { return std::atomic_load (&jobs[(size_t) slot]); }
    void replace (int slot, std::shared_ptr<HumJob> job) { std::atomic_store (&jobs[(size_t) slot], std::move (job)); }

    std::atomic<std::int32_t> pendingMask { 0 };

private:
    std::array<std::shared_ptr<HumJob>, numSlots> jobs;
};

// The background thread of a main engine. Posting from the audio thread only sets a bit: the
// worker looks for posted jobs every pollMilliseconds (waking a sleeping thread would take a
// lock on the audio thread), and at once when it is told to stop.
class HumWorker : private juce::Thread
{
public:
    static constexpr int pollMilliseconds = 10;
    static constexpr int stopTimeoutMilliseconds = 20000;

    explicit HumWorker (HumJobSlots& slots);

    // Stops the thread (see stop()).
    ~HumWorker() override;

    void start();

    // Audio thread: marks the slot's job posted for the worker; never blocks.
    static void post (HumJobSlots& slots, int slot) noexcept;

    // Asks the thread to leave, wakes it and waits for it up to stopTimeoutMilliseconds (the
    // engine cancels the running job first, so it ends at its next cancel point).
    void stop();

    bool isRunning() const noexcept { return isThreadRunning(); }

private:
    void run() override;

    HumJobSlots& slots;
    juce::WaitableEvent wake;
};
