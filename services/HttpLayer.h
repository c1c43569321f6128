#pragma once

#include "services/ApiRequest.h"
#include "services/HttpOptions.h"
#include "services/HttpRequest.h"
#include "services/Result.h"

#include <atomic>

namespace orvo::net
{
// Sends one request and reads its response within the options' deadline and size limit.
// A host under .invalid (a build without a real service host) is a connection failure at
// once, without a name lookup or a socket. The request carries "User-Agent: RQ-5/<version>
// (<OS>)", a JSON Content-Type only with a body, and the bearer token when there is one.
// Blocking: call it from a worker thread, never from the message thread. Redirects are
// returned as they are, never followed. A response that breaks off, exceeds the size limit
// or misses the deadline is never returned in part.
Result perform (const HttpRequest& request, const HttpOptions& options);

// The service's default transport: the request's path on the service base URL, 20 s in
// total, 8 s to connect.
Result sendApiRequest (const update::api::Request& request);

// The same with another base URL and deadlines (tests shorten them).
Result sendApiRequest (const update::api::Request& request, const juce::String& baseUrl, std::int32_t totalTimeoutMs,
                       std::int32_t connectTimeoutMs);

// How many requests have gone as far as opening a stream (tests: a request that must never
// reach the network leaves it unchanged).
extern std::atomic<int> streamsOpened;

// Header values go out on a line of their own: anything that could end that line (or is
// otherwise a control character) would let the value inject headers.
bool isSafeHeaderValue (const juce::String& value);
} // namespace orvo::net
