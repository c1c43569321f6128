#include "engine/NoiseReducerV2.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace
{
using namespace engine_test;

NoiseReducerV2& prepareHighQuality (NoiseReducerV2& engine, double sampleRate)
{
    EXPECT_TRUE (engine.setTunable ("hq", 1.0f));
    engine.prepare (sampleRate);
    EXPECT_TRUE (engine.isHighQualityActive());
    return engine;
}

// --- Removal through both engines --------------------------------------------------------

enum class Remover
{
    main,
    child,
    both
};

struct RemovalCase
{
    const char* label;
    double sampleRate;
    Remover remover;
    std::vector<double> frequencies; // empty: white noise
    double maxResidualDb;            // residual RMS relative to the input RMS
};

// A removal that is one sample early or late against the dry path leaves
// 20 log10 (2 sin (pi f / fs)) of a tone: -38 dB at 100 Hz, -24 dB at 500 Hz and above -6 dB
// at 4 kHz (48 kHz), far above these limits.
const RemovalCase removalCases[] = {
    { "MainEngineAboveTheCrossover", 48000.0, Remover::main, { 500.0, 1000.0, 4000.0, 11000.0 }, -105.0 },
    { "ChildBelowTheCrossover", 48000.0, Remover::child, { 50.0, 80.0, 100.0 }, -100.0 },
    { "BothAcrossTheCrossover", 48000.0, Remover::both, { 60.0, 140.0, 170.0, 200.0, 230.0, 270.0, 400.0, 1500.0 }, -44.0 },
    { "BothOnWhiteNoise", 48000.0, Remover::both, {}, -62.0 },
    { "BothAt44k1", 44100.0, Remover::both, { 90.0, 180.0, 210.0, 700.0 }, -46.0 },
    { "BothAt96k", 96000.0, Remover::both, { 90.0, 180.0, 210.0, 700.0, 15000.0 }, -46.0 },
};

class HighQualityRemoval : public ::testing::TestWithParam<RemovalCase>
{};

TEST_P (HighQualityRemoval, LinesUpWithTheDelayedDryPath)
{
    const auto& c = GetParam();
    NoiseReducerV2 engine;
    prepareHighQuality (engine, c.sampleRate);
    if (c.remover != Remover::child)
        removeEverything (engine);
    if (c.remover != Remover::main)
        removeEverything (*engine.getLowEngine());

    const int latency = engine.getLatencySamples();
    const int length = latency + static_cast<int> (c.sampleRate * 1.5);
    const auto input = c.frequencies.empty() ? noise (length, 0.5f, 77u) : tones (length, c.sampleRate, c.frequencies, 0.1f);
    const auto output = processMono (engine, input, 512, 1.0f);

    // From the first sample whose frames lie fully inside the signal on both engines.
    const int start = 2 * latency;
    const int span = length - start;
    const double residualDb = toDb (rms (output, start, span) / rms (input, start - latency, span));
    std::printf ("[ removal  ] %s: residual %.1f dB\n", c.label, residualDb);
    EXPECT_LT (residualDb, c.maxResidualDb);
}

void PrintTo (const RemovalCase& c, std::ostream* os)
{
    *os << c.label;
}

INSTANTIATE_TEST_SUITE_P (GainSeam, HighQualityRemoval, ::testing::ValuesIn (removalCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (HighQualityRemoval, EachEngineRemovesOnlyItsShare)
{
    // With only the main engine removing, a tone well below the crossover stays and one well
    // above goes; with only the child removing it is the other way round.
    const double fs = 48000.0;
    for (const bool mainRemoves : { true, false })
    {
        NoiseReducerV2 engine;
        prepareHighQuality (engine, fs);
        removeEverything (mainRemoves ? engine : *engine.getLowEngine());

        const int latency = engine.getLatencySamples();
        const int length = latency + 48000;
        const auto input = tones (length, fs, { 70.0, 1000.0 }, 0.1f);
        const auto output = processMono (engine, input, 512, 1.0f);

        const int start = 2 * latency;
        const double low = toDb (toneAmplitude (output, start, length - start, 70.0, fs) / 0.1);
        const double high = toDb (toneAmplitude (output, start, length - start, 1000.0, fs) / 0.1);
        SCOPED_TRACE (mainRemoves ? "main engine removes" : "child removes");
        EXPECT_GT (mainRemoves ? low : high, -0.01);
        EXPECT_LT (mainRemoves ? high : low, -60.0);
    }
}

// --- The child's band -------------------------------------------------------------------

struct ChildBandCase
{
    double sampleRate;
    int childActiveBins;
};

// floor (2000 / (fs / 2N)) + 1 bins.
const ChildBandCase childBandCases[] = {
    { 8000.0, 129 }, { 16000.0, 129 }, { 22050.0, 186 }, { 44100.0, 186 }, { 48000.0, 171 }, { 96000.0, 171 }, { 192000.0, 171 },
};

class HighQualityChildBand : public ::testing::TestWithParam<ChildBandCase>
{};

TEST_P (HighQualityChildBand, ChildNeverOutputsAboveItsActiveBins)
{
    const auto [fs, expectedBins] = GetParam();
    NoiseReducerV2 engine;
    prepareHighQuality (engine, fs);
    NoiseReducerV2& child = *engine.getLowEngine();
    ASSERT_EQ (child.getActiveBins(), expectedBins);
    ASSERT_EQ (child.getCrossoverWeights().size(), static_cast<std::size_t> (expectedBins));
    EXPECT_TRUE (child.isDeltaOutput());
    EXPECT_EQ (child.getLatencySamples(), engine.getLatencySamples());

    // The child is told to remove everything; tones above its band must not come out of it.
    removeEverything (child);
    const double bandTop = expectedBins * fs / child.getFftSize();
    const std::vector<double> above { bandTop + 100.0, 2.0 * bandTop, 0.4 * fs };
    std::vector<double> frequencies { 0.03 * bandTop };
    frequencies.insert (frequencies.end(), above.begin(), above.end());

    const int latency = child.getLatencySamples();
    const int length = latency + static_cast<int> (fs);
    const auto input = tones (length, fs, frequencies, 0.1f);
    const auto output = processMono (child, input, 512, 1.0f);

    const int start = 2 * latency;
    EXPECT_GT (toDb (toneAmplitude (output, start, length - start, frequencies[0], fs) / 0.1), -1.0)
        << "the low tone is removed, so it appears in the child's output";
    for (const double f : above)
        EXPECT_LT (toDb (toneAmplitude (output, start, length - start, f, fs) / 0.1), -100.0) << f << " Hz";
}

void PrintTo (const ChildBandCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Rates, HighQualityChildBand, ::testing::ValuesIn (childBandCases),
                          [] (const auto& info) { return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz"; });

// --- Crossover weights -------------------------------------------------------------------

TEST (HighQualityCrossover, WeightsSplitTheSpectrumAroundTheCrossover)
{
    const double fs = 48000.0;
    NoiseReducerV2 engine;
    prepareHighQuality (engine, fs);
    const auto& mainWeights = engine.getCrossoverWeights();
    const auto& childWeights = engine.getLowEngine()->getCrossoverWeights();
    const double mainBinHz = fs / engine.getFftSize();
    const double childBinHz = fs / engine.getLowEngine()->getFftSize();

    // Main engine: nothing up to 0.75 f_x = 150 Hz, everything from 1.25 f_x = 250 Hz, and a
    // raised cosine over log frequency in between.
    for (std::size_t k = 0; k < mainWeights.size(); ++k)
    {
        const double f = static_cast<double> (k) * mainBinHz;
        double expected = 1.0;
        if (f <= 150.0)
            expected = 0.0;
        else if (f < 250.0)
            expected = 1.0 - 0.5 * (1.0 + std::cos (pi * std::log (f / 150.0) / std::log (250.0 / 150.0)));
        ASSERT_NEAR (mainWeights[k], expected, 1.0e-6) << f;
    }

    // Child: the complement of what the main engine removes once its window's leakage is
    // counted, so it falls from 1 to 0 across the crossover, and no sooner than the main
    // engine's own weight rises.
    for (std::size_t j = 0; j < childWeights.size(); ++j)
    {
        const double f = static_cast<double> (j) * childBinHz;
        if (j > 0)
        {
            ASSERT_LE (childWeights[j], childWeights[j - 1] + 1.0e-6f) << f;
        }
        if (f <= 60.0)
        {
            ASSERT_EQ (childWeights[j], 1.0f) << f;
        }
        if (f >= 600.0)
        {
            ASSERT_EQ (childWeights[j], 0.0f) << f;
        }
    }
    // Leakage of the main engine's removal reaches below 150 Hz, so the child's share there
    // is already below 1.
    EXPECT_LT (childWeights[static_cast<std::size_t> (std::lround (140.0 / childBinHz))], 0.999f);
    EXPECT_GT (childWeights[static_cast<std::size_t> (std::lround (140.0 / childBinHz))], 0.5f);

    // In Low Latency the main engine is responsible for every bin.
    NoiseReducerV2 lowLatency;
    lowLatency.prepare (fs);
    for (const float w : lowLatency.getCrossoverWeights())
        ASSERT_EQ (w, 1.0f);
}
} // namespace
