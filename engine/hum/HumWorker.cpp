#include "engine/hum/HumWorker.h"

HumWorker::HumWorker (HumJobSlots& jobSlots) : juce::Thread ("RQ5 hum analysis"), slots (jobSlots) {}

HumWorker::~HumWorker()
{
    stop();
}

void HumWorker::start()
{
    startThread();
}

void HumWorker::post (HumJobSlots& slots, int slot) noexcept
{
    slots.pendingMask.fetch_or (1 << slot, std::memory_order_acq_rel);
    slots.wake.signal();
}

void HumWorker::stop()
{
    signalThreadShouldExit();
    slots.wake.signal();
    stopThread (stopTimeoutMilliseconds);
}

void HumWorker::run()
{
    while (! threadShouldExit())
    {
        passes.fetch_add (1, std::memory_order_relaxed);
        const auto mask = slots.pendingMask.exchange (0, std::memory_order_acq_rel);
        for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
        {
            if ((mask & (1 << slot)) == 0)
                continue;
            // Our own reference: the engine may replace the slot while the job runs. A bit may
            // outlive its job (the engine replaced the slot's job before it was taken): only a
            // job still marked posted is run.
            if (const auto job = slots.get (slot);
                job != nullptr && job->state.load (std::memory_order_acquire) == HumJob::posted)
                runHumJob (*job);
        }
        if (mask == 0)
            slots.wake.wait();
    }
}
