// The engine's background jobs around the audio thread: what preparing and resetting do to a
// job in flight, and how a linked stereo pair collects its channels' results.
#include "engine/NoiseReducerV2.h"
#include "support/HumSignals.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
using namespace hum_test;
using Clock = std::chrono::steady_clock;
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// Pink hiss with 10 harmonics of a 50.07 Hz hum.
std::vector<float> humming (double seconds, unsigned seed)
{
    const int n = (int) (seconds * fs);
    HumSource source { comb (10, 0.03, 1.0, seed) };
    source.frequencyAt = [] (double) { return 50.07; };
    return sum (source.render (n), pinkNoise (n, 0.003f, seed));
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Plays blocks of x from `from` on through one engine at amount 1, in real time (jobs are
// collected when done, never waited for), until `until` holds or `to` is reached. Returns the
// position reached.
template <typename Until>
int play (NoiseReducerV2& engine, const std::vector<float>& x, int from, int to, Until&& until)
{
    std::vector<float> block ((size_t) blockSize);
    int position = from;
    for (; position + blockSize <= to && ! until(); position += blockSize)
    {
        std::copy (x.begin() + position, x.begin() + position + blockSize, block.begin());
        engine.analyseBlock (block.data(), blockSize, 1.0f);
        engine.processBlock (block.data(), blockSize, 1.0f);
    }
    return position;
}

int play (NoiseReducerV2& engine, const std::vector<float>& x, int from, int to)
{
    return play (engine, x, from, to, [] { return false; });
}

// Loops the last second of x in real time for at least `milliseconds`, and on until the
// engine has collected its jobs.
void keepPlaying (NoiseReducerV2& engine, const std::vector<float>& x, int milliseconds = 1500)
{
    const auto pending = [&engine] { return engine.isHumJobPending() || engine.isLearnJobPending() || engine.building.load(); };
    const int from = (int) x.size() - (int) fs;
    for (int elapsed = 0; (elapsed < milliseconds || pending()) && elapsed < 10 * 60 * 1000; elapsed += 10)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const int at = from + (elapsed / 10 % 80) * blockSize;
        play (engine, x, at, at + blockSize);
    }
}

// A real-time engine with a previous profile in use, and the job that is in flight after its
// learn: the hum analysis after a manual learn, or the background build of a masked learn (a
// long one, so that it runs well beyond what a preparation may take).
enum class InFlight
{
    humAnalysis,
    maskedBuild,
    longMaskedBuild // 30 s of noise to build from: a build that runs for about a second
};

struct JobInFlight
{
    explicit JobInFlight (InFlight kind) : x (humming (kind == InFlight::longMaskedBuild ? 40.0 : 14.0, 21))
    {
        if (kind == InFlight::humAnalysis)
            engine.setTunable ("learn_auto", 0.0f);
        if (kind == InFlight::longMaskedBuild)
        {
            engine.setTunable ("learn_need_sec", 30.0f);
            engine.setTunable ("learn_max_sec", 32.0f);
        }
        engine.prepare (fs);
        engine.nonRealtime = false;
        testing_support::commitWhiteNoiseProfile (engine, 0.01f);
        previous = engine.getProfileStore().getProfileSource();

        engine.startLearn (kind == InFlight::humAnalysis ? 10.0 : 8.0);
        learnEnd = play (engine, x, 0, (int) x.size(), [this] { return ! engine.learning.load(); });
    }

    bool pending() const { return engine.isHumJobPending() || engine.isLearnJobPending() || engine.building.load(); }

    std::vector<float> x;
    NoiseReducerV2 engine;
    std::vector<float> previous;
    int learnEnd = 0;
};

const char* name (InFlight kind)
{
    return kind == InFlight::humAnalysis ? "hum analysis"
                                         : (kind == InFlight::maskedBuild ? "masked build" : "long masked build");
}
} // namespace

// Preparing (a new rate, or a quality change at the same rate) while a job runs returns at once
// rather than waiting for the job. A hum analysis is dropped. A learn's build is handed over: it
// is applied when it arrives if it still fits the engine (a quality change), and otherwise the
// learn fails and the previous profile stays (a new rate).
TEST (BackgroundJobs, PreparingWhileAJobRunsDoesNotWaitForIt)
{
    struct Case
    {
        InFlight kind;
        double newRate;
        bool highQuality;
        bool buildApplied;
    };
    for (const auto& c :
         { Case { InFlight::humAnalysis, 44100.0, false, false }, Case { InFlight::humAnalysis, fs, true, false },
           Case { InFlight::longMaskedBuild, 44100.0, false, false }, Case { InFlight::longMaskedBuild, fs, true, true } })
    {
        SCOPED_TRACE (std::string (name (c.kind)) + ", prepared again at " + std::to_string (c.newRate));
        JobInFlight f (c.kind);
        auto& engine = f.engine;
        ASSERT_TRUE (f.pending());

        engine.setTunable ("hq", c.highQuality ? 1.0f : 0.0f);
        const auto started = Clock::now();
        engine.prepare (c.newRate);
        const double waited = millisecondsSince (started);
        std::cout << "[ measured ] prepare with a " << name (c.kind) << " in flight: " << waited << " ms\n";
        if (c.kind == InFlight::humAnalysis)
        {
            EXPECT_FALSE (f.pending());
        }

        keepPlaying (engine, f.x);
        if (c.kind == InFlight::longMaskedBuild)
        {
            // The build's learn pass, which had only just started, ran for this long: a
            // preparation that waited for it would have taken about as long.
            const double build = engine.getBackgroundJobs().lastLearnMilliseconds;
            std::cout << "[ measured ] the build's learn pass: " << build << " ms\n";
            EXPECT_LT (waited, 0.5 * build);
        }
        EXPECT_FALSE (f.pending());
        EXPECT_TRUE (engine.profileReady.load());
        EXPECT_EQ (engine.getProfileStore().areLinesLoaded(), c.buildApplied);
        if (c.kind == InFlight::longMaskedBuild)
        {
            EXPECT_EQ (engine.learnState.load(), c.buildApplied ? NoiseReducerV2::learnDone : NoiseReducerV2::learnFailed);
            if (c.newRate == fs)
            {
                EXPECT_EQ (engine.getProfileStore().getProfileSource() != f.previous, c.buildApplied);
            }
        }

        const auto idleStarted = Clock::now();
        engine.prepare (c.newRate);
        std::cout << "[ measured ] the same prepare with nothing in flight: " << millisecondsSince (idleStarted) << " ms\n";
    }
}

// A job whose learn pass has already finished when the engine is prepared again gives the
// engine its profile: the user was told the learn succeeded.
TEST (BackgroundJobs, AMaskedBuildThatFinishedBeforeTheNextPreparationIsApplied)
{
    JobInFlight f (InFlight::maskedBuild);
    auto& engine = f.engine;
    ASSERT_TRUE (engine.building.load());
    const auto* job = engine.getBackgroundJobs().pendingLearnJob();
    ASSERT_NE (job, nullptr);
    for (int i = 0; i < 30000 && job->learnStatus.load() == HumJob::learnNotRun; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_EQ (job->learnStatus.load(), HumJob::learnSucceeded);

    engine.prepare (fs);
    EXPECT_FALSE (engine.building.load());
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_NE (engine.getProfileStore().getProfileSource(), f.previous);
}

// reset (the host's releaseResources) drops the jobs posted before it: their results never
// arrive, and a masked learn whose build was dropped has failed.
TEST (BackgroundJobs, ResetDropsThePostedJobs)
{
    for (const auto kind : { InFlight::humAnalysis, InFlight::maskedBuild })
    {
        SCOPED_TRACE (name (kind));
        JobInFlight f (kind);
        auto& engine = f.engine;
        ASSERT_TRUE (f.pending());

        engine.reset();
        EXPECT_FALSE (f.pending());
        keepPlaying (engine, f.x);
        EXPECT_FALSE (engine.getProfileStore().areLinesLoaded());
        EXPECT_TRUE (engine.profileReady.load());
        if (kind == InFlight::maskedBuild)
        {
            EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnFailed);
            EXPECT_EQ (engine.getProfileStore().getProfileSource(), f.previous);
        }
    }
}

//==============================================================================================
// A linked stereo pair, as the processor drives it: one stereo block, then the reconciliation

namespace
{
struct LinkedPair
{
    explicit LinkedPair (bool masked = true)
    {
        for (auto* e : { &left, &right })
        {
            e->setTunable ("learn_mask", masked ? 1.0f : 0.0f);
            e->prepare (fs);
            testing_support::commitWhiteNoiseProfile (*e, 0.01f);
        }
        left.partnerEngine = &right;
        right.partnerEngine = &left;
        previousLeft = left.getProfileStore().getProfileSource();
        previousRight = right.getProfileStore().getProfileSource();
    }

    void block (const std::vector<float>& l, const std::vector<float>& r, int at)
    {
        std::vector<float> a (l.begin() + at, l.begin() + at + blockSize), b (r.begin() + at, r.begin() + at + blockSize);
        NoiseReducerV2::processStereoBlock (left, right, a.data(), blockSize, b.data(), blockSize, 1.0f);
        NoiseReducerV2::reconcileLinkedPairLearn (left, right);
    }

    NoiseReducerV2 left, right;
    std::vector<float> previousLeft, previousRight;
};
} // namespace

// In real time both channels take their hum results in the same block, although each channel's
// worker finishes its analysis at its own time.
TEST (LinkedPairJobs, BothChannelsCollectTheirHumResultsInTheSameBlock)
{
    const auto l = humming (12.0, 31), r = humming (12.0, 32);
    LinkedPair pair;
    pair.left.startLearn (8.0);
    pair.right.startLearn (8.0);

    int at = 0;
    for (; at + blockSize <= (int) l.size() && (pair.left.learning.load() || pair.right.learning.load()); at += blockSize)
        pair.block (l, r, at);
    ASSERT_FALSE (pair.left.learning.load() || pair.right.learning.load());
    ASSERT_TRUE (pair.left.isHumJobPending() && pair.right.isHumJobPending());

    // The host keeps playing (the last second in a loop) until both have their lines.
    int loadedLeft = -1, loadedRight = -1;
    const int loop = (int) l.size() - (int) fs;
    for (int i = 0; i < 3000 && (loadedLeft < 0 || loadedRight < 0); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        pair.block (l, r, loop + (i % 80) * blockSize);
        if (loadedLeft < 0 && pair.left.getProfileStore().areLinesLoaded())
            loadedLeft = i;
        if (loadedRight < 0 && pair.right.getProfileStore().areLinesLoaded())
            loadedRight = i;
    }
    ASSERT_GE (loadedLeft, 0);
    ASSERT_GE (loadedRight, 0);
    EXPECT_EQ (loadedLeft, loadedRight);
    EXPECT_EQ (pair.left.learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_EQ (pair.right.learnState.load(), NoiseReducerV2::learnDone);
}

// A learn that finds too little noise fails in both channels, and both keep their previous
// profiles, whether the profile is built in the background or on the audio thread.
TEST (LinkedPairJobs, ALearnThatFindsTooLittleFailsBothChannels)
{
    for (const bool masked : { true, false })
    {
        SCOPED_TRACE (masked ? "masked" : "built on the audio thread");
        const auto l = pinkNoise ((int) fs, 0.003f, 41), r = pinkNoise ((int) fs, 0.003f, 42);
        LinkedPair pair (masked);
        pair.left.startLearn (8.0);
        pair.right.startLearn (8.0);
        for (int at = 0; at + blockSize <= (int) fs / 2; at += blockSize)
            pair.block (l, r, at);

        // Stopped after half a second: less than the learn_warn_sec it needs.
        pair.left.historyFull = true;
        for (int at = (int) fs / 2; at + blockSize <= (int) fs; at += blockSize)
            pair.block (l, r, at);

        EXPECT_FALSE (pair.left.learning.load() || pair.right.learning.load());
        EXPECT_EQ (pair.left.learnState.load(), NoiseReducerV2::learnFailed);
        EXPECT_EQ (pair.right.learnState.load(), NoiseReducerV2::learnFailed);
        EXPECT_EQ (pair.left.getProfileStore().getProfileSource(), pair.previousLeft);
        EXPECT_EQ (pair.right.getProfileStore().getProfileSource(), pair.previousRight);
    }
}
