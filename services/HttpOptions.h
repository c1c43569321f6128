#pragma once

#include <cstdint>
#include <functional>

namespace orvo::net
{
// Limits of one request. The cancel predicate is called from the requesting thread and from
// the request's watchdog thread, so it must be thread-safe; without one, the request is
// cancelled once no processor instance is alive any more.
struct HttpOptions
{
    std::int32_t totalTimeoutMs = 20000;
    std::int32_t connectTimeoutMs = 8000;
    std::int64_t maxResponseBytes = 65536;
    std::function<bool()> shouldCancel;
};
} // namespace orvo::net
