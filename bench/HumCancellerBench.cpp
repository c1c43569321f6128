// Cost of the real-time hum canceller per second of 48 kHz audio (one channel), with 10, 40 and
// 200 lines on a 50 Hz (20 Hz for 200 lines) fundamental, in phase-window tracking after the
// acquisition. Real time is 1 s per iteration; the "x_realtime" counter says how many times faster.
#include "engine/hum/HumCanceller.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

void HumCancellerSecond (benchmark::State& state)
{
    const int numLines = (int) state.range (0);
    const double f0 = numLines > 100 ? 20.0 : 50.0;

    HumLineSet set;
    set.valid = true;
    set.phased = true;
    set.fundamentalHz = f0;
    set.numLines = numLines;
    for (int k = 0; k < numLines; ++k)
    {
        set.harmonic[(size_t) k] = k + 1;
        set.inPhase[(size_t) k] = 0.01f / (float) (k + 1);
        set.quadrature[(size_t) k] = 0.005f / (float) (k + 1);
    }

    // One second of hum and noise, replayed.
    const int n = (int) sampleRate;
    std::vector<float> input ((size_t) n);
    std::mt19937 random (5u);
    std::normal_distribution<float> normal (0.0f, 0.001f);
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        const double theta = 6.283185307179586 * f0 * i / sampleRate;
        for (int k = 0; k < numLines; ++k)
            v += set.inPhase[(size_t) k] * std::cos ((k + 1) * theta) - set.quadrature[(size_t) k] * std::sin ((k + 1) * theta);
        input[(size_t) i] = (float) v + normal (random);
    }

    HumCanceller canceller;
    canceller.configure (sampleRate, HumConfig {});
    canceller.load (set, true);
    float removed = 0.0f, sink = 0.0f;
    for (const float x : input) // past the acquisition
        sink += canceller.process (x, 1.0f, removed);

    for (auto _ : state)
    {
        for (const float x : input)
            sink += canceller.process (x, 1.0f, removed);
        benchmark::DoNotOptimize (sink);
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (HumCancellerSecond)->Arg (10)->Arg (40)->Arg (200)->Unit (benchmark::kMillisecond);
