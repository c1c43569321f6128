// The engine removing stationary noise against a loaded profile, measured on the signal.
#include "engine/NoiseReducerV2.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr float noiseRms = 0.01f; // -40 dBFS

// output starts as a copy of the input and is processed in place, so it keeps the input's length
// and its contents sit latency samples late.
struct Run
{
    juce::AudioBuffer<float> output;
    int latency;
};

// Builds a fresh engine for each call, so no state passes between runs. The order matters: "hq"
// and the other tunables go in before prepare(), and the noise profile and floor settings are
// applied to the prepared engine.
Run runEngine (bool highQuality, const juce::AudioBuffer<float>& input, float amount, FloorSettings floor = {},
               std::initializer_list<std::pair<const char*, float>> tunables = {})
{
    NoiseReducerV2 engine;
    engine.setTunable ("hq", highQuality ? 1.0f : 0.0f);
    for (const auto& [name, value] : tunables)
        EXPECT_TRUE (engine.setTunable (name, value)) << name;
    engine.prepare (rate);
    commitWhiteNoiseProfile (engine, noiseRms);
    engine.setFloorSettings (floor);

    Run run { input, engine.getLatencySamples() };
    constexpr int blockSize = 480;
    // The input lengths used here are whole multiples of 480 (6 s is 600 blocks); std::min only
    // shortens the last block for other lengths.
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int length = std::min (blockSize, input.getNumSamples() - start);
        float* block = run.output.getWritePointer (0, start);
        // Analysis gets the block first, because processBlock works on the same memory and would
        // otherwise leave it processed audio instead of input.
        engine.analyseBlock (block, length, amount);
        engine.processBlock (block, length, amount);
    }
    return run;
}

// In-phase and quadrature amplitude of a sine at `frequency` over [start, start + length).
std::pair<double, double> toneComponents (const juce::AudioBuffer<float>& audio, int start, int length, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
        re += audio.getSample (0, i) * std::cos (phase);
        im += audio.getSample (0, i) * std::sin (phase);
    }
    // Over whole periods, a sine of amplitude A correlated with itself averages A / 2, so the
    // factor 2 / length returns A itself.
    return { 2.0 * re / length, 2.0 * im / length };
}

// The hypotenuse drops the phase, so a delayed tone reads the same level as the original. The
// level is that of the peak amplitude, not of the RMS.
double toneLevelDb (const juce::AudioBuffer<float>& audio, int start, int length, double frequency)
{
    const auto [re, im] = toneComponents (audio, start, length, frequency);
    return 20.0 * std::log10 (std::hypot (re, im));
}

// What is left of [start, start + length) once the given tones are subtracted.
juce::AudioBuffer<float> withoutTones (const juce::AudioBuffer<float>& audio, int start, int length,
                                       std::initializer_list<double> frequencies)
{
    juce::AudioBuffer<float> rest (1, length);
    rest.copyFrom (0, 0, audio, 0, start, length);
    for (double frequency : frequencies)
    {
        const auto [re, im] = toneComponents (audio, start, length, frequency);
        for (int i = 0; i < length; ++i)
        {
            // The phase counts from the start of the whole buffer, as in toneComponents; counting
            // from 0 here would subtract the tone with the wrong phase.
            const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / rate;
            rest.setSample (0, i, rest.getSample (0, i) - (float) (re * std::cos (phase) + im * std::sin (phase)));
        }
    }
    return rest;
}

// The parameter selects the engine mode: true runs High Quality, false Low Latency.
class NoiseRemovalTest : public ::testing::TestWithParam<bool>
{};
} // namespace

TEST_P (NoiseRemovalTest, StationaryNoiseComesOutQuieterByTheFloor)
{
    const auto input = gaussianNoise (1, 6 * (int) rate, noiseRms, 11);
    // Measuring from 2 s skips the start-up, and the 3 s span ends 1 s before the input does,
    // which leaves room for shifting the output window by the latency.
    const int measureFrom = 2 * (int) rate;
    const int measureLength = 3 * (int) rate;

    for (float floorDb : { -25.0f, -18.0f, -40.0f })
    {
        const auto run = runEngine (GetParam(), input, 1.0f, { floorDb, false, -10.0f });
        // Shifting by the latency compares the same stretch of noise on both sides. With -40 dBFS
        // in and a floor of -25 dB, the output should sit near -65 dBFS.
        const double reduction =
            rmsDb (run.output, measureFrom + run.latency, measureLength) - rmsDb (input, measureFrom, measureLength);
        EXPECT_NEAR (reduction, floorDb, 1.0) << "floor " << floorDb << " dB";
    }
}

TEST_P (NoiseRemovalTest, ATunableFloorOfMinus80dBRemovesAbout80dB)
{
    const auto input = gaussianNoise (1, 6 * (int) rate, noiseRms, 12);
    const auto run = runEngine (GetParam(), input, 1.0f, {}, { { "gmin_db", -80.0f } });
    const int from = 2 * (int) rate, length = 3 * (int) rate;
    const double reduction = rmsDb (run.output, from + run.latency, length) - rmsDb (input, from, length);
    // Measured: -80.0 dB in Low Latency. High Quality outputs the delayed input minus the two
    // engines' removals, so the depth is bounded by how exactly the crossover halves cancel:
    // about -68 dB.
    if (GetParam())
        EXPECT_LT (reduction, -60.0);
    else
        EXPECT_NEAR (reduction, -80.0, 2.0);
    std::cout << "[ measured ] reduction with the -80 dB floor: " << reduction << " dB\n";
}

TEST_P (NoiseRemovalTest, HalfTheAmountIsTheMeanOfNoneAndAll)
{
    const auto input = gaussianNoise (1, 3 * (int) rate, noiseRms, 13);
    // The three runs share one input and differ only in the amount, so their outputs can be
    // compared sample by sample. This holds only while the amount scales the removal linearly and
    // does not influence the gain estimate.
    const auto none = runEngine (GetParam(), input, 0.0f);
    const auto half = runEngine (GetParam(), input, 0.5f);
    const auto all = runEngine (GetParam(), input, 1.0f);

    float worst = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float mix = 0.5f * (none.output.getSample (0, i) + all.output.getSample (0, i));
        worst = std::max (worst, std::abs (half.output.getSample (0, i) - mix));
    }
    EXPECT_LT (worst, 1e-6f);

    // Amount 0 is the input, delayed.
    for (int i = none.latency + 4096; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (none.output.getSample (0, i), input.getSample (0, i - none.latency), 1e-5f);
}

TEST_P (NoiseRemovalTest, AToneTwentyDbAboveTheNoiseKeepsItsLevel)
{
    auto input = gaussianNoise (1, 5 * (int) rate, noiseRms, 14);
    // 0.01 * 10 * sqrt (2) is a peak of about 0.141, which is an RMS of 0.1 or -20 dBFS against
    // noise at -40 dBFS.
    const float toneAmplitude = noiseRms * 10.0f * std::sqrt (2.0f); // RMS 20 dB above the noise
    for (double frequency : { 440.0, 3000.0 })
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (0, i,
                             input.getSample (0, i)
                                 + toneAmplitude
                                       * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));

    const auto run = runEngine (GetParam(), input, 1.0f);
    const int from = 2 * (int) rate, length = 2 * (int) rate;
    for (double frequency : { 440.0, 3000.0 })
    {
        const double before = toneLevelDb (input, from, length, frequency);
        const double after = toneLevelDb (run.output, from + run.latency, length, frequency);
        EXPECT_NEAR (after, before, 0.5) << frequency << " Hz";
    }
    // ...while the noise around them is reduced.
    const auto noiseBefore = withoutTones (input, from, length, { 440.0, 3000.0 });
    // Both tones complete whole periods in the 2 s window (880 and 6000), so subtracting one does
    // not disturb the estimate of the other, wherever the window starts.
    const auto noiseAfter = withoutTones (run.output, from + run.latency, length, { 440.0, 3000.0 });
    EXPECT_LT (rmsDb (noiseAfter, 0, length), rmsDb (noiseBefore, 0, length) - 10.0);
}

INSTANTIATE_TEST_SUITE_P (Qualities, NoiseRemovalTest, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "HighQuality" : "LowLatency"; });
