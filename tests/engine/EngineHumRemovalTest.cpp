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
} // namespace

TEST (EngineHumRemoval, OfflineTheHumIsAnalysedAfterTheLearnAndCancelledOneSecondLater)
{
    const auto r = humming (18.0, 3);
    const int n = (int) r.input.size();
    NoiseReducerV2 engine;
    engine.setTunable ("learn_auto", 0.0f);
    engine.prepare (fs);
    engine.nonRealtime = true;
    std::vector<float> output ((size_t) n);

    engine.startLearn (6.0);
    const int learnEnd = (int) (6 * fs);
    feed (engine, r.input, output, 0, learnEnd);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded()) << "not before one second of audio";

    feed (engine, r.input, output, learnEnd, learnEnd + (int) fs + blockSize);
    ASSERT_TRUE (engine.getProfileStore().areLinesLoaded());
    EXPECT_EQ (engine.getProfileStore().getHumLines().numLines, 10);
    EXPECT_NEAR (engine.getProfileStore().getHumLines().fundamentalHz, 50.07, 0.01);
    EXPECT_EQ (engine.getHumCanceller().getNumLines(), 10);

    feed (engine, r.input, output, learnEnd + (int) fs + blockSize, n);
    const int settled = learnEnd + (int) (3 * fs);
    EXPECT_LT (cancellationDb (engine, r, settled, n), -30.0);
}

TEST (EngineHumRemoval, InRealTimeTheResultIsCollectedWhenTheWorkerIsDone)
{
    const auto r = humming (12.0, 4);
    const int n = (int) r.input.size();
    NoiseReducerV2 engine;
    engine.setTunable ("learn_auto", 0.0f);
    engine.prepare (fs);
    std::vector<float> output ((size_t) n);

    engine.startLearn (6.0);
    const int learnEnd = (int) (6 * fs);
    feed (engine, r.input, output, 0, learnEnd);

    // Keep playing the last second (as a host would) until the result arrives.
    for (int i = 0; i < 3000 && ! engine.getProfileStore().areLinesLoaded(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const int from = learnEnd + (i % 90) * blockSize;
        std::vector<float> block (r.input.begin() + from, r.input.begin() + from + blockSize);
        engine.analyseBlock (block.data(), blockSize, 1.0f);
        engine.processBlock (block.data(), blockSize, 1.0f);
    }
    EXPECT_TRUE (engine.getProfileStore().areLinesLoaded());
    EXPECT_GE (engine.getHumCanceller().getNumLines(), 8);
}

// With hum removal off the job is never posted and nothing is cancelled; learning still works.
TEST (EngineHumRemoval, SwitchedOffNothingIsPostedOrCancelled)
{
    const auto r = humming (10.0, 5);
    const int n = (int) r.input.size();
    NoiseReducerV2 engine;
    engine.setTunable ("learn_auto", 0.0f);
    engine.setTunable ("hum_enable", 0.0f);
    engine.prepare (fs);
    engine.nonRealtime = true;
    std::vector<float> output ((size_t) n);
    engine.startLearn (6.0);
    feed (engine, r.input, output, 0, n);

    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
    EXPECT_EQ (engine.getHumCanceller().getNumLines(), 0);
    EXPECT_EQ (cancellationDb (engine, r, 0, n), 0.0);
}

// Less than two seconds of learned audio: no hum job.
TEST (EngineHumRemoval, AShortLearnPostsNoHumJob)
{
    const auto r = humming (6.0, 6);
    const int n = (int) r.input.size();
    NoiseReducerV2 engine;
    engine.setTunable ("learn_auto", 0.0f);
    engine.prepare (fs);
    engine.nonRealtime = true;
    std::vector<float> output ((size_t) n);
    engine.startLearn (1.5);
    feed (engine, r.input, output, 0, n);

    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
}
