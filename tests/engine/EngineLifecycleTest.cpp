// The engine around its processing: profile restore as the processor drives it, what a new
// preparation does to learning, tunable changes from another thread, and the bypass flag.
#include "engine/NoiseReducerV2.h"
#include "support/CapturingLogger.h"
#include "support/EngineTestSupport.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<juce::XmlElement> profileElement (int numBins, int fftSize, float level)
{
    auto element = std::make_unique<juce::XmlElement> ("NoiseProfileV2L");
    element->setAttribute ("ready", "1");
    element->setAttribute ("numBins", numBins);
    element->setAttribute ("fftSize", fftSize);
    element->setAttribute ("sampleRate", rate);
    element->setAttribute ("profile", testing_support::floatsBase64 (std::vector<float> ((std::size_t) numBins, level)));
    return element;
}

void prepareEngine (NoiseReducerV2& engine, bool highQuality)
{
    ASSERT_TRUE (engine.setTunable ("hq", highQuality ? 1.0f : 0.0f));
    engine.prepare (rate);
}

std::vector<float> noise (double seconds, float rms, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    std::vector<float> x ((std::size_t) (seconds * rate));
    for (auto& v : x)
        v = normal (random);
    return x;
}

// Feeds blocks of x until `stop` holds after a block; returns whether it did.
template <typename Stop>
bool feedUntil (NoiseReducerV2& engine, std::vector<float> x, int blockSize, Stop stop)
{
    for (std::size_t start = 0; start + (std::size_t) blockSize <= x.size(); start += (std::size_t) blockSize)
    {
        engine.analyseBlock (x.data() + start, blockSize, 1.0f);
        engine.processBlock (x.data() + start, blockSize, 1.0f);
        if (stop())
            return true;
    }
    return false;
}
} // namespace

//==============================================================================================
// Profile restore

struct RefusedCase
{
    const char* name;
    int numBins;
    int fftSize;
    const char* profileText; // nullptr: a valid encoding of numBins floats
    const char* refusal;
};

class RefusedProfileElement : public ::testing::TestWithParam<RefusedCase>
{};

// A refused element changes nothing, in the main engine or its low-band engine (which would
// take some elements the main engine refuses), and the result names the reason, which is also
// the only line written to the log.
TEST_P (RefusedProfileElement, ChangesNeitherEngineAndReturnsTheReason)
{
    const auto& c = GetParam();
    NoiseReducerV2 engine;
    prepareEngine (engine, true);
    testing_support::commitWhiteNoiseProfile (engine, 0.01f);
    auto& child = *engine.getLowEngine();
    const auto mainBefore = engine.getProfileStore().getProfileSource();
    const auto childBefore = child.getProfileStore().getProfileSource();
    const int childFftBefore = child.getProfileStore().getSourceFftSize();

    auto element = profileElement (c.numBins, c.fftSize, 7.0f);
    if (c.profileText != nullptr)
        element->setAttribute ("profile", c.profileText);

    testing_support::CapturingLogger logger;
    const auto result = engine.restoreProfileXml (*element);

    EXPECT_FALSE (result);
    EXPECT_EQ (result.refusal, juce::String (c.refusal));
    EXPECT_EQ (logger.lines.joinIntoString ("\n"), juce::String (c.refusal));
    EXPECT_EQ (engine.getProfileStore().getProfileSource(), mainBefore);
    EXPECT_EQ (child.getProfileStore().getProfileSource(), childBefore);
    EXPECT_EQ (child.getProfileStore().getSourceFftSize(), childFftBefore);
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_TRUE (child.profileReady.load());
}

INSTANTIATE_TEST_SUITE_P (
    NoiseReducerV2, RefusedProfileElement,
    ::testing::Values (
        RefusedCase { "twoBins", 2, 2, nullptr, "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=2 fftSize=2)" },
        // A child would take this one: its profiles may have fewer bins than the FFT size gives.
        RefusedCase { "fewerBinsThanTheFftSize", 1025, 4096, nullptr,
                      "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=1025 fftSize=4096)" },
        RefusedCase { "notBase64", 1025, 2048, "AAAAAAAA", "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusedCase { "profileTooShort", 1025, 2048, "8.AAAAAAAAAAA",
                      "[RQ-5] NoiseProfile restore failed: byte size mismatch (8 vs 4100)" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NoiseReducerV2ProfileRestore, AnAcceptedElementReturnsNoRefusal)
{
    NoiseReducerV2 engine;
    prepareEngine (engine, false);
    testing_support::CapturingLogger logger;

    const auto result = engine.restoreProfileXml (*profileElement (1025, 2048, 3.0f));

    EXPECT_TRUE (result);
    EXPECT_TRUE (result.refusal.isEmpty());
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_TRUE (engine.getLowEngine()->profileReady.load()) << "the child takes the main element";
}

// The hum lines saved with a profile survive a restore: saving again gives the same element,
// "Hum" child included. The low band's element carries no hum data.
TEST (NoiseReducerV2ProfileRestore, SaveRestoreSaveKeepsTheHumLines)
{
    NoiseReducerV2 source;
    prepareEngine (source, false);
    testing_support::commitWhiteNoiseProfile (source, 0.01f);

    HumLineSet lines;
    lines.valid = true;
    lines.phased = true;
    lines.fundamentalHz = 50.0;
    lines.numLines = 3;
    for (int i = 0; i < 3; ++i)
    {
        lines.harmonic[(std::size_t) i] = 2 * i + 1;
        lines.inPhase[(std::size_t) i] = 0.01f * (float) (i + 1);
        lines.quadrature[(std::size_t) i] = -0.002f * (float) (i + 1);
    }
    auto& store = source.getProfileStore();
    std::vector<float> clean (store.getProfileSource());
    for (auto& v : clean)
        v *= 0.5f;
    ASSERT_TRUE (store.loadHumData (lines, clean.data(), (int) clean.size(), 2048, rate));
    ASSERT_TRUE (store.publishSnapshot (true));

    const auto saved = source.getProfileXml ("NoiseProfileV2L", 0);
    ASSERT_NE (saved->getChildByName ("Hum"), nullptr);
    ASSERT_NE (saved->getChildByName ("Low"), nullptr);

    NoiseReducerV2 restored;
    prepareEngine (restored, false);
    ASSERT_TRUE (restored.restoreProfileXml (*saved));

    EXPECT_TRUE (restored.getProfileStore().areLinesLoaded());
    EXPECT_FALSE (restored.getLowEngine()->getProfileStore().areLinesLoaded());
    const auto& loaded = restored.getHumCanceller().getLoadedLines();
    EXPECT_TRUE (loaded.valid);
    EXPECT_EQ (loaded.numLines, 3);
    EXPECT_EQ (loaded.harmonic[2], 5);
    EXPECT_EQ (loaded.quadrature[1], lines.quadrature[1]);
    EXPECT_EQ (restored.getHumCanceller().getNumLines(), 3) << "the canceller was loaded with them";
    const auto again = restored.getProfileXml ("NoiseProfileV2L", 0);
    EXPECT_EQ (again->toString(), saved->toString());
    EXPECT_EQ (again->getChildByName ("Low")->getChildByName ("Hum"), nullptr);
}

//==============================================================================================
// Learning across a new preparation

enum class LearnStage
{
    fresh,
    automaticDone,
    automaticShort,
    manualDone,
    running,
    outcomeDecided // decided in a frame; the next block would act on it
};

struct PrepareCase
{
    const char* name;
    LearnStage stage;
    int stateBefore;
    int stateAfter;
    bool profileReplaced; // by the learn, against the profile the engine had before it
};

class LearnStateOnPrepare : public ::testing::TestWithParam<std::tuple<PrepareCase, bool>>
{};

// A new preparation fails only a learn that is actually running; every earlier outcome stands,
// and a learn whose outcome was already decided ends with that outcome. The low-band engine
// never reports a failure of its own and is never left learning.
TEST_P (LearnStateOnPrepare, FailsOnlyALearnInProgress)
{
    const auto& c = std::get<0> (GetParam());
    const bool highQuality = std::get<1> (GetParam());

    NoiseReducerV2 engine;
    if (c.stage == LearnStage::manualDone)
    {
        ASSERT_TRUE (engine.setTunable ("learn_auto", 0.0f));
    }
    if (c.stage == LearnStage::automaticShort)
    {
        // Enough noise-only audio for "short" but never for "done": decided after 4 s.
        for (const auto& [name, value] : { std::pair { "learn_max_sec", 4.0f },
                                           { "learn_need_sec", 30.0f },
                                           { "learn_ok_sec", 30.0f },
                                           { "learn_warn_sec", 0.0f } })
        {
            ASSERT_TRUE (engine.setTunable (name, value)) << name;
        }
    }
    prepareEngine (engine, highQuality);
    testing_support::commitWhiteNoiseProfile (engine, 0.5f);
    const auto previous = engine.getProfileStore().getProfileSource();
    auto& child = *engine.getLowEngine();
    const auto childPrevious = child.getProfileStore().getProfileSource();

    const auto input = noise (14.0, 0.01f, 7u);
    switch (c.stage)
    {
        case LearnStage::fresh: break;
        case LearnStage::automaticDone:
        case LearnStage::automaticShort:
            engine.startLearn (8.0);
            ASSERT_TRUE (feedUntil (engine, input, 4800, [&] { return ! engine.learning.load(); }));
            break;
        case LearnStage::manualDone:
            engine.startLearn (1.0);
            ASSERT_TRUE (feedUntil (engine, input, 4800, [&] { return ! engine.learning.load(); }));
            break;
        case LearnStage::running:
            engine.startLearn (8.0);
            feedUntil (engine, std::vector<float> (input.begin(), input.begin() + 48000), 4800, [] { return false; });
            break;
        case LearnStage::outcomeDecided:
            engine.startLearn (8.0);
            ASSERT_TRUE (feedUntil (engine, input, 512, [&] { return engine.getLearnOutcome() != 0; }));
            ASSERT_TRUE (engine.learning.load());
            break;
    }
    ASSERT_EQ (engine.learnState.load(), c.stateBefore);

    engine.prepare (rate);

    // A learn's build still running in the background is not waited for: it arrives with a
    // later block.
    for (int i = 0; i < 10 * 60 * 1000 && engine.building.load(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::vector<float> block (input.begin(), input.begin() + 480);
        engine.analyseBlock (block.data(), (int) block.size(), 1.0f);
        engine.processBlock (block.data(), (int) block.size(), 1.0f);
    }

    EXPECT_EQ (engine.learnState.load(), c.stateAfter);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_FALSE (child.learning.load());
    EXPECT_NE (child.learnState.load(), NoiseReducerV2::learnFailed);
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_TRUE (child.profileReady.load());
    EXPECT_EQ (engine.getProfileStore().getProfileSource() != previous, c.profileReplaced);
    EXPECT_EQ (child.getProfileStore().getProfileSource() != childPrevious, c.profileReplaced);
}

INSTANTIATE_TEST_SUITE_P (
    NoiseReducerV2, LearnStateOnPrepare,
    ::testing::Combine (::testing::Values (PrepareCase { "fresh", LearnStage::fresh, NoiseReducerV2::learnIdle,
                                                         NoiseReducerV2::learnIdle, false },
                                           PrepareCase { "automaticDone", LearnStage::automaticDone, NoiseReducerV2::learnDone,
                                                         NoiseReducerV2::learnDone, true },
                                           PrepareCase { "automaticShort", LearnStage::automaticShort, NoiseReducerV2::learnShort,
                                                         NoiseReducerV2::learnShort, true },
                                           PrepareCase { "manualDone", LearnStage::manualDone, NoiseReducerV2::learnIdle,
                                                         NoiseReducerV2::learnIdle, true },
                                           PrepareCase { "running", LearnStage::running, NoiseReducerV2::learnRunning,
                                                         NoiseReducerV2::learnFailed, false },
                                           PrepareCase { "outcomeDecided", LearnStage::outcomeDecided,
                                                         NoiseReducerV2::learnRunning, NoiseReducerV2::learnDone, true }),
                        ::testing::Bool()),
    [] (const auto& info)
    { return std::string (std::get<0> (info.param).name) + (std::get<1> (info.param) ? "HighQuality" : "LowLatency"); });

//==============================================================================================
// Tunables changed on another thread

// The message thread changes tunables between the audio thread's learn starts, as a host
// allows it (tunables change only while the audio thread is kept out: the processor writes
// them with processing suspended, which takes the host's callback lock; a mutex stands in for
// it here): every learn must still find the complete band layout and run automatically with
// unit statistics.
TEST (LearnBandEdges, TunableChangesOnAnotherThreadNeverTurnAnAutomaticLearnManual)
{
    NoiseReducerV2 engine;
    prepareEngine (engine, false);
    const auto edges = engine.getLearnBandEdges();
    ASSERT_EQ (edges.back(), engine.getActiveBins());

    constexpr int rounds = 20000;
    std::mutex callbackLock;
    std::atomic<int> changes { 0 }, starts { 0 };
    std::thread messageThread (
        [&]
        {
            while (changes.load() < rounds || starts.load() < rounds)
            {
                const std::lock_guard<std::mutex> suspended (callbackLock);
                engine.setTunable ("hq", (changes.load() & 1) != 0 ? 1.0f : 0.0f);
                changes.fetch_add (1);
            }
        });

    int manualStarts = 0;
    while (changes.load() < rounds || starts.load() < rounds)
    {
        const std::lock_guard<std::mutex> processing (callbackLock);
        engine.startLearn (8.0);
        if (! engine.isAutoLearn() || engine.learnState.load() != NoiseReducerV2::learnRunning)
            ++manualStarts;
        starts.fetch_add (1);
    }
    messageThread.join();

    EXPECT_EQ (manualStarts, 0) << "of " << starts.load() << " learns started during " << changes.load() << " changes";
    EXPECT_EQ (engine.getLearnBandEdges(), edges);

    // Once the changes are over, the same holds without any doubt.
    ASSERT_TRUE (engine.setTunable ("hq", 1.0f));
    engine.startLearn (8.0);
    EXPECT_TRUE (engine.isAutoLearn());
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnRunning);
    EXPECT_EQ (engine.getLearnUnitStatistics().getConfiguredBins(), engine.getActiveBins());
}

//==============================================================================================
// Bypass

struct BypassCase
{
    const char* name;
    int numSamples;
    bool stereo;
    bool clearedAfter;
};

class BypassFlag : public ::testing::TestWithParam<BypassCase>
{};

// The processor only sets the flag while bypassed; the next block analysed consumes it. A
// block of no samples analyses nothing and leaves it for the next real block.
TEST_P (BypassFlag, IsConsumedByTheNextAnalysedBlock)
{
    const auto& c = GetParam();
    NoiseReducerV2 left, right;
    prepareEngine (left, false);
    prepareEngine (right, false);
    left.bypassedFlag.store (true);
    right.bypassedFlag.store (true);

    std::vector<float> blockL ((std::size_t) std::max (1, c.numSamples), 0.1f), blockR = blockL;
    if (c.stereo)
    {
        NoiseReducerV2::processStereoBlock (left, right, blockL.data(), c.numSamples, blockR.data(), c.numSamples, 1.0f);
        EXPECT_EQ (right.bypassedFlag.load(), ! c.clearedAfter);
    }
    else
    {
        left.analyseBlock (blockL.data(), c.numSamples, 1.0f);
        left.processBlock (blockL.data(), c.numSamples, 1.0f);
    }
    EXPECT_EQ (left.bypassedFlag.load(), ! c.clearedAfter);

    // Nothing sets it again: the following blocks find it clear.
    if (c.clearedAfter)
    {
        left.analyseBlock (blockL.data(), c.numSamples, 1.0f);
        EXPECT_FALSE (left.bypassedFlag.load());
    }
}

INSTANTIATE_TEST_SUITE_P (NoiseReducerV2, BypassFlag,
                          ::testing::Values (BypassCase { "monoBlock", 512, false, true },
                                             BypassCase { "monoSingleSample", 1, false, true },
                                             BypassCase { "monoEmptyBlock", 0, false, false },
                                             BypassCase { "stereoBlock", 480, true, true },
                                             BypassCase { "stereoEmptyBlock", 0, true, false }),
                          [] (const auto& info) { return std::string (info.param.name); });
