// Cost of learning a noise profile at 48 kHz: the segment statistics of every frame analysed
// while learning (per second of audio), and the build that runs inside one audio block at the
// end of a learn (against the duration of a 128-sample and a 512-sample block).
#include "engine/EngineTunables.h"
#include "engine/FftOrder.h"
#include "engine/ProfileBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double learnSeconds = 8.0;

ProfileBuilder::Config builderConfig (bool child)
{
    ProfileBuilder::Config c;
    c.mainFftSize = 1 << mainFftOrder (sampleRate);
    c.fftSize = child ? 1 << lowFftOrder (sampleRate) : c.mainFftSize;
    c.hop = c.fftSize / 4;
    c.activeBins =
        child ? std::min (c.fftSize / 2 + 1, (int) std::floor (2000.0 / (sampleRate / c.fftSize)) + 1) : c.fftSize / 2 + 1;
    c.sampleRate = sampleRate;
    c.isChild = child;
    return c;
}

// A pool of frames replayed cyclically: complex Gaussian bins (noise), or bins of fixed
// magnitude with random phase (steady tones in every bin, which sends every bin through the
// segment variance test's mean-power path, the build's slowest).
std::vector<std::vector<float>> framePool (int bins, bool steady)
{
    std::mt19937 random (3u);
    std::normal_distribution<float> normal (0.0f, 0.01f);
    std::uniform_real_distribution<float> phase (0.0f, 6.2831853f);
    std::vector<std::vector<float>> pool (61);
    for (auto& frame : pool)
    {
        frame.resize ((std::size_t) (2 * bins));
        for (int k = 0; k < bins; ++k)
        {
            if (steady)
            {
                const float p = phase (random);
                frame[(std::size_t) (2 * k)] = 0.01f * std::cos (p);
                frame[(std::size_t) (2 * k + 1)] = 0.01f * std::sin (p);
            }
            else
            {
                frame[(std::size_t) (2 * k)] = normal (random);
                frame[(std::size_t) (2 * k + 1)] = normal (random);
            }
        }
    }
    return pool;
}

void profileBuild (benchmark::State& state)
{
    const bool child = state.range (0) != 0;
    const bool steady = state.range (1) != 0;
    const auto config = builderConfig (child);
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    const auto pool = framePool (config.activeBins, steady);
    const int frames = (int) std::lround (learnSeconds * sampleRate / config.hop);
    std::vector<float> profile ((std::size_t) config.activeBins);

    double total = 0.0;
    for (auto _ : state)
    {
        for (int f = 0; f < frames; ++f)
            builder.addFrame (pool[(std::size_t) f % pool.size()].data());

        const auto start = std::chrono::steady_clock::now();
        builder.build (profile.data());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize (profile.data());
        benchmark::ClobberMemory();

        state.SetIterationTime (elapsed.count());
        total += elapsed.count();
    }

    const double mean = total / (double) state.iterations();
    state.counters["of 128 block"] = mean / (128.0 / sampleRate);
    state.counters["of 512 block"] = mean / (512.0 / sampleRate);
}

void profileFrameStatistics (benchmark::State& state)
{
    const bool child = state.range (0) != 0;
    const auto config = builderConfig (child);
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});
    const auto pool = framePool (config.activeBins, false);

    std::size_t next = 0;
    for (auto _ : state)
    {
        builder.addFrame (pool[next].data());
        next = next + 1 == pool.size() ? 0 : next + 1;
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) state.iterations() * config.hop / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

// After 8 s of frames: main engine (N = 2048, 1025 bins) and low-band child (N = 4096, 171 bins).
BENCHMARK (profileBuild)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->ArgNames ({ "child", "steady" })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (profileFrameStatistics)->Arg (0)->Arg (1)->ArgName ("child");
