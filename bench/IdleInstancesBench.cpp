// What instances cost while the host's transport is stopped: 32 stereo instances, prepared and
// playing once (so every engine has its background worker), then left without blocks for a
// stretch of wall time. Reports the process's CPU over that stretch as a share of one core for
// all instances together, and per instance in microseconds per second; both should be about 0.
// RQ5_IDLE_SECONDS sets the stretch (10 s when unset; the test script's smoke run uses 1).
#include "CpuClock.h"
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr int instanceCount = 32;

double idleSeconds()
{
    const char* text = std::getenv ("RQ5_IDLE_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 10.0;
    return seconds > 0.0 ? seconds : 10.0;
}

void idleInstances (benchmark::State& state)
{
    std::vector<std::unique_ptr<testing_support::ProcessorHarness>> instances;
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < instanceCount; ++i)
    {
        instances.push_back (std::make_unique<testing_support::ProcessorHarness> (2, 48000.0, 512));
        block.clear();
        instances.back()->processBlock (block);
    }

    // The threads the first blocks started settle first.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    const double seconds = idleSeconds();
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double before = bench_support::cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        cpu = bench_support::cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - before;
    }
    state.counters["cpu_share"] = cpu / seconds;
    state.counters["us_per_instance_per_s"] = 1.0e6 * cpu / seconds / instanceCount;
}
} // namespace

BENCHMARK (idleInstances)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
