// What the processor tells of its engines and asks of them for the editor and the renderer:
// the monitors, the learn status of either generation and per-channel noise profiles.
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
// An RMS of 0.01 is -40 dB relative to 1.0 (20 * log10 (0.01)). Both generations' profile fixtures
// are built at this level.
constexpr float noiseRms = 0.01f;
} // namespace

// Each monitor is set once, then looked at twice: as the flag stored in the engines of either
// generation, and as the processor's getter, which also depends on the active generation.
TEST (ProcessorEngineApi, TheMonitorsReachEveryEngineThatHasThemAndReadAsTheActiveGenerationHearsThem)
{
    struct Case
    {
        int version;
        bool noise, resonance;
    };
    for (const auto& c : { Case { 2, true, false }, Case { 2, false, true }, Case { 2, true, true }, Case { 2, false, false },
                           Case { 1, true, false }, Case { 1, false, true }, Case { 1, true, true } })
    {
        SCOPED_TRACE (juce::String ("generation ") + juce::String (c.version) + (c.noise ? " noise" : "")
                      + (c.resonance ? " resonance" : ""));
        CalmoraAudioProcessor processor;
        processor.setDspVersion (c.version, false);
        processor.setNoiseMonitor (c.noise);
        processor.setResonanceMonitor (c.resonance);

        for (int channel = 0; channel < 2; ++channel)
        {
            // These three checks do not depend on c.version: the inactive generation must hold the
            // flags too, or a later switch would lose them.
            EXPECT_EQ (engineOf (processor, channel).noiseMonitor.load(), c.noise) << channel;
            EXPECT_EQ (legacyEngineOf (processor, channel).noiseMonitor.load(), c.noise) << channel;
            EXPECT_EQ (engineOf (processor, channel).resonanceMonitor.load(), c.resonance) << channel;
        }
        EXPECT_EQ (processor.isNoiseMonitorOn(), c.noise);
        // For { 1, false, true } the flag was found set in the engines just above, yet the getter
        // must answer false while generation 1 is active.
        EXPECT_EQ (processor.isResonanceMonitorOn(), c.resonance && c.version == 2) << "the legacy engine has none";

        // What is heard survives a switch of generation.
        processor.setDspVersion (3 - c.version, false);
        EXPECT_EQ (processor.isNoiseMonitorOn(), c.noise);
        // Generation 2 is active now exactly when the case began with 1, so { 1, false, true }
        // goes from false to true without the monitor being set again.
        EXPECT_EQ (processor.isResonanceMonitorOn(), c.resonance && c.version == 1);
    }
}

// The engines' fields are written directly and no audio runs. Left and right, and both
// generations, get different values, so a status read from the wrong engine shows.
TEST (ProcessorEngineApi, TheLearnStatusIsThatOfTheActiveGenerationsLeftEngineWithEitherEnginesBuild)
{
    CalmoraAudioProcessor processor;
    auto& left = engineOf (processor, 0);
    left.learning = true;
    // 0.25 and 0.75 are exact in binary, so the progress can be compared without a tolerance.
    left.learnProgress = 0.25f;
    left.learnState = NoiseReducerV2::learnRunning;
    engineOf (processor, 1).building = true;
    auto& legacyLeft = legacyEngineOf (processor, 0);
    legacyLeft.profileReady = true;
    legacyLeft.learnProgress = 0.75f;
    legacyEngineOf (processor, 1).learning = true; // never the right engine's

    auto status = processor.getLearnStatus();
    EXPECT_TRUE (status.capturing);
    EXPECT_FALSE (status.armed);
    // Capturing alone counts as learning, since armed is false here.
    EXPECT_TRUE (status.isLearning());
    EXPECT_TRUE (status.building) << "engine R still builds";
    EXPECT_FALSE (status.hasProfile);
    EXPECT_EQ (status.progress, 0.25f);
    EXPECT_EQ (status.result, LearnStatus::running);

    processor.setDspVersion (1, false);
    status = processor.getLearnStatus();
    EXPECT_FALSE (status.capturing);
    EXPECT_FALSE (status.isLearning());
    // Engine R of the second generation still has building set, so this also shows that the
    // inactive generation's flag is not reported.
    EXPECT_FALSE (status.building) << "the legacy engine builds nothing afterwards";
    EXPECT_TRUE (status.hasProfile);
    EXPECT_EQ (status.progress, 0.75f);
    EXPECT_EQ (status.result, LearnStatus::idle) << "the legacy engine has no outcome codes";
}

TEST (ProcessorEngineApi, ANoiseProfileLoadsIntoItsChannelOnlyAndARefusedOneKeepsWhatWasThereWithTheEnginesReason)
{
    ProcessorHarness harness (2, rate, 512);
    auto& processor = *harness.processor;
    const auto profile = whiteNoiseProfileXml (rate, false, noiseRms);

    const auto loaded = processor.loadNoiseProfile (1, *profile);
    EXPECT_TRUE (loaded.restored);
    EXPECT_TRUE (loaded.refusal.isEmpty());
    EXPECT_TRUE (processor.hasNoiseProfile (1));
    EXPECT_FALSE (processor.hasNoiseProfile (0));
    EXPECT_FALSE (processor.isSuspended()) << "processing resumes after the load";
    // Taken before the refused load as the reference for channel 1. The later save must use the
    // same tag, because isEquivalentTo compares tag names too.
    const auto before = processor.saveNoiseProfile (1, "P");

    // A damaged header: the engine's own refusal, and channel 1 keeps its profile.
    auto damaged = std::make_unique<juce::XmlElement> (*profile);
    damaged->setAttribute ("numBins", 2);
    // A separate engine at the same rate refuses the same XML, which gives the expected text
    // without spelling it out here.
    NoiseReducerV2 standalone;
    standalone.prepare (rate);
    const auto engineRefusal = standalone.restoreProfileXml (*damaged).refusal;
    // Without this stop, two empty refusals would compare equal below.
    ASSERT_TRUE (engineRefusal.contains ("invalid header")) << engineRefusal;

    const auto refused = processor.loadNoiseProfile (1, *damaged);
    EXPECT_FALSE (refused.restored);
    EXPECT_EQ (refused.refusal, engineRefusal);
    EXPECT_TRUE (processor.hasNoiseProfile (1));
    ASSERT_NE (before, nullptr);
    EXPECT_TRUE (processor.saveNoiseProfile (1, "P")->isEquivalentTo (before.get(), false));
    EXPECT_FALSE (processor.isSuspended());
}

TEST (ProcessorEngineApi, ASavedNoiseProfileLoadsIntoAnotherProcessorAsTheSameProfile)
{
    ProcessorHarness first (2, rate, 512), second (2, rate, 512);
    ASSERT_TRUE (first.processor->loadNoiseProfile (0, *whiteNoiseProfileXml (rate, true, noiseRms)).restored);

    const auto saved = first.processor->saveNoiseProfile (0, "NoiseProfileV2L");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "NoiseProfileV2L");
    ASSERT_TRUE (second.processor->loadNoiseProfile (0, *saved).restored);
    // With false, the order of the attributes must match as well as their values.
    EXPECT_TRUE (second.processor->saveNoiseProfile (0, "NoiseProfileV2L")->isEquivalentTo (saved.get(), false));

    // A channel without a finished learn still writes its element, marked as not ready: a file
    // made from it does not pass for a learned profile.
    const auto empty = first.processor->saveNoiseProfile (1, "NoiseProfileV2R");
    ASSERT_NE (empty, nullptr);
    // The default of -1 tells a missing attribute from a written 0.
    EXPECT_EQ (empty->getIntAttribute ("ready", -1), 0);
}

// The generation is switched before the load, because the active one decides which engine receives
// the profile.
TEST (ProcessorEngineApi, WithTheLegacyEngineProfilesGoToAndComeFromTheLegacyEngines)
{
    ProcessorHarness harness (2, rate, 512);
    auto& processor = *harness.processor;
    processor.setDspVersion (1, false);

    ASSERT_TRUE (processor.loadNoiseProfile (0, *legacyWhiteNoiseProfileXml (noiseRms, rate)).restored);
    EXPECT_TRUE (processor.hasNoiseProfile (0));
    EXPECT_TRUE (legacyEngineOf (processor, 0).profileReady.load());
    EXPECT_FALSE (engineOf (processor, 0).profileReady.load());

    const auto saved = processor.saveNoiseProfile (0, "NoiseProfileL");
    ASSERT_NE (saved, nullptr);
    // 1025 is 2048 / 2 + 1, the bin count of a 2048-point real transform.
    EXPECT_EQ (saved->getIntAttribute ("numBins"), 1025);
    EXPECT_EQ (saved->getIntAttribute ("ready"), 1);
}
