#pragma once

#include "engine/WakeSignal.h"
#include "engine/hum/HumJob.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

// The two job slots of a main engine. The engine fills a slot's job and posts it by setting
// the slot's bit in pendingMask and signalling wake; the worker takes the mask and runs the
// posted jobs. A slot's pointer is read and replaced atomically, so the engine may replace a
// job the worker still holds (the worker keeps its own reference until the job ends).
struct HumJobSlots
{
    static constexpr int numSlots = 2;

    std::shared_ptr<HumJob> get (int slot) const { return std::atomic_load (&jobs[(size_t) slot]); }
    void replace (int slot, std::shared_ptr<HumJob> job) { std::atomic_store (&jobs[(size_t) slot], std::move (job)); }

    std::atomic<std::int32_t> pendingMask { 0 };
    WakeSignal wake;

private:
    std::array<std::shared_ptr<HumJob>, numSlots> jobs;
};

// The background thread of a main engine. It sleeps until a job is posted or it is told to
// stop, so an instance whose host has stopped calling it costs no CPU; posting from the audio
// thread sets a bit and signals the slots' wake signal, which never locks or blocks.
class HumWorker : private juce::Thread
{
public:
    static constexpr int stopTimeoutMilliseconds = 20000;

    explicit HumWorker (HumJobSlots& slots);

    // Stops the thread (see stop()).
    ~HumWorker() override;

    void start();

    // Audio thread: marks the slot's job posted and wakes the worker; never blocks.
    static void post (HumJobSlots& slots, int slot) noexcept;

    // Asks the thread to leave, wakes it and waits for it up to stopTimeoutMilliseconds (the
    // engine cancels the running job first, so it ends at its next cancel point).
    void stop();

    bool isRunning() const noexcept { return isThreadRunning(); }

    // How many times the thread has looked for posted jobs: once at start, then once per wake.
    int getPasses() const noexcept { return passes.load (std::memory_order_relaxed); }

private:
    void run() override;

    HumJobSlots& slots;
    std::atomic<int> passes { 0 };
};
