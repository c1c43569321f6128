/*
 * Defines the process-wide counter that starts at zero before any instance exists.
 */
#include "instances/LiveInstanceCount.h"

namespace orvo::net
{
std::atomic<std::int32_t> liveInstanceCount { 0 };
} // namespace orvo::net
