// A stand-in for the plug-in module: a shared object with its own copy of the network code,
// so a test can unload it while one of its requests is still in flight.

#include "services/DetachedJob.h"
#include "services/HttpLayer.h"

#define RQ5_PROBE_EXPORT extern "C" __attribute__ ((visibility ("default")))

// Starts a GET of `url` on a detached thread (deadline `totalTimeoutMs`); `done` (which must
// live outside this module) receives the request's status when it ends. Returns 1 when the
// thread was started.
RQ5_PROBE_EXPORT int rq5ProbeStartRequest (const char* url, int totalTimeoutMs, void (*done) (int status))
{
    orvo::net::HttpRequest request;
    request.url = juce::URL (juce::String::fromUTF8 (url));

    orvo::net::HttpOptions options;
    options.totalTimeoutMs = totalTimeoutMs;
    options.connectTimeoutMs = totalTimeoutMs;
    options.shouldCancel = [] { return false; };

    return orvo::net::launchDetached (
               [request, options, done]
               {
                   const auto result = orvo::net::perform (request, options);
                   done (result.status);
               })
               ? 1
               : 0;
}

RQ5_PROBE_EXPORT int rq5ProbeRunningJobs()
{
    return orvo::net::runningDetachedJobs();
}
