// The resonance module through the processor: its parameters reach both engines every block,
// in every stereo mode, and a tone that stands out is lowered by the depth.
#include "plugin/CalmoraAudioProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double rate = 48000.0;

// Level in dB of the sinusoid at hz in channel c over [start, start + length), Hann-windowed.
double toneDb (const juce::AudioBuffer<float>& x, int channel, int start, int length, double hz)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length);
        sum += w * x.getSample (channel, start + i)
               * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (start + i) / rate);
        windowSum += w;
    }
    return 20.0 * std::log10 (2.0 * std::abs (sum) / windowSum);
}
} // namespace

TEST (ResonanceChain, TheParametersLowerAToneInEveryStereoModeAndQuality)
{
    const double hz = 2500.0;
    auto input = testing_support::whiteNoise (2, 4 * 48000, 0.003f, 8);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.addSample (c, i,
                             (c == 0 ? 0.2f : 0.1f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    for (float quality : { 0.0f, 1.0f })
    {
        for (int stereo : { 0, 1, 2 })
        {
            SCOPED_TRACE (juce::String ("quality ") + juce::String (quality) + ", stereo mode " + juce::String (stereo));
            testing_support::ProcessorHarness harness (2, rate, 512);
            harness.setParameter ("quality", quality);
            harness.processor->handleUpdateNowIfNeeded();
            harness.processor->prepareToPlay (rate, 512);
            harness.setParameter ("rsOn", 1.0f);
            harness.setParameter ("rsDepth", 9.0f);
            harness.setParameter ("rsFocus", 100.0f);
            harness.setParameter ("rsStereo", (float) stereo);

            const auto output = harness.run (input, 512);
            const int latency = harness.latency(), start = 3 * 48000 - 32768;
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR (toneDb (output, c, start + latency, 32768, hz) - toneDb (input, c, start, 32768, hz), -9.0, 0.3)
                    << "channel " << c;
        }
    }
}
