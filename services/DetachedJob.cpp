/*
 * Hands a heap copy of the job to a pinned thread: launchDetached owns it until the start
 * succeeds, runJob from then on.
 */
#include "services/DetachedJob.h"

#include "services/ModulePin.h"

#include <atomic>
#include <memory>

namespace orvo::net
{
namespace
{
std::atomic<std::int32_t> runningJobs { 0 };

void runJob (void* parameter)
{
    {
        std::unique_ptr<std::function<void()>> job (static_cast<std::function<void()>*> (parameter));
        try
        {
            (*job)();
        }
        catch (...)
        {}
    }
    // Follows the inner block, so the job's captures are destroyed before it stops counting as
    // running.
    --runningJobs;
}
} // namespace

bool launchDetached (std::function<void()> job)
{
    if (job == nullptr)
        return false;

    ModulePin pin;
    if (! pin.acquire())
        return false;

    // Counted before the start, because a short job may finish and count down before startThread
    // returns.
    ++runningJobs;
    auto block = std::make_unique<std::function<void()>> (std::move (job));
    if (! pin.startThread (runJob, block.get()))
    {
        --runningJobs;
        pin.release();
        return false;
    }
    block.release();
    return true;
}

std::int32_t runningDetachedJobs()
{
    return runningJobs.load();
}
} // namespace orvo::net
