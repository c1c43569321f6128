// CPU cost of learning a noise profile on a mono engine at 48 kHz, in Low Latency and High
// Quality: per second of audio while learning (the unit statistics, the noise-only test and
// the segment statistics of every frame, the build at each end included), and the one block
// that ends a learn (its profile build and commit, in High Quality also the low-band engine's),
// against the duration of a 128-sample and a 512-sample block.
#include "engine/NoiseReducerV2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noise (int length, unsigned int seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, 0.01f);
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
        v = normal (random);
    return x;
}

void learningPerSecondOfAudio (benchmark::State& state)
{
    NoiseReducerV2 engine;
    engine.setTunable ("hq", state.range (0) != 0 ? 1.0f : 0.0f);
    engine.prepare (sampleRate);

    // Ten seconds of noise replayed; an automatic learn ends after about 8 s and starts again.
    const auto source = noise ((int) (10 * sampleRate), 1);
    std::vector<float> block (blockSize);
    std::size_t position = 0;
    engine.startLearn (8.0);
    long learns = 0;

    for (auto _ : state)
    {
        if (! engine.learning.load())
        {
            engine.startLearn (8.0);
            ++learns;
        }
        if (position + blockSize > source.size())
            position = 0;
        std::copy (source.begin() + (long) position, source.begin() + (long) (position + blockSize), block.begin());
        position += blockSize;

        engine.analyseBlock (block.data(), blockSize, 1.0f);
        engine.processBlock (block.data(), blockSize, 1.0f);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["learns ended"] = (double) learns;
}

void blockThatEndsALearn (benchmark::State& state)
{
    NoiseReducerV2 engine;
    engine.setTunable ("hq", state.range (0) != 0 ? 1.0f : 0.0f);
    engine.prepare (sampleRate);

    const auto source = noise ((int) (10 * sampleRate), 2);
    std::vector<float> block (blockSize);
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        // Learn up to the block in which the outcome is decided (untimed); the next block
        // builds and commits the profile.
        engine.startLearn (8.0);
        std::size_t position = 0;
        while (engine.getLearnOutcome() == 0 && position + 2 * blockSize <= source.size())
        {
            std::copy (source.begin() + (long) position, source.begin() + (long) (position + blockSize), block.begin());
            position += blockSize;
            engine.analyseBlock (block.data(), blockSize, 1.0f);
            engine.processBlock (block.data(), blockSize, 1.0f);
        }
        std::copy (source.begin() + (long) position, source.begin() + (long) (position + blockSize), block.begin());

        const auto start = std::chrono::steady_clock::now();
        engine.analyseBlock (block.data(), blockSize, 1.0f);
        engine.processBlock (block.data(), blockSize, 1.0f);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize (block.data());

        if (engine.learning.load())
            state.SkipWithError ("the learn did not end");
        state.SetIterationTime (elapsed.count());
        totalSeconds += elapsed.count();
    }

    const double mean = totalSeconds / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["x 128-sample block"] = mean / (128.0 / sampleRate);
    state.counters["x 512-sample block"] = mean / (512.0 / sampleRate);
}
} // namespace

BENCHMARK (learningPerSecondOfAudio)->Arg (0)->Arg (1)->ArgName ("hq");
BENCHMARK (blockThatEndsALearn)
    ->Arg (0)
    ->Arg (1)
    ->ArgName ("hq")
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);
