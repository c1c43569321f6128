// CPU cost of the first-generation engine per second of 48 kHz stereo audio (two engines, one
// per channel, blocks of 512): passing through without a profile, reducing noise against a
// learned profile, and with the resonance cut on as well.
#include "engine/legacy/NoiseReducerV1.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int loopBlocks = 64;

std::vector<float> noiseSignal (int length, float amplitude, unsigned int seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
        v = uniform (random);
    return x;
}

// args: noise reduction (0 no profile, 1 learned profile at full amount), resonance cut (0, 1)
void legacyEngineStereo (benchmark::State& state)
{
    const bool reduce = state.range (0) != 0;
    const bool resonance = state.range (1) != 0;

    NoiseReducerV1 engines[2];
    for (auto& engine : engines)
    {
        engine.prepare (sampleRate);
        if (reduce)
        {
            engine.startLearn (8.0);
            auto learnSignal = noiseSignal ((int) (8.5 * sampleRate), 0.02f, 1);
            for (std::size_t start = 0; start + blockSize <= learnSignal.size(); start += blockSize)
                engine.process (learnSignal.data() + start, blockSize, 1.0f);
        }
        engine.setResonanceSettings ({ resonance, 0.5f, 200.0f, 8000.0f });
    }

    const auto source = noiseSignal (blockSize * loopBlocks, 0.02f, 2);
    std::vector<float> left (blockSize), right (blockSize);
    int position = 0;
    const float amount = reduce ? 1.0f : 0.0f;

    for (auto _ : state)
    {
        const auto from = source.begin() + (std::ptrdiff_t) ((position++ % loopBlocks) * blockSize);
        std::copy (from, from + blockSize, left.begin());
        std::copy (from, from + blockSize, right.begin());
        engines[0].process (left.data(), blockSize, amount);
        engines[1].process (right.data(), blockSize, amount);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (legacyEngineStereo)
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->ArgNames ({ "nr", "reso" })
    ->Unit (benchmark::kMicrosecond);
