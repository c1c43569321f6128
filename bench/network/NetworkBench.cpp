// The network layer against hostile loopback servers (the tests' own server): how long a
// request waits on a server that never answers with the real deadlines, how soon a request is
// given up after the last processor instance goes, and how much memory a 100 MB reply costs.
// Wall-clock figures, one request per iteration; run by hand (scripts/speed.sh leaves it out):
//   build/release/bench/rq5_net_bench
#include "LoopbackServer.h"

#include "instances/LiveInstanceCount.h"
#include "services/HttpLayer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using services_test::LoopbackServer;
using services_test::ReceivedRequest;
using services_test::Reply;
using Clock = std::chrono::steady_clock;

namespace
{
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Peak resident memory of the process in kB; resetPeak starts a new peak (Linux).
long peakResidentKb()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// sendApiRequest's own limits (20 s in total, 8 s to connect) against a server that accepts
// the connection and reads the request but never answers.
void SilentServerWithTheRealDeadline (benchmark::State& state)
{
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });
    orvo::update::api::Request request;
    request.path = "/v1/products/RQ-5/latest";
    request.shouldCancel = [] { return false; };

    orvo::net::Result result;
    for (auto _ : state)
        result = orvo::net::sendApiRequest (request, juce::String (server.baseUrl()), 20000, 8000);
    state.counters["status"] = result.status;
}

// The last instance goes while a request waits on a silent server: "seen_ms" is when the
// request's watchdog saw it, "returned_ms" when the request had ended.
void RequestAfterTheLastInstanceGoes (benchmark::State& state)
{
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });
    double seenTotal = 0, returnedTotal = 0, returnedMax = 0;
    int cancelled = 0;

    for (auto _ : state)
    {
        ++orvo::net::liveInstanceCount;
        std::atomic<Clock::time_point> gone { Clock::time_point() }, seen { Clock::time_point() };
        const auto before = server.requests().size();

        std::thread host (
            [&]
            {
                server.waitForRequests (before + 1, 10000);
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                gone = Clock::now();
                --orvo::net::liveInstanceCount;
            });

        orvo::net::HttpRequest request;
        request.url = juce::URL (juce::String (server.baseUrl() + "/stalled"));
        orvo::net::HttpOptions options;
        options.totalTimeoutMs = 20000;
        // The default condition (no live instance), noting when the watchdog first saw it.
        options.shouldCancel = [&]
        {
            const bool noInstance = orvo::net::liveInstanceCount.load() == 0;
            if (noInstance && seen.load() == Clock::time_point())
                seen = Clock::now();
            return noInstance;
        };
        const auto result = orvo::net::perform (request, options);
        const auto returned = Clock::now();
        host.join();

        cancelled += result.status == orvo::net::Result::cancelled ? 1 : 0;
        seenTotal += std::chrono::duration<double, std::milli> (seen.load() - gone.load()).count();
        const auto returnedMs = std::chrono::duration<double, std::milli> (returned - gone.load()).count();
        returnedTotal += returnedMs;
        returnedMax = std::max (returnedMax, returnedMs);
    }

    const auto n = (double) state.iterations();
    state.counters["seen_ms"] = seenTotal / n;
    state.counters["returned_ms"] = returnedTotal / n;
    state.counters["returned_max_ms"] = returnedMax;
    state.counters["cancelled"] = cancelled;
}

// A 100 MB reply against a limit of 64 kB (as the feedback form uses) and, for comparison,
// against a limit above it that makes the layer keep all of it.
void HundredMegabyteReply (benchmark::State& state)
{
    const std::int64_t limit = state.range (0);
    LoopbackServer server (
        [] (const ReceivedRequest&)
        {
            auto reply = Reply::of (Reply::Kind::stream);
            reply.streamBytes = 100ll << 20;
            return reply;
        });

    ++orvo::net::liveInstanceCount;
    orvo::net::Result result;
    long peakGrowth = 0;
    for (auto _ : state)
    {
        orvo::net::HttpRequest request;
        request.url = juce::URL (juce::String (server.baseUrl() + "/huge"));
        orvo::net::HttpOptions options;
        options.totalTimeoutMs = 60000;
        options.maxResponseBytes = limit;

        resetPeak();
        const auto before = residentKb();
        result = orvo::net::perform (request, options);
        peakGrowth = std::max (peakGrowth, peakResidentKb() - before);
    }
    --orvo::net::liveInstanceCount;

    state.counters["status"] = result.status;
    state.counters["peak_growth_kB"] = (double) peakGrowth;
}
} // namespace

BENCHMARK (SilentServerWithTheRealDeadline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (RequestAfterTheLastInstanceGoes)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
BENCHMARK (HundredMegabyteReply)->Arg (65536)->Arg (256ll << 20)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

BENCHMARK_MAIN();
