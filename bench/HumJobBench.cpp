// The whole background job after a 10 s learn at 48 kHz, as a High Quality engine posts it: the
// masked learn pass at both resolutions, the hum analysis, the offline cancellation and the
// comparison of the profiles learned before and after it. The input is 50.1 Hz hum with 20
// harmonics over pink noise. One iteration is one job; "learn_ms" is the learn pass' share.
#include "engine/FftOrder.h"
#include "engine/hum/HumJob.h"
#include "support/HumSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;

void HumJobTenSecondLearn (benchmark::State& state)
{
    const int n = (int) (10 * sampleRate);
    hum_test::HumSource source { hum_test::comb (20, 0.05, 0.5, 7) };
    source.frequencyAt = [] (double) { return 50.1; };
    const auto input = hum_test::sum (source.render (n), hum_test::pinkNoise (n, 0.0035f, 8));

    HumJob job;
    double learnMs = 0.0;
    for (auto _ : state)
    {
        job.samples = input;
        job.start = 0;
        job.count = n;
        job.sampleRate = sampleRate;
        job.fftSize = 1 << mainFftOrder (sampleRate);
        job.config = HumConfig::fromTunables (job.tunables);
        job.alsoHighResolution = true;
        job.learnPassRequested = true;
        job.humAnalysisRequested = true;
        job.maskSegmentLength = 4800; // 0.1 s units, every one counted as noise
        job.maskCount = n / job.maskSegmentLength;
        job.unitMask.assign ((size_t) job.maskCount, 1);
        job.maxSampleCount = n;
        job.state = HumJob::posted;
        runHumJob (job);
        learnMs = job.learnMilliseconds;
        if (job.learnStatus.load() != HumJob::learnSucceeded || ! job.resultReady)
            state.SkipWithError ("the job found no profile or no hum");
    }
    state.counters["learn_ms"] = learnMs;
    state.counters["lines"] = job.lines.numLines;
}
} // namespace

BENCHMARK (HumJobTenSecondLearn)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
