#pragma once

#include <cstdint>
#include <functional>

namespace orvo::net
{
// Runs `job` on a new operating-system thread that nobody joins. While the job runs, the
// module holding this code stays loaded even if the host unloads it meanwhile; the thread
// lets go of the module as the very last thing it does. Exceptions from the job end it
// silently. Returns false (and runs nothing) when the thread could not be started.
bool launchDetached (std::function<void()> job);

// Jobs started by launchDetached that have not finished yet.
std::int32_t runningDetachedJobs();
} // namespace orvo::net
