#pragma once

#include <atomic>
#include <cstdint>

namespace orvo::net
{
// Live processor instances in this module. Network work that outlives every instance
// (the host may unload the module meanwhile) checks this and gives up when it reaches 0.
extern std::atomic<std::int32_t> liveInstanceCount;
} // namespace orvo::net
