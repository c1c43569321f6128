// The processor hosting the channel engines: what it passes them and what comes out.
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr float noiseRms = 0.01f;

void loadProfile (CalmoraAudioProcessor& processor, bool highQuality)
{
    const auto xml = whiteNoiseProfileXml (rate, highQuality, noiseRms);
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (processor.loadNoiseProfile (channel, *xml).restored);
}
} // namespace

TEST (EngineHosting, StereoNoiseIsReducedByTheFloorOnBothChannels)
{
    for (bool highQuality : { false, true })
    {
        ProcessorHarness harness (2, rate, 512);
        harness.setParameter ("quality", highQuality ? 1.0f : 0.0f);
        harness.processor->handleUpdateNowIfNeeded();
        loadProfile (*harness.processor, highQuality);
        harness.setParameter ("nrEnabled", 1.0f);
        harness.setParameter ("nrFloor", -30.0f);

        const auto input = gaussianNoise (2, 5 * (int) rate, noiseRms, 21);
        const auto output = harness.run (input, 512);
        const int from = 2 * (int) rate, length = 2 * (int) rate;

        for (int channel = 0; channel < 2; ++channel)
        {
            juce::AudioBuffer<float> in (1, input.getNumSamples()), out (1, output.getNumSamples());
            in.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
            out.copyFrom (0, 0, output, channel, 0, output.getNumSamples());
            EXPECT_NEAR (rmsDb (out, from + harness.latency(), length) - rmsDb (in, from, length), -30.0, 1.0)
                << (highQuality ? "High Quality" : "Low Latency") << ", channel " << channel;
        }
        EXPECT_EQ (engineOf (*harness.processor, 0).partnerEngine.load(), &engineOf (*harness.processor, 1));
        EXPECT_EQ (engineOf (*harness.processor, 1).partnerEngine.load(), &engineOf (*harness.processor, 0));
    }
}

TEST (EngineHosting, AMonoLayoutUsesOnlyEngineLUnlinked)
{
    ProcessorHarness harness (1, rate, 256);
    harness.run (gaussianNoise (1, 10000, noiseRms, 22), 256);
    EXPECT_GT (engineOf (*harness.processor, 0).getInputSampleCount(), 0);
    EXPECT_EQ (engineOf (*harness.processor, 1).getInputSampleCount(), 0);
    EXPECT_EQ (engineOf (*harness.processor, 0).partnerEngine.load(), nullptr);
    EXPECT_EQ (engineOf (*harness.processor, 1).partnerEngine.load(), nullptr);
}

TEST (EngineHosting, NoiseReductionOffStillRunsTheEnginesWithTheSameLatency)
{
    ProcessorHarness harness (2, rate, 512);
    loadProfile (*harness.processor, true);
    const int latency = harness.latency();
    const auto input = gaussianNoise (2, 20000, noiseRms, 23);

    const auto off = harness.run (input, 512);
    EXPECT_EQ (maxDifferenceDelayed (off, input, latency), 0.0f) << "off: the delayed input";
    EXPECT_EQ (engineOf (*harness.processor, 0).getInputSampleCount(), input.getNumSamples());

    harness.setParameter ("nrEnabled", 1.0f);
    harness.run (input, 512);
    EXPECT_EQ (harness.latency(), latency);
}

// The processor's output is exactly what the two engines give for the same input, with the
// amount the processor derives per block: the value its 20 ms linear smoother reaches at the
// end of each block, or 0 while noise reduction is off.
TEST (EngineHosting, OutputIsExactlyTheEnginesOutputWithTheSmoothedAmount)
{
    constexpr int blockSize = 256;
    constexpr int blocks = 120;
    ProcessorHarness harness (2, rate, blockSize);
    loadProfile (*harness.processor, true);

    NoiseReducerV2 referenceL, referenceR;
    for (auto* engine : { &referenceL, &referenceR })
    {
        engine->setTunable ("hq", 1.0f);
        engine->prepare (rate);
        engine->restoreProfileXml (*whiteNoiseProfileXml (rate, true, noiseRms));
        engine->setFloorSettings ({ -25.0f, false, -10.0f });
    }

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amountModel;
    amountModel.reset (960);
    amountModel.setCurrentAndTargetValue (1.0f);

    const auto input = gaussianNoise (2, blocks * blockSize, noiseRms, 24);
    float worst = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        bool enabled = b >= 10;
        if (b == 10)
            harness.setParameter ("nrEnabled", 1.0f);
        if (b == 40)
            harness.setParameter ("calmoAmount", 0.3f);
        if (b == 70)
            harness.setParameter ("calmoAmount", 0.9f);

        // The parameter's own stored value (0.3 as the host's normalised value maps back).
        amountModel.setTargetValue (harness.processor->getParameterTree().getRawParameterValue ("calmoAmount")->load());
        const float amount = enabled ? amountModel.skip (blockSize) : (amountModel.skip (blockSize), 0.0f);

        juce::AudioBuffer<float> block (2, blockSize), expected (2, blockSize);
        for (int c = 0; c < 2; ++c)
        {
            block.copyFrom (c, 0, input, c, b * blockSize, blockSize);
            expected.copyFrom (c, 0, input, c, b * blockSize, blockSize);
        }
        harness.processor->processBlock (block, harness.midi);
        NoiseReducerV2::processStereoBlock (referenceL, referenceR, expected.getWritePointer (0), blockSize,
                                            expected.getWritePointer (1), blockSize, amount);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, std::abs (block.getSample (c, i) - expected.getSample (c, i)));
    }
    EXPECT_EQ (worst, 0.0f);
}

TEST (EngineHosting, SwitchingNoiseReductionOnDoesNotClickOnATone)
{
    // A tone far above the noise keeps unity gain, so switching reduction on must leave it
    // untouched: any step in the gain would show as a deviation from the delayed input.
    ProcessorHarness harness (1, rate, 128);
    loadProfile (*harness.processor, true);
    juce::AudioBuffer<float> input (1, 40000);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));

    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < input.getNumSamples(); start += 128)
    {
        if (start == 20000 - 20000 % 128)
            harness.setParameter ("nrEnabled", 1.0f);
        float* channels[] = { output.getWritePointer (0, start) };
        juce::AudioBuffer<float> block (channels, 1, std::min (128, input.getNumSamples() - start));
        harness.processor->processBlock (block, harness.midi);
    }

    const int latency = harness.latency();
    float worst = 0.0f;
    for (int i = 15000; i < input.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
    EXPECT_LT (20.0f * std::log10 (worst / 0.5f), -40.0f) << "largest deviation relative to the tone";
}

// The engines learn of a bypass from the flag the processor sets while bypassed, and clear it
// themselves when audio reaches them again; the processor never clears it on their behalf.
TEST (EngineHosting, ABypassedBlockIsSeenByTheEnginesAtTheirNextBlock)
{
    ProcessorHarness harness (2, rate, 256);
    auto& processor = *harness.processor;
    harness.run (gaussianNoise (2, 1024, noiseRms, 25), 256);
    EXPECT_FALSE (engineOf (processor, 0).bypassedFlag.load());

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    processor.processBlockBypassed (block, harness.midi);
    EXPECT_TRUE (engineOf (processor, 0).bypassedFlag.load());
    EXPECT_TRUE (engineOf (processor, 1).bypassedFlag.load());

    // An empty block reaches no engine: the bypass stays to be seen.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, harness.midi);
    EXPECT_TRUE (engineOf (processor, 0).bypassedFlag.load());
    EXPECT_TRUE (engineOf (processor, 1).bypassedFlag.load());

    processor.processBlock (block, harness.midi);
    EXPECT_FALSE (engineOf (processor, 0).bypassedFlag.load());
    EXPECT_FALSE (engineOf (processor, 1).bypassedFlag.load());
}

// The editor's view of the display data: nothing is computed until it asks, the spectra
// arrive after a request, and once the requested frames are used up they stay as they were.
// The legacy engine has no spectrum of its own between noise reduction and resonance.
TEST (EngineHosting, DisplaySpectraArriveOnlyAfterARequest)
{
    for (int generation : { 2, 1 })
    {
        ProcessorHarness harness (2, rate, 512);
        auto& processor = *harness.processor;
        if (generation == 1)
            processor.setDspVersion (1, false);

        auto toneAt = [] (double hz)
        {
            juce::AudioBuffer<float> tone (2, 3 * 8192);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < tone.getNumSamples(); ++i)
                    tone.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
            return tone;
        };
        // The loudest of the points around a frequency (both grids: bins of a 2048-point transform).
        auto peakNear = [] (const EngineDisplay::Points& points, double hz)
        {
            const int centre = (int) std::lround (hz * 2048.0 / rate);
            return *std::max_element (points.begin() + centre - 2, points.begin() + centre + 3);
        };

        DisplaySpectra spectra;
        harness.run (toneAt (1000.0), 512);
        ASSERT_TRUE (processor.copyDisplaySpectra (spectra));
        EXPECT_EQ (peakNear (spectra.input, 1000.0), 0.0f) << "generation " << generation << ": nothing asked for";

        processor.requestDisplayFrames();
        harness.run (toneAt (1000.0), 512);
        ASSERT_TRUE (processor.copyDisplaySpectra (spectra));
        EXPECT_GT (peakNear (spectra.input, 1000.0), 0.8f) << "generation " << generation;
        EXPECT_GT (peakNear (spectra.output, 1000.0), 0.8f) << "generation " << generation;
        EXPECT_GT (peakNear (spectra.noiseReduced, 1000.0), 0.8f) << "generation " << generation;
        EXPECT_EQ (spectra.hasNoiseReduced, generation == 2);
        if (generation == 1)
        {
            EXPECT_EQ (spectra.noiseReduced, spectra.output);
        }

        // The 16 frames are used up: a new tone is not shown until the next request.
        harness.run (toneAt (5000.0), 512);
        DisplaySpectra later;
        ASSERT_TRUE (processor.copyDisplaySpectra (later));
        EXPECT_EQ (later.input, spectra.input) << "generation " << generation;
        EXPECT_EQ (later.output, spectra.output) << "generation " << generation;
        EXPECT_EQ (later.noiseReduced, spectra.noiseReduced) << "generation " << generation;
        EXPECT_LT (peakNear (later.input, 5000.0), 0.3f);
    }
}
