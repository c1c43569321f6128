// Moving a legacy project to the second-generation engine: profiles, resonance settings,
// latency, undo, and the version a restored state brings back.
#include "app/OfflineLearn.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

using namespace testing_support;

namespace
{
// Legacy profiles are built for this rate even where the harness runs at 96 kHz, so the latency
// test restores 48 kHz profiles there.
constexpr double rate = 48000.0;
// Different noise on the two channels, so a profile carried into the wrong channel, or only
// one channel carried, shows in the removal.
constexpr float noiseRms[2] = { 0.01f, 0.04f };

using Values = std::map<juce::String, float>;

// Reads a parameter in its own units rather than the host's 0..1. The id must name an existing
// parameter, because the pointer is used unchecked.
float plain (CalmoraAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Sets a value by the path a host uses. It passes through the 0..1 range, so reading it back can
// differ by rounding, which is why several checks below allow a small tolerance.
void setPlain (CalmoraAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A project saved with the legacy engine: both channels' legacy profiles and the given settings.
juce::MemoryBlock legacyProject (const Values& values, bool rsCarried = false, bool withProfiles = true)
{
    // A throwaway instance supplies the document, so parameters missing from `values` are saved at
    // a new instance's defaults and restoring the project writes those too.
    CalmoraAudioProcessor processor;
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
    auto document = documentOf (saveState (processor));
    // The instance itself is not switched to the legacy engine; the saved document is relabelled
    // instead. Both attributes are overwritten, so what the instance wrote for them does not
    // matter.
    document->setAttribute ("dspVersion", 1);
    document->setAttribute ("rsCarried", rsCarried ? 1 : 0);
    if (withProfiles)
        for (int channel = 0; channel < 2; ++channel)
            document->addChildElement (
                legacyWhiteNoiseProfileXml (noiseRms[channel], rate, channel == 0 ? "NoiseProfileL" : "NoiseProfileR").release());
    return encodeState (*document);
}

// Restores a state that must be accepted whole, profiles included. A failed ASSERT leaves this
// helper but not the calling test, which goes on with the failure recorded.
void restore (CalmoraAudioProcessor& processor, const juce::MemoryBlock& state)
{
    const auto result = processor.restoreState (state.getData(), (int) state.getSize());
    ASSERT_TRUE (result.refusal.isEmpty()) << result.refusal;
    ASSERT_TRUE (result.profileRefusals.isEmpty()) << result.profileRefusals.joinIntoString ("\n");
}

// Unit noise scaled per channel to the levels the profiles describe, 0.01 and 0.04, about 12 dB
// apart. Callers that want to compare two measurements pass the same seed.
juce::AudioBuffer<float> channelNoise (int seconds, juce::uint32 seed)
{
    auto noise = gaussianNoise (2, seconds * (int) rate, 1.0f, seed);
    for (int channel = 0; channel < 2; ++channel)
        noise.applyGain (channel, 0, noise.getNumSamples(), noiseRms[channel]);
    return noise;
}

// Output level against input level per channel (dB), over the last two seconds.
std::array<double, 2> removalDb (ProcessorHarness& harness, juce::uint32 seed)
{
    // Six seconds are rendered and the last two measured, so the first four (192000 samples) leave
    // the engine time to settle.
    const auto input = channelNoise (6, seed);
    const auto output = harness.run (input, 512);
    const int length = 2 * (int) rate, from = input.getNumSamples() - length;
    std::array<double, 2> removal {};
    for (int channel = 0; channel < 2; ++channel)
    {
        // One-channel copies keep the two channels' levels apart, so a profile missing on one side
        // cannot hide behind the other.
        juce::AudioBuffer<float> in (1, input.getNumSamples()), out (1, output.getNumSamples());
        in.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
        out.copyFrom (0, 0, output, channel, 0, output.getNumSamples());
        // Output sample n answers input sample n - latency, so the input window starts earlier by
        // that much: at a latency of 2560 it begins at 189440 for an output window at 192000. A
        // positive result means level was removed.
        removal[(size_t) channel] = rmsDb (in, from - harness.latency(), length) - rmsDb (out, from, length);
    }
    return removal;
}

// Resonance values that differ from the ones the carry should produce in the tests below, so a
// carry that did not happen, or one that should not have, is visible.
const Values resonanceStart { { "rsOn", 0.0f }, { "rsDepth", 3.0f }, { "rsLow", 1000.0f }, { "rsHigh", 2000.0f } };
} // namespace

// Measures removal through the same harness before and after the switch, then compares the carried
// profiles with ones the second generation learned from noise of the same levels.
TEST (EngineSwitch, EachChannelsProfileIsCarriedSoNoiseReductionWorksAtOnce)
{
    ProcessorHarness harness (2, rate, 512);
    // The deepest floor, so that the removal shows how well the profile matches the noise
    // rather than where the floor stops it.
    restore (*harness.processor, legacyProject ({ { "nrEnabled", 1.0f }, { "nrFloor", -40.0f } }));
    ASSERT_EQ (harness.processor->getDspVersion(), 1);
    // Printed for comparison further down but not asserted: the two generations need not remove
    // the same amount.
    const auto legacyRemoval = removalDb (harness, 3);

    ASSERT_TRUE (harness.processor->switchToSecondGeneration());
    ASSERT_EQ (harness.processor->getDspVersion(), 2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (engineOf (*harness.processor, channel).profileReady.load()) << channel;
    const auto carriedRemoval = removalDb (harness, 4);

    // The same noise learned by the second generation itself.
    ProcessorHarness fresh (2, rate, 512);
    // The learn gets its own seed, so the fresh profile describes the noise's level and not the
    // very samples measured later.
    const auto learned = rq5::learnOffline (*fresh.processor, channelNoise (10, 5), rate, 512);
    ASSERT_TRUE (learned.started);
    ASSERT_NE (learned.learnState, NoiseReducerV2::learnFailed);
    fresh.setParameter ("nrEnabled", 1.0f);
    fresh.setParameter ("nrFloor", -40.0f);
    // Seed 4 again, as for the carried profiles, so the two removals compared below come from the
    // same input.
    const auto freshRemoval = removalDb (fresh, 4);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::cout << "[          ] channel " << channel << ": removal " << legacyRemoval[(size_t) channel]
                  << " dB before the switch, " << carriedRemoval[(size_t) channel] << " dB after, "
                  << freshRemoval[(size_t) channel] << " dB with a fresh learn" << std::endl;
        // The absolute bound is needed beside the comparison: two engines that both removed
        // nothing would agree within 1 dB.
        EXPECT_GT (carriedRemoval[(size_t) channel], 15.0) << channel;
        EXPECT_NEAR (carriedRemoval[(size_t) channel], freshRemoval[(size_t) channel], 1.0) << channel;
    }
}

TEST (EngineSwitch, AProjectWithoutLegacyProfilesEndsWithoutProfilesEvenIfTheIdleEnginesHadOne)
{
    ProcessorHarness harness (2, rate, 512);
    // Put into the second-generation engines before the legacy project arrives. If the switch
    // merely skipped channels without a legacy profile, this one would come back into use for a
    // project that never had it.
    const auto stale = whiteNoiseProfileXml (rate, true, 0.02f);
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (harness.processor->loadNoiseProfile (channel, *stale).restored);

    restore (*harness.processor, legacyProject ({}, false, false));
    ASSERT_TRUE (harness.processor->switchToSecondGeneration());
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_FALSE (engineOf (*harness.processor, channel).profileReady.load()) << channel;
}

// Takes a second-generation profile to the legacy engine and back, and expects the very same
// values, with no tolerance for resampling or rounding.
TEST (EngineSwitch, ProfilesCarryBackToTheLegacySizeAndForwardAgainUnchanged)
{
    ProcessorHarness harness (2, rate, 512);
    harness.setParameter ("quality", 0.0f);
    // A quality change is applied by a deferred update. It is run here so that the engines are in
    // Low Latency before the profiles are committed to them.
    harness.processor->handleUpdateNowIfNeeded();
    for (int channel = 0; channel < 2; ++channel)
        commitWhiteNoiseProfile (engineOf (*harness.processor, channel), noiseRms[channel]);
    // Copies, not references: the stores are rewritten by the switches below, and these are what
    // the result is compared with.
    std::vector<float> before[2];
    for (int channel = 0; channel < 2; ++channel)
        before[channel] = engineOf (*harness.processor, channel).getProfileStore().getProfileSource();

    harness.processor->setDspVersion (1, true);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto legacy = legacyEngineOf (*harness.processor, channel).getProfileXml ("NoiseProfile");
        ASSERT_NE (legacy, nullptr) << channel;
        // 1025 bins belong to a 2048-point transform (2048 / 2 + 1).
        EXPECT_EQ (legacy->getIntAttribute ("numBins"), 1025);
        EXPECT_EQ (legacy->getIntAttribute ("ready"), 1);
    }

    harness.processor->setDspVersion (2, true);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& after = engineOf (*harness.processor, channel).getProfileStore().getProfileSource();
        // Sizes must match before the comparison, since std::equal reads as many values from
        // `before` as `after` holds.
        ASSERT_EQ (after.size(), before[channel].size());
        EXPECT_TRUE (std::equal (after.begin(), after.end(), before[channel].begin())) << channel;
    }
}

// On/off and the two frequencies are carried as they are, and the depth is 24 dB times the legacy
// amount. The legacy parameters are read, not consumed.
TEST (EngineSwitch, TheFirstSwitchCarriesTheLegacyResonanceSettings)
{
    struct Case
    {
        // The legacy settings in the project, then what the resonance module must show after the
        // switch.
        float enabled, amount, lowHz, highHz;
        float rsOn, rsDepth;
    };
    // Amount 0.5 gives 12 dB, 0.25 gives 6, 1 gives 24. The second case is switched off yet still
    // carries its depth and range; the last has amount 0 and stays on with a depth of 0.
    const Case cases[] = {
        { 1.0f, 0.5f, 300.0f, 5000.0f, 1.0f, 12.0f },
        { 0.0f, 0.25f, 150.0f, 9000.0f, 0.0f, 6.0f },
        { 1.0f, 1.0f, 20.0f, 20000.0f, 1.0f, 24.0f },
        { 1.0f, 0.0f, 800.0f, 900.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << " enabled " << c.enabled);
        CalmoraAudioProcessor processor;
        Values values (resonanceStart);
        // Starts opposite to the expected result, so an untouched switch fails the check. The
        // insert below adds just the legacy ids, which are not in the map yet, as insert would not
        // replace an existing key.
        values["rsOn"] = 1.0f - c.rsOn;
        values.insert ({ { "resoEnabled", c.enabled },
                         { "resoAmount", c.amount },
                         { "resoLowFreq", c.lowHz },
                         { "resoHighFreq", c.highHz } });
        restore (processor, legacyProject (values));
        ASSERT_FALSE (processor.isRsCarried());

        ASSERT_TRUE (processor.switchToSecondGeneration());
        EXPECT_TRUE (processor.isRsCarried());
        EXPECT_EQ (plain (processor, "rsOn"), c.rsOn);
        EXPECT_NEAR (plain (processor, "rsDepth"), c.rsDepth, 1e-4);
        EXPECT_NEAR (plain (processor, "rsLow"), c.lowHz, 0.01);
        EXPECT_NEAR (plain (processor, "rsHigh"), c.highHz, 0.01);
        // The legacy settings stay as they were.
        EXPECT_NEAR (plain (processor, "resoAmount"), c.amount, 1e-6);
        EXPECT_EQ (plain (processor, "resoEnabled"), c.enabled);

        EXPECT_FALSE (processor.switchToSecondGeneration()) << "nothing left to switch";
        // The flag must reach the saved state, or the next session would carry the legacy settings
        // again over later edits.
        EXPECT_EQ (documentOf (saveState (processor))->getIntAttribute ("rsCarried"), 1);
    }
}

// With the flag set in the project, the legacy amount of 0.5 must not turn the depth of 3 into 12:
// the resonance values saved with the project win.
TEST (EngineSwitch, AProjectThatCarriedItsResonanceSettingsBeforeKeepsTheCurrentOnes)
{
    CalmoraAudioProcessor processor;
    Values values (resonanceStart);
    values.insert ({ { "resoEnabled", 1.0f }, { "resoAmount", 0.5f } });
    restore (processor, legacyProject (values, true));

    ASSERT_TRUE (processor.switchToSecondGeneration());
    EXPECT_TRUE (processor.isRsCarried());
    for (const auto& [id, value] : resonanceStart)
        EXPECT_EQ (plain (processor, id.toRawUTF8()), value) << id;
}

// Version, carried flag, resonance values, profiles and latency must move together in both
// directions as one history step.
TEST (EngineSwitch, TheSwitchIsOneUndoStepThatRedoesWithoutCarryingAgain)
{
    ProcessorHarness harness (2, rate, 512);
    auto& processor = *harness.processor;
    Values values (resonanceStart);
    values.insert ({ { "resoEnabled", 1.0f }, { "resoAmount", 0.5f }, { "resoLowFreq", 300.0f }, { "resoHighFreq", 5000.0f } });
    restore (processor, legacyProject (values));
    const auto legacyProfile = legacyEngineOf (processor, 1).getProfileXml ("NoiseProfile");
    ASSERT_NE (legacyProfile, nullptr);
    // Restoring a project leaves nothing to undo, so the step found after the switch can only be
    // the switch itself.
    EXPECT_FALSE (processor.canUndo());
    EXPECT_EQ (harness.latency(), 2560);

    ASSERT_TRUE (processor.switchToSecondGeneration());
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Switch engine");
    const int secondGenerationLatency = harness.latency();
    // What the carry makes of the legacy settings above: 0.5 times 24 gives the depth of 12.
    const Values carried { { "rsOn", 1.0f }, { "rsDepth", 12.0f }, { "rsLow", 300.0f }, { "rsHigh", 5000.0f } };

    // The second round undoes a switch that was itself redone, which shows that a redo leaves the
    // history able to go back again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (processor.undoOrRedo (true));
        EXPECT_EQ (processor.getDspVersion(), 1);
        // The flag goes back with the step; left set, it would claim a carry whose values have
        // just been undone.
        EXPECT_FALSE (processor.isRsCarried());
        EXPECT_EQ (harness.latency(), 2560);
        for (const auto& [id, value] : resonanceStart)
            EXPECT_NEAR (plain (processor, id.toRawUTF8()), value, 1e-3) << id;
        const auto back = legacyEngineOf (processor, 1).getProfileXml ("NoiseProfile");
        ASSERT_NE (back, nullptr);
        // The false argument means that the order of attributes must match too, so the profile has
        // to come back as it was first written.
        EXPECT_TRUE (back->isEquivalentTo (legacyProfile.get(), false));
        EXPECT_FALSE (processor.canUndo()) << "the switch was a single step";

        ASSERT_TRUE (processor.undoOrRedo (false));
        EXPECT_EQ (processor.getDspVersion(), 2);
        EXPECT_TRUE (processor.isRsCarried());
        EXPECT_EQ (harness.latency(), secondGenerationLatency);
        for (const auto& [id, value] : carried)
            EXPECT_NEAR (plain (processor, id.toRawUTF8()), value, 1e-3) << id;
        EXPECT_TRUE (engineOf (processor, 1).profileReady.load());
        EXPECT_FALSE (processor.canRedo());
    }
}

// The reported latency follows the engine: 1.25 times the FFT size the second generation runs
// at this rate and quality (the low band's, twice the main one, in High Quality).
TEST (EngineSwitch, TheLatencyReportedToTheHostFollowsTheSwitch)
{
    struct Case
    {
        double sampleRate;
        bool highQuality;
        int fftSize;
    };
    // Expected latencies are 4096 + 1024 = 5120 for the first two cases and 8192 + 2048 = 10240
    // for the last.
    for (const auto& c : { Case { 48000.0, true, 4096 }, Case { 96000.0, false, 4096 }, Case { 96000.0, true, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << (c.highQuality ? " High Quality" : " Low Latency"));
        ProcessorHarness harness (2, c.sampleRate, 512);
        harness.setParameter ("quality", c.highQuality ? 1.0f : 0.0f);
        harness.processor->handleUpdateNowIfNeeded();
        // The quality is named in the project as well, because a restored state brings its own
        // value and would otherwise undo the harness's choice in the Low Latency case.
        restore (*harness.processor, legacyProject ({ { "quality", c.highQuality ? 1.0f : 0.0f } }));
        // The legacy engine reports the same latency at both rates and in both qualities.
        EXPECT_EQ (harness.latency(), 2560);

        ASSERT_TRUE (harness.processor->switchToSecondGeneration());
        EXPECT_EQ (harness.latency(), c.fftSize + c.fftSize / 4);
    }
}

// Restoring alone must not carry anything. The carry belongs to the user's switch, so until then
// the resonance module shows the state's values or, where the state has none, those already
// present.
TEST (EngineSwitch, ARestoredLegacyStateLeavesTheResonanceModuleAlone)
{
    // A state that names resonance values, and one that does not (the present ones stay).
    for (bool named : { true, false })
    {
        SCOPED_TRACE (named ? "values in the state" : "no values in the state");
        CalmoraAudioProcessor processor;
        const Values present { { "rsOn", 1.0f }, { "rsDepth", 7.0f }, { "rsLow", 444.0f }, { "rsHigh", 4444.0f } };
        for (const auto& [id, value] : present)
            setPlain (processor, id, value);

        // If the restore did carry these, the depth would become 18 (0.75 times 24) and the low
        // limit 500, neither of which is expected below.
        Values values { { "resoEnabled", 1.0f }, { "resoAmount", 0.75f }, { "resoLowFreq", 500.0f } };
        if (named)
            values.insert (resonanceStart.begin(), resonanceStart.end());
        auto state = legacyProject (values);
        if (! named)
        {
            // A saved state names the resonance values even when `values` does not, so their
            // elements are taken out by id to get a project without them.
            auto document = documentOf (state);
            for (const auto& [id, value] : resonanceStart)
                document->removeChildElement (document->getChildByAttribute ("id", id), true);
            state = encodeState (*document);
        }

        restore (processor, state);
        EXPECT_EQ (processor.getDspVersion(), 1);
        EXPECT_FALSE (processor.isRsCarried());
        for (const auto& [id, value] : named ? resonanceStart : present)
            EXPECT_EQ (plain (processor, id.toRawUTF8()), value) << id;
    }
}

// Renders a legacy project in the instance that saved it and in one that reopened it, and expects
// identical samples and an identical second save.
TEST (EngineSwitch, AVersionOneProjectRendersTheSameAfterSaveAndRestore)
{
    const Values settings { { "nrEnabled", 1.0f }, { "outputGain", -4.5f }, { "eq2En", 1.0f },
                            { "eq2Gain", 5.0f },   { "resoEnabled", 1.0f }, { "resoAmount", 0.6f } };
    ProcessorHarness original (2, rate, 512);
    restore (*original.processor, legacyProject (settings));
    // Changed after the restore, so the save has to pick up a live edit and not just repeat the
    // project it was given.
    original.setParameter ("calmoAmount", 0.8f);
    const auto saved = saveState (*original.processor);

    // Restored, then prepared, as a host reopens a project; the original instance is prepared
    // again so that both start from silence.
    ProcessorHarness reopened (2, rate, 512);
    restore (*reopened.processor, saved);
    EXPECT_EQ (reopened.processor->getDspVersion(), 1);
    reopened.processor->prepareToPlay (rate, 512);
    original.processor->prepareToPlay (rate, 512);

    const auto input = channelNoise (3, 9);
    const auto a = original.run (input, 512);
    const auto b = reopened.run (input, 512);
    // Compares the bytes of the samples, so even a difference in the last bit fails.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (
            std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()), 0)
            << channel;
    // Saved after preparing and rendering, so this also shows that playing the project does not
    // alter its state.
    EXPECT_TRUE (saveState (*reopened.processor) == saved);
}
