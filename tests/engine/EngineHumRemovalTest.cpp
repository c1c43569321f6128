// Learning on a humming recording: the engine posts the hum analysis when the learn ends,
// collects it (offline one second of audio later, in real time when the worker is done) and
// then cancels the hum on every block.
#include "engine/NoiseReducerV2.h"
#include "support/HumSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace hum_test;
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

struct Recording
{
    std::vector<float> hum, input;
};

// Pink hiss with 10 harmonics of a 50.07 Hz hum.
Recording humming (double seconds, unsigned seed)
{
    const int n = (int) (seconds * fs);
    HumSource source { comb (10, 0.03, 1.0, seed) };
    source.frequencyAt = [] (double) { return 50.07; };
    Recording r;
    r.hum = source.render (n);
    r.input = sum (r.hum, pinkNoise (n, 0.003f, seed));
    return r;
}

// Feeds blocks [from, to) through analyseBlock and processBlock at amount 1 into output.
void feed (NoiseReducerV2& engine, const std::vector<float>& input, std::vector<float>& output, int from, int to)
{
    for (int start = from; start < to; start += blockSize)
    {
        const int length = std::min (blockSize, to - start);
        std::copy (input.begin() + start, input.begin() + start + length, output.begin() + start);
        engine.analyseBlock (output.data() + start, length, 1.0f);
        engine.processBlock (output.data() + start, length, 1.0f);
    }
}

// What the canceller took out compared with the hum that is there, from `from` on.
double cancellationDb (const NoiseReducerV2& engine, const Recording& r, int from, int to)
{
    const auto& slot = engine.getHumCanceller();
    double hum = 0.0, residual = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double e = r.hum[(size_t) i] - slot.removedHumAt (i);
        hum += (double) r.hum[(size_t) i] * r.hum[(size_t) i];
        residual += e * e;
    }
    return 10.0 * std::log10 (residual / hum);
}

// An engine fed a humming recording, learning manually (6 s unless told otherwise).
struct Session
{
    Session (double seconds, unsigned seed, bool offline = true, bool humEnabled = true) : r (humming (seconds, seed))
    {
        engine.setTunable ("learn_auto", 0.0f);
        if (! humEnabled)
            engine.setTunable ("hum_enable", 0.0f);
        engine.prepare (fs);
        engine.nonRealtime = offline;
        // Sanitizer builds run the analysis far slower than real time; the bound has its own test.
        engine.backgroundWaitLimitMilliseconds = 10 * 60 * 1000;
        output.resize (r.input.size());
    }

    void play (int from, int to) { feed (engine, r.input, output, from, to); }
    int length() const { return (int) r.input.size(); }

    Recording r;
    NoiseReducerV2 engine;
    std::vector<float> output;
};
} // namespace

TEST (EngineHumRemoval, OfflineTheHumIsAnalysedAfterTheLearnAndCancelledOneSecondLater)
{
    Session s (18.0, 3);
    auto& engine = s.engine;
    engine.startLearn (6.0);
    const int learnEnd = (int) (6 * fs);
    s.play (0, learnEnd);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded()) << "not before one second of audio";

    s.play (learnEnd, learnEnd + (int) fs + blockSize);
    ASSERT_TRUE (engine.getProfileStore().areLinesLoaded());
    EXPECT_EQ (engine.getProfileStore().getHumLines().numLines, 10);
    EXPECT_NEAR (engine.getProfileStore().getHumLines().fundamentalHz, 50.07, 0.01);
    EXPECT_EQ (engine.getHumCanceller().getNumLines(), 10);

    s.play (learnEnd + (int) fs + blockSize, s.length());
    EXPECT_LT (cancellationDb (engine, s.r, learnEnd + (int) (3 * fs), s.length()), -30.0);
}

TEST (EngineHumRemoval, InRealTimeTheResultIsCollectedWhenTheWorkerIsDone)
{
    Session s (12.0, 4, false);
    auto& engine = s.engine;
    engine.startLearn (6.0);
    const int learnEnd = (int) (6 * fs);
    s.play (0, learnEnd);

    // Keep playing (the same second over and over, as a loop in a host) until the result arrives.
    for (int i = 0; i < 3000 && ! engine.getProfileStore().areLinesLoaded(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const int from = learnEnd + (i % 90) * blockSize;
        s.play (from, from + blockSize);
    }
    EXPECT_TRUE (engine.getProfileStore().areLinesLoaded());
    EXPECT_GE (engine.getHumCanceller().getNumLines(), 8);
}

// With hum removal off the job is never posted and nothing is cancelled; learning still works.
TEST (EngineHumRemoval, SwitchedOffNothingIsPostedOrCancelled)
{
    Session s (10.0, 5, true, false);
    s.engine.startLearn (6.0);
    s.play (0, s.length());

    EXPECT_TRUE (s.engine.profileReady.load());
    EXPECT_FALSE (s.engine.getProfileStore().areLinesLoaded());
    EXPECT_EQ (s.engine.getHumCanceller().getNumLines(), 0);
    EXPECT_EQ (cancellationDb (s.engine, s.r, 0, s.length()), 0.0);
}

// Less than two seconds of learned audio: no hum job.
TEST (EngineHumRemoval, AShortLearnPostsNoHumJob)
{
    Session s (6.0, 6);
    s.engine.startLearn (1.5);
    s.play (0, s.length());

    EXPECT_TRUE (s.engine.profileReady.load());
    EXPECT_FALSE (s.engine.getProfileStore().areLinesLoaded());
}

// After a bypass the canceller starts again from its lines, with its fade-in: nothing is
// removed for the first half second, and a second later the hum is cancelled again.
TEST (EngineHumRemoval, AfterABypassTheCancellerFadesInAgain)
{
    Session s (16.0, 7);
    auto& engine = s.engine;
    engine.startLearn (6.0);
    const int resume = (int) (9 * fs);
    s.play (0, resume);
    ASSERT_TRUE (engine.getProfileStore().areLinesLoaded());
    EXPECT_LT (cancellationDb (engine, s.r, resume - (int) fs, resume), -25.0);

    engine.bypassedFlag = true;
    s.play (resume, s.length());
    const auto& slot = engine.getHumCanceller();
    double removed = 0.0;
    for (int i = resume; i < resume + (int) (0.45 * fs); ++i)
        removed += (double) slot.removedHumAt (i) * slot.removedHumAt (i);
    EXPECT_EQ (removed, 0.0);
    EXPECT_LT (cancellationDb (engine, s.r, resume + (int) (2.5 * fs), s.length()), -25.0);
}

// A new sample rate while the analysis runs: the job is dropped and nothing is applied; the
// learned profile itself stays.
TEST (EngineHumRemoval, ANewRateWhileTheAnalysisRunsDropsTheJob)
{
    Session s (10.0, 8, false);
    auto& engine = s.engine;
    engine.startLearn (6.0);
    s.play (0, (int) (6 * fs));
    ASSERT_TRUE (engine.isHumJobPending());

    engine.prepare (44100.0);
    EXPECT_FALSE (engine.isHumJobPending());
    engine.nonRealtime = true;
    s.play ((int) (6 * fs), s.length());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
    EXPECT_TRUE (engine.profileReady.load());
}

// Listening to what is removed includes the hum the canceller took out.
TEST (EngineHumRemoval, TheNoiseMonitorHearsTheRemovedHum)
{
    Session s (14.0, 9);
    auto& engine = s.engine;
    engine.startLearn (6.0);
    const int monitorFrom = (int) (10 * fs);
    s.play (0, monitorFrom);
    ASSERT_TRUE (engine.getProfileStore().areLinesLoaded());

    engine.noiseMonitor = true;
    s.play (monitorFrom, s.length());
    // The output lags the input by the engine's latency; the first harmonic is there at its level.
    const int latency = engine.getLatencySamples(), from = monitorFrom + latency + (int) fs;
    std::vector<float> aligned (s.output.begin() + latency, s.output.end());
    const double heard = amplitudeAt (aligned, 50.07, from - latency, s.length() - latency);
    const double there = amplitudeAt (s.r.hum, 50.07, from - latency, s.length() - latency);
    EXPECT_NEAR (20.0 * std::log10 (heard / there), 0.0, 1.0);
}

// A restore or a cleared profile while the analysis runs cancels it: its lines never arrive.
TEST (EngineHumRemoval, ARestoreOrAClearWhileTheAnalysisRunsCancelsIt)
{
    for (const bool restore : { true, false })
    {
        SCOPED_TRACE (restore ? "restore" : "clear");
        Session s (10.0, 10, false);
        auto& engine = s.engine;
        engine.startLearn (6.0);
        s.play (0, (int) (6 * fs));
        ASSERT_TRUE (engine.isHumJobPending());

        if (restore)
        {
            const auto saved = engine.getProfileXml ("NoiseProfileV2L", 0);
            ASSERT_TRUE (engine.restoreProfileXml (*saved));
        }
        else
        {
            engine.clearProfile();
        }
        EXPECT_FALSE (engine.isHumJobPending());
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        s.play ((int) (6 * fs), s.length());
        EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
    }
}

// Offline, a job still running when its wait runs out is cancelled: the render goes on
// without its result (here a wait of 1 ms against an analysis of some 100 ms).
TEST (EngineHumRemoval, OfflineAJobThatDoesNotFinishInTimeIsCancelled)
{
    Session s (12.0, 11);
    auto& engine = s.engine;
    engine.backgroundWaitLimitMilliseconds = 1;
    engine.startLearn (8.0);
    s.play (0, s.length());

    EXPECT_FALSE (engine.isHumJobPending());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
    EXPECT_TRUE (engine.profileReady.load()) << "the learned profile stays";
}

// The job behind a learn of 8 s: its run time, for the record, and that it was measured.
TEST (EngineHumRemoval, TheCollectedJobReportsItsRunTime)
{
    Session s (12.0, 12);
    s.engine.startLearn (8.0);
    s.play (0, s.length());
    ASSERT_TRUE (s.engine.getProfileStore().areLinesLoaded());
    const auto& jobs = s.engine.getBackgroundJobs();
    std::cout << "[ measured ] hum job for an 8 s learn: " << jobs.lastTotalMilliseconds << " ms\n";
    EXPECT_GT (jobs.lastTotalMilliseconds, 0.0);
    EXPECT_EQ (jobs.lastStats.linesInSet, 10);
}
