// The shaping stages heard from outside, through the VST3 as a host automates them: every EQ
// band and type changes a tone at its centre by the amount its analytic response gives, and
// the resonance module lowers a stationary resonance by the depth while a flat noise and, in
// mid/side mode, the mid signal stay as they were.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <cmath>

using namespace rq5host;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int second = 48000;
constexpr int blockSize = 512;
constexpr double twoPi = 6.283185307179586;

void set (juce::AudioPluginInstance& plugin, const char* id, float value)
{
    const auto& expected = expectedParameter (id);
    auto* parameter = findParameter (plugin, expected.name);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (expected.normalise (value));
}

juce::AudioBuffer<float> sine (int channels, int numSamples, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, amplitude * (float) std::sin (twoPi * hz * n / sampleRate));
    return buffer;
}

// Level change in dB of one channel between input and latency-aligned output over `length`
// samples from `start`.
double changeDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel, int start,
                 int length, int latency)
{
    return rmsDb (output, channel, start + latency, length) - rmsDb (input, channel, start, length);
}

struct EqCase
{
    const char* name;
    int band;        // 1..4
    float typeValue; // eqNType for bands 1 and 4: 1 peak, 0 the cut filter
    float frequency, gainDb, q;
    double expectedDb; // the analytic response at `frequency`
};

// A peak gives its gain at its centre; the second-order high- and low-pass give Q there.
const EqCase eqCases[] = {
    { "Band1Peak", 1, 1.0f, 150.0f, 6.0f, 1.0f, 6.0 },
    { "Band2Peak", 2, 1.0f, 700.0f, -9.0f, 2.0f, -9.0 },
    { "Band3Peak", 3, 1.0f, 3000.0f, 12.0f, 0.5f, 12.0 },
    { "Band4Peak", 4, 1.0f, 9000.0f, -6.0f, 4.0f, -6.0 },
    { "Band1HighPass", 1, 0.0f, 200.0f, 0.0f, 0.707f, 20.0 * std::log10 (0.707) },
    { "Band1HighPassResonant", 1, 0.0f, 200.0f, 0.0f, 2.0f, 20.0 * std::log10 (2.0) },
    { "Band4LowPass", 4, 0.0f, 5000.0f, 0.0f, 0.707f, 20.0 * std::log10 (0.707) },
};

class Vst3Equaliser : public HostedPluginWithParam<EqCase>
{};
} // namespace

TEST_P (Vst3Equaliser, ChangesAToneAtTheBandCentreByTheAnalyticAmount)
{
    const auto& eq = GetParam();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (sampleRate, true), blockSize);

    const auto band = juce::String ("eq") + juce::String (eq.band);
    ASSERT_NO_FATAL_FAILURE (set (*plugin, (band + "En").toRawUTF8(), 1.0f));
    if (eq.band == 1 || eq.band == 4)
    {
        ASSERT_NO_FATAL_FAILURE (set (*plugin, (band + "Type").toRawUTF8(), eq.typeValue));
    }
    ASSERT_NO_FATAL_FAILURE (set (*plugin, (band + "Freq").toRawUTF8(), eq.frequency));
    ASSERT_NO_FATAL_FAILURE (set (*plugin, (band + "Gain").toRawUTF8(), eq.gainDb));
    ASSERT_NO_FATAL_FAILURE (set (*plugin, (band + "Q").toRawUTF8(), eq.q));

    const auto input = sine (2, 2 * second + latency, eq.frequency, 0.1f);
    const auto output = render (*plugin, input, fixedBlocks (blockSize));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (changeDb (input, output, channel, second, second / 2, latency), eq.expectedDb, 0.05)
            << eq.name << ", channel " << channel;
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3Equaliser, ::testing::ValuesIn (eqCases),
                          [] (const ::testing::TestParamInfo<EqCase>& info) { return std::string (info.param.name); });

//==============================================================================================
// Resonance module

namespace
{
// A flat noise 30 dB below a steady 1 kHz resonance, on both channels (or only in the side).
juce::AudioBuffer<float> resonanceTake (int numSamples, bool sideOnly)
{
    auto take = gaussianNoise (2, numSamples, 7, -50.0f);
    for (int n = 0; n < numSamples; ++n)
    {
        const float tone = 0.0447f * (float) std::sin (twoPi * 1000.0 * n / sampleRate); // −30 dBFS RMS
        take.addSample (0, n, tone);
        take.addSample (1, n, sideOnly ? -tone : tone);
    }
    return take;
}

double toneLevelDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double hz)
{
    double re = 0.0, im = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = buffer.getSample (channel, start + n), phase = twoPi * hz * (start + n) / sampleRate;
        re += x * std::cos (phase);
        im -= x * std::sin (phase);
    }
    return 20.0 * std::log10 (2.0 * std::hypot (re, im) / length + 1e-30);
}

using Vst3Resonance = HostedPlugin;
} // namespace

TEST_F (Vst3Resonance, LowersAStationaryResonanceByTheDepthAndLeavesFlatNoise)
{
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (sampleRate, true), blockSize);
    ASSERT_NO_FATAL_FAILURE (set (*plugin, "rsOn", 1.0f));
    ASSERT_NO_FATAL_FAILURE (set (*plugin, "rsDepth", 12.0f));

    // The long-term detector needs a few seconds to call the line stationary.
    const int length = 10 * second + latency, from = 7 * second, window = 2 * second;
    const auto input = resonanceTake (length, false);
    const auto output = render (*plugin, input, fixedBlocks (blockSize));
    for (int channel = 0; channel < 2; ++channel)
    {
        const double cut =
            toneLevelDb (output, channel, from + latency, window, 1000.0) - toneLevelDb (input, channel, from, window, 1000.0);
        EXPECT_NEAR (cut, -12.0, 1.5) << "channel " << channel;
    }

    // Flat noise alone: no peak stands out, nothing changes beyond 1 dB.
    auto fresh = createInstance();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NO_FATAL_FAILURE (prepare (*fresh, sampleRate, blockSize, 2));
    ASSERT_NO_FATAL_FAILURE (set (*fresh, "rsOn", 1.0f));
    ASSERT_NO_FATAL_FAILURE (set (*fresh, "rsDepth", 12.0f));
    const auto noise = gaussianNoise (2, length, 8, -30.0f);
    const auto cleaned = render (*fresh, noise, fixedBlocks (blockSize));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (changeDb (noise, cleaned, channel, from, window, latency), 0.0, 1.0) << "channel " << channel;
}

TEST_F (Vst3Resonance, MidSideLowersASideResonanceAndLeavesTheMid)
{
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (sampleRate, true), blockSize);
    ASSERT_NO_FATAL_FAILURE (set (*plugin, "rsOn", 1.0f));
    ASSERT_NO_FATAL_FAILURE (set (*plugin, "rsDepth", 12.0f));
    ASSERT_NO_FATAL_FAILURE (set (*plugin, "rsStereo", 2.0f));

    // The 1 kHz resonance lives only in the side (L = −R); the mid holds the flat noise alone.
    const int length = 10 * second + latency, from = 7 * second, window = 2 * second;
    auto input = resonanceTake (length, true);
    const auto output = render (*plugin, input, fixedBlocks (blockSize));

    auto midSide = [&] (const juce::AudioBuffer<float>& buffer, bool side, int offset)
    {
        juce::AudioBuffer<float> mono (1, window);
        for (int n = 0; n < window; ++n)
        {
            const float l = buffer.getSample (0, from + offset + n), r = buffer.getSample (1, from + offset + n);
            mono.setSample (0, n, side ? 0.5f * (l - r) : 0.5f * (l + r));
        }
        return mono;
    };
    const auto sideIn = midSide (input, true, 0), sideOut = midSide (output, true, latency);
    const auto midIn = midSide (input, false, 0), midOut = midSide (output, false, latency);
    const double sideCut = toneLevelDb (sideOut, 0, 0, window, 1000.0) - toneLevelDb (sideIn, 0, 0, window, 1000.0);
    EXPECT_NEAR (sideCut, -12.0, 1.5);
    EXPECT_NEAR (rmsDb (midOut, 0, 0, window) - rmsDb (midIn, 0, 0, window), 0.0, 1.0);
}
