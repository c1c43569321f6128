// The two engine roles: a main engine owns the parts only it uses (low-band engine, unit
// statistics, display, hum canceller, background jobs); a low-band engine has none of them and
// must run every entry point without reaching for them.
#include "engine/NoiseReducerV2.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

void feed (NoiseReducerV2& engine, std::vector<float>& signal, float amount)
{
    for (std::size_t start = 0; start < signal.size(); start += blockSize)
    {
        const int length = (int) std::min<std::size_t> (blockSize, signal.size() - start);
        engine.analyseBlock (signal.data() + start, length, amount);
        engine.processBlock (signal.data() + start, length, amount);
    }
}

struct RoleCase
{
    const char* name;
    bool lowBandOfMain; // the child of a main engine, otherwise the main engine itself
    NoiseReducerV2::Role role;
    bool hasLowEngine;
    bool hasBandEdges;
};

class EngineRole : public ::testing::TestWithParam<RoleCase>
{};
} // namespace

// The role decides what the engine is given: a low-band engine gets no low-band engine of its
// own and no learn bands, even with the unit statistics switched on.
TEST_P (EngineRole, DecidesTheMainEngineParts)
{
    const auto& c = GetParam();
    NoiseReducerV2 main;
    ASSERT_TRUE (main.setTunable ("nz_count", 1.0f));
    ASSERT_TRUE (main.setTunable ("hq", 1.0f));
    main.prepare (rate);
    ASSERT_NE (main.getLowEngine(), nullptr);
    const NoiseReducerV2& engine = c.lowBandOfMain ? *main.getLowEngine() : main;

    EXPECT_EQ (engine.getRole(), c.role);
    EXPECT_EQ (engine.isMainEngine(), c.role == NoiseReducerV2::Role::main);
    EXPECT_EQ (engine.isChildEngine(), c.role == NoiseReducerV2::Role::lowBand);
    EXPECT_EQ (engine.getLowEngine() != nullptr, c.hasLowEngine);
    EXPECT_EQ (! engine.getLearnBandEdges().empty(), c.hasBandEdges);
    EXPECT_TRUE (engine.isDeltaOutput()) << "both output their removal in High Quality";
}

INSTANTIATE_TEST_SUITE_P (NoiseReducerV2, EngineRole,
                          ::testing::Values (RoleCase { "main", false, NoiseReducerV2::Role::main, true, true },
                                             RoleCase { "lowBand", true, NoiseReducerV2::Role::lowBand, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A low-band engine standing alone (no main engine above it) has no main-engine parts at all:
// preparation, bypass, learning, profile save and restore and processing must all get by
// without them, and it still learns its profile and removes only its low band.
TEST (EngineRoles, ALowBandEngineStandingAloneRunsEveryEntryPoint)
{
    using namespace engine_test;
    NoiseReducerV2ForTesting engine (NoiseReducerV2::Role::lowBand);
    ASSERT_TRUE (engine.setTunable ("learn_auto", 0.0f));
    ASSERT_TRUE (engine.setTunable ("nz_count", 1.0f)); // a main engine would collect unit statistics
    engine.prepare (rate);
    ASSERT_TRUE (engine.hasFft());
    EXPECT_EQ (engine.getFftSize(), 4096);
    EXPECT_EQ (engine.getActiveBins(), 171); // floor (2000 / (48000 / 4096)) + 1
    EXPECT_EQ (engine.getLatencySamples(), 4096 + 1024);

    engine.bypassedFlag.store (true);
    engine.startLearn (1.0);
    ASSERT_TRUE (engine.learning.load());
    auto noisy = noise ((int) (2.0 * rate), 0.05f, 11u);
    feed (engine, noisy, 1.0f);
    EXPECT_FALSE (engine.bypassedFlag.load()) << "consumed with nothing to restart";
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_GT (engine.getFramesAnalysedWhileLearning(), 0);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnIdle) << "a manual learn leaves the state";
    EXPECT_EQ (engine.getNoiseOnlySeconds(), 0.0f) << "no unit statistics";

    // Its own profile, saved and restored.
    const auto saved = engine.getProfileXml ("NoiseProfileV2L", 0);
    ASSERT_NE (saved, nullptr);
    engine.clearProfile();
    EXPECT_FALSE (engine.profileReady.load());
    EXPECT_TRUE (engine.restoreProfileXml (*saved).restored);
    EXPECT_TRUE (engine.profileReady.load());

    // Told to remove everything, it outputs its low band (below the crossover) and nothing
    // above its active bins.
    engine.reset();
    removeEverything (engine);
    auto mixed = tones ((int) (2.0 * rate), rate, { 60.0, 6000.0 }, 0.1f);
    feed (engine, mixed, 1.0f);
    const int from = (int) rate, length = (int) (0.5 * rate);
    EXPECT_NEAR (toDb (toneAmplitude (mixed, from, length, 60.0, rate) / 0.1), 0.0, 0.5);
    EXPECT_LT (toDb (toneAmplitude (mixed, from, length, 6000.0, rate) / 0.1), -80.0);
}

// The processor sets the floor on each main engine only; the low-band engine takes its main
// engine's record, whatever the role's parts.
TEST (EngineRoles, TheLowBandEngineTakesTheFloorOfItsMainEngine)
{
    NoiseReducerV2 main;
    main.prepare (rate);
    const FloorSettings set { -41.5f, true, -3.25f };
    main.setFloorSettings (set);

    ASSERT_NE (main.getLowEngine(), nullptr);
    for (const NoiseReducerV2* engine : { &main, main.getLowEngine() })
    {
        const auto got = engine->getFloorSettings();
        EXPECT_EQ (got.floorDb, set.floorDb) << engine->isMainEngine();
        EXPECT_EQ (got.adaptOn, set.adaptOn) << engine->isMainEngine();
        EXPECT_EQ (got.adaptDb, set.adaptDb) << engine->isMainEngine();
    }
}

// A main engine's low-band engine learns alongside it, unless the caller reads only the main
// engine's profile (a background job's temporary engine), which then learns alone and ends
// with the same profile.
TEST (EngineRoles, TheLowBandEngineLearnsOnlyWhenItsProfileIsWanted)
{
    using namespace engine_test;
    std::vector<float> profiles[2];
    for (const bool wanted : { true, false })
    {
        NoiseReducerV2 main;
        ASSERT_TRUE (main.setTunable ("learn_auto", 0.0f));
        main.learnsLowBand = wanted;
        main.prepare (rate);
        main.startLearn (1.0);
        EXPECT_EQ (main.getLowEngine()->learning.load(), wanted);

        auto noisy = noise ((int) (2.0 * rate), 0.05f, 12u);
        feed (main, noisy, 1.0f);
        EXPECT_TRUE (main.profileReady.load());
        EXPECT_EQ (main.getLowEngine()->profileReady.load(), wanted);
        profiles[wanted ? 0 : 1] = main.getProfileStore().getProfileSource();
    }
    ASSERT_FALSE (profiles[0].empty());
    EXPECT_EQ (profiles[0], profiles[1]);
}
