// The background job: learn pass, hum analysis, offline cancellation and clean-profile
// comparison, and the worker thread that runs posted jobs.
#include "engine/hum/HumJob.h"
#include "engine/FftOrder.h"
#include "engine/hum/HumWorker.h"
#include "support/HumSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace
{
using namespace hum_test;
constexpr double fs = 48000.0;

double dBOf (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// A job over `seconds` of 50.1 Hz hum (10 harmonics) in pink noise, set up as an engine posts it.
std::shared_ptr<HumJob> makeJob (double seconds, bool withHum = true)
{
    const int n = (int) (seconds * fs);
    auto job = std::make_shared<HumJob>();
    auto x = pinkNoise (n, 0.01f, 4);
    if (withHum)
    {
        HumSource source { comb (10, 0.05, 1.0, 5) };
        source.frequencyAt = [] (double) { return 50.1; };
        x = sum (x, source.render (n));
    }
    job->samples = x;
    job->start = 0;
    job->count = n;
    job->sampleRate = fs;
    job->fftSize = 1 << mainFftOrder (fs);
    job->config = HumConfig::fromTunables (job->tunables);
    job->humAnalysisRequested = true;
    job->state = HumJob::posted;
    return job;
}

int binOf (double hz, int fftSize)
{
    return (int) std::lround (hz * fftSize / fs);
}
} // namespace

// The comparison lowers the profile at the hum's lines and nowhere else.
TEST (HumJob, CleanRatioDipsAtTheLinesOnly)
{
    auto job = makeJob (10.0);
    job->alsoHighResolution = true;
    runHumJob (*job);

    EXPECT_EQ (job->state.load(), HumJob::done);
    ASSERT_TRUE (job->resultReady);
    ASSERT_EQ (job->lines.numLines, 10);
    EXPECT_NEAR (job->lines.fundamentalHz, 50.1, 0.01);
    EXPECT_EQ (job->main.fftSize, 2048);
    ASSERT_EQ (job->main.cleanRatio.size(), 1025u);
    EXPECT_GE (job->totalMilliseconds, 0.0);
    EXPECT_EQ (job->learnMilliseconds, -1.0);

    for (const int h : { 1, 2, 5, 10 })
        EXPECT_LT (dBOf (job->main.cleanRatio[(size_t) binOf (50.1 * h, 2048)]), -6.0) << "harmonic " << h;
    for (const double hz : { 2000.0, 5000.0, 12000.0 })
        EXPECT_NEAR (dBOf (job->main.cleanRatio[(size_t) binOf (hz, 2048)]), 0.0, 1.0) << hz << " Hz";

    // Every line is cancelled, so only the all-lines spectrum has them.
    ASSERT_EQ (job->main.allLines.size(), 1025u);
    EXPECT_GT (job->main.allLines[(size_t) binOf (100.2, 2048)], 0.0f);
    EXPECT_EQ (job->main.uncancelledLines[(size_t) binOf (100.2, 2048)], 0.0f);

    ASSERT_TRUE (job->highResultValid);
    EXPECT_EQ (job->high.fftSize, 1 << lowFftOrder (fs));
    EXPECT_EQ (job->high.cleanRatio.size(), job->high.allLines.size());
    EXPECT_LT (dBOf (job->high.cleanRatio[(size_t) binOf (150.3, job->high.fftSize)]), -6.0);
}

// No hum, a cancel before or during the work: the job ends without a result.
TEST (HumJob, EndsWithoutAResultWhenThereIsNothingOrItIsCancelled)
{
    auto quiet = makeJob (6.0, false);
    runHumJob (*quiet);
    EXPECT_EQ (quiet->state.load(), HumJob::done);
    EXPECT_FALSE (quiet->resultReady);
    EXPECT_EQ (quiet->lines.numLines, 0);

    auto cancelled = makeJob (6.0);
    cancelled->cancelRequest = 1;
    runHumJob (*cancelled);
    EXPECT_EQ (cancelled->state.load(), HumJob::done);
    EXPECT_FALSE (cancelled->resultReady);
    EXPECT_EQ (cancelled->lines.numLines, 0);

    // A cancel while the job runs, from another thread.
    auto running = makeJob (12.0);
    std::thread canceller (
        [&running]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            running->cancelRequest = 1;
        });
    runHumJob (*running);
    canceller.join();
    EXPECT_EQ (running->state.load(), HumJob::done);
    EXPECT_FALSE (running->resultReady);
}

// The learn pass builds the profile from the frames the unit mask marks: here the noise-only
// first half, not the tone of the second.
TEST (HumJob, LearnPassLearnsOnlyFromTheMaskedAudio)
{
    const int n = (int) (8 * fs), half = n / 2;
    auto job = makeJob (8.0, false);
    for (int i = half; i < n; ++i)
        job->samples[(size_t) i] += 0.3f * (float) std::sin (twoPi * 1000.0 * i / fs);
    job->learnPassRequested = true;
    job->humAnalysisRequested = false;
    job->maskSegmentLength = 4800;
    job->maskCount = n / job->maskSegmentLength;
    job->unitMask.assign ((size_t) job->maskCount, 0);
    for (int u = 0; u < half / job->maskSegmentLength; ++u)
        job->unitMask[(size_t) u] = 1;
    job->maxSampleCount = n;
    runHumJob (*job);

    EXPECT_EQ (job->learnStatus.load(), HumJob::learnSucceeded);
    EXPECT_EQ (job->state.load(), HumJob::done);
    EXPECT_GE (job->learnMilliseconds, 0.0);
    ASSERT_EQ (job->learned.values.size(), 1025u);
    EXPECT_EQ (job->learned.fftSize, 2048);
    const auto& p = job->learned.values;
    const auto tone = (size_t) binOf (1000.0, 2048), beside = (size_t) binOf (1300.0, 2048);
    EXPECT_NEAR (dBOf (p[tone] / p[beside]), 0.0, 3.0) << "the tone leaked into the profile";

    auto unmasked = makeJob (8.0, false);
    unmasked->learnPassRequested = true;
    unmasked->maskCount = 0;
    unmasked->maxSampleCount = n;
    runHumJob (*unmasked);
    EXPECT_EQ (unmasked->learnStatus.load(), HumJob::learnFailed);
    EXPECT_FALSE (unmasked->resultReady);
}

// A line of amplitude a at a bin centre has the magnitude a periodic-Hann frame gives a sine
// there, falls off over its main lobe and stays flat across its drift range.
TEST (HumJob, LineSpectrumHasTheEngineScale)
{
    const int n = 2048;
    const double binHz = fs / n;
    const float a = 0.1f;

    // The magnitude the engine's analysis sees for that sine.
    double re = 0.0, im = 0.0;
    for (int t = 0; t < n; ++t)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * t / n);
        const double x = a * std::cos (twoPi * 40.0 * t / n + 0.3);
        re += w * x * std::cos (twoPi * 40.0 * t / n);
        im -= w * x * std::sin (twoPi * 40.0 * t / n);
    }
    const double analysed = std::hypot (re, im);

    const std::vector<HumLineInfo> lines { { 1, a, (float) (40 * binHz), (float) (40 * binHz), true },
                                           { 3, a, (float) (100 * binHz), (float) (104 * binHz), false } };
    const auto all = buildLineSpectrum (lines, 1025, false, n, fs);
    const auto uncancelled = buildLineSpectrum (lines, 1025, true, n, fs);
    EXPECT_NEAR (dBOf (all[40] / analysed), 0.0, 0.05);
    EXPECT_NEAR (all[41] / all[40], 0.5, 0.01);
    EXPECT_EQ (all[45], 0.0f);
    EXPECT_EQ (uncancelled[40], 0.0f);
    for (int k = 100; k <= 104; ++k)
        EXPECT_NEAR (dBOf (uncancelled[(size_t) k] / analysed), 0.0, 0.05) << "bin " << k;
    EXPECT_NEAR (uncancelled[105] / uncancelled[104], 0.5, 0.01);
}

// The worker runs what is posted, keeps running a job whose slot was replaced, and stops.
TEST (HumJob, WorkerRunsPostedJobs)
{
    HumJobSlots slots;
    HumWorker worker (slots);
    worker.start();

    auto first = makeJob (4.0), second = makeJob (4.0);
    slots.replace (0, first);
    slots.replace (1, second);
    HumWorker::post (slots, 0);
    HumWorker::post (slots, 1);
    for (int i = 0; i < 6000 && (first->state.load() != HumJob::done || second->state.load() != HumJob::done); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (first->state.load(), HumJob::done);
    EXPECT_EQ (second->state.load(), HumJob::done);
    EXPECT_TRUE (first->resultReady);
    EXPECT_EQ (slots.pendingMask.load(), 0);

    // The engine drops a running job (a new prepare): the worker's own reference keeps it
    // alive until it ends (under ASan a job freed while running is an error).
    std::weak_ptr<HumJob> dropped;
    {
        auto job = makeJob (6.0);
        dropped = job;
        slots.replace (0, job);
        HumWorker::post (slots, 0);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    slots.replace (0, nullptr);
    for (int i = 0; i < 6000 && ! dropped.expired(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (dropped.expired());

    // Stopping with a long job running: cancel it and the thread ends promptly.
    auto longJob = makeJob (12.0);
    slots.replace (1, longJob);
    HumWorker::post (slots, 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    longJob->cancelRequest = 1;
    worker.stop();
    EXPECT_FALSE (worker.isRunning());
}

// An instance whose host has stopped calling it costs nothing: its worker sleeps until a job
// is posted or it is told to stop, instead of looking for work at intervals.
TEST (HumJob, AnIdleWorkerSleepsUntilWoken)
{
    HumJobSlots slots;
    HumWorker worker (slots);
    worker.start();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const int idlePasses = worker.getPasses();
    EXPECT_LE (idlePasses, 1) << "the worker woke with nothing posted";

    auto job = makeJob (4.0);
    slots.replace (0, job);
    HumWorker::post (slots, 0);
    for (int i = 0; i < 6000 && job->state.load() != HumJob::done; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (job->state.load(), HumJob::done);
    EXPECT_GT (worker.getPasses(), idlePasses);

    worker.stop();
    EXPECT_FALSE (worker.isRunning());
}

// Inputs with nothing to find end the job without a result: silence, audio full of NaN and
// infinity, a single sample.
TEST (HumJob, InputsWithNothingToFindEndWithoutAResult)
{
    struct Case
    {
        const char* what;
        std::function<void (HumJob&)> spoil;
    };
    const Case cases[] = {
        { "silence", [] (HumJob& job) { std::fill (job.samples.begin(), job.samples.end(), 0.0f); } },
        { "non-finite",
          [] (HumJob& job)
          {
              for (size_t i = 0; i < job.samples.size(); ++i)
                  job.samples[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                              : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : 0.0f);
          } },
        { "one sample", [] (HumJob& job) { job.count = 1; } },
    };
    for (const auto& c : cases)
    {
        auto job = makeJob (4.0);
        c.spoil (*job);
        runHumJob (*job);
        EXPECT_EQ (job->state.load(), HumJob::done) << c.what;
        EXPECT_FALSE (job->resultReady) << c.what;
        EXPECT_EQ (job->lines.numLines, 0) << c.what;
        EXPECT_TRUE (job->main.cleanRatio.empty()) << c.what;
    }
}
