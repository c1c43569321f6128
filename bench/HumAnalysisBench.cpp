// The hum analysis on 12 s of 48 kHz audio, as the background job runs it after a learn: a
// 50.1 Hz fundamental with 10 or 40 harmonics (phases random, −0.5 dB per harmonic) in pink
// noise 20 dB below the first line, drifting by ±0.03 Hz. One iteration is one analysis.
#include "engine/hum/HumAnalysis.h"
#include "support/HumSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;

void HumAnalysisTwelveSeconds (benchmark::State& state)
{
    const int harmonics = (int) state.range (0);
    const int n = (int) (12 * sampleRate);
    hum_test::HumSource source { hum_test::comb (harmonics, 0.05, 0.5, 3) };
    source.frequencyAt = [] (double t) { return 50.1 + 0.03 * std::sin (hum_test::twoPi * t / 20.0); };
    const auto input = hum_test::sum (source.render (n), hum_test::pinkNoise (n, 0.0035f, 4));

    HumLineSet lines;
    std::vector<HumLineInfo> info;
    HumAnalysisStats stats;
    for (auto _ : state)
    {
        const bool found = analyseHum (input.data(), n, sampleRate, HumConfig {}, lines, info, stats);
        benchmark::DoNotOptimize (found);
    }
    state.counters["lines"] = lines.numLines;
    state.counters["candidates"] = stats.candidatesEvaluated;
}
} // namespace

BENCHMARK (HumAnalysisTwelveSeconds)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond)->UseRealTime();
