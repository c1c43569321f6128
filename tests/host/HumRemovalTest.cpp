// Mains hum as a DAW user meets it: a take with hiss and 50 Hz hum plays, the user presses
// Learn over it, and once the learn ends the plug-in finds the hum on its background thread
// and from then on cancels it, far below what the noise reduction's floor alone would leave.
// The hum lines travel with the project: a reopened instance cancels the same hum after its
// one-second fade-in.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <cmath>
#include <complex>
#include <iostream>

using namespace rq5host;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int second = 48000;
constexpr int blockSize = 512;
constexpr double playbackSpeed = 4.0;
constexpr double fundamentalHz = 50.02;
constexpr int harmonics = 10;
constexpr double twoPi = 6.283185307179586;

// The noise reduction alone lowers a learned stationary line to its floor (25 dB); the
// canceller must go well past that.
constexpr double requiredLineReductionDb = 35.0;

double lineAmplitude (int harmonic)
{
    return 0.02 / std::sqrt ((double) harmonic); // first line −34 dBFS, tenth −44 dBFS
}

// Hiss at −50 dBFS RMS plus the hum, a different phase per channel and line.
juce::AudioBuffer<float> hummingTake (int numSamples, juce::int64 seed)
{
    auto take = gaussianNoise (2, numSamples, seed, -50.0f);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* x = take.getWritePointer (channel);
        for (int h = 1; h <= harmonics; ++h)
        {
            const double w = twoPi * fundamentalHz * h / sampleRate, phase = 0.7 * h + 1.9 * channel;
            const double a = lineAmplitude (h);
            for (int n = 0; n < numSamples; ++n)
                x[n] += (float) (a * std::cos (w * n + phase));
        }
    }
    return take;
}

// Amplitude of the component at `hz` over [start, start + length) of one channel, by
// demodulation (one second holds whole periods of every line to within 0.02 Hz).
double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double hz)
{
    const auto* x = buffer.getReadPointer (channel);
    std::complex<double> sum;
    const double w = twoPi * hz / sampleRate;
    for (int n = 0; n < length; ++n)
        sum += (double) x[start + n] * std::polar (1.0, -w * (start + n));
    return 2.0 * std::abs (sum) / length;
}

// The hum's power summed over its lines, output against input (latency aligned), in dB below.
double lineReductionDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel, int start,
                        int length, int latency)
{
    double in = 0.0, out = 0.0;
    for (int h = 1; h <= harmonics; ++h)
    {
        const double a = amplitudeAt (input, channel, start, length, fundamentalHz * h);
        const double b = amplitudeAt (output, channel, start + latency, length, fundamentalHz * h);
        in += a * a;
        out += b * b;
    }
    return 10.0 * std::log10 (in / std::max (out, 1e-30));
}

using Vst3HumRemoval = HostedPlugin;
} // namespace

TEST_F (Vst3HumRemoval, LearnOverAHummingTakeCancelsTheHumAndTheProjectKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int expected = expectedLatency (sampleRate, true);
    const int latency = waitForLatency (*plugin, expected, blockSize);
    ASSERT_EQ (latency, expected);

    auto* learn = findParameter (*plugin, "Learn");
    auto* nrEnabled = findParameter (*plugin, "Noise Enabled");
    ASSERT_TRUE (learn != nullptr && nrEnabled != nullptr);

    const int length = 40 * second + latency;
    const auto input = hummingTake (length, 31);
    PacedPlayer player (*plugin, input, sampleRate, blockSize, playbackSpeed);
    player.play (second);
    switchOn (*learn);
    ASSERT_TRUE (player.playUntil ([&] { return nrEnabled->getValue() > 0.5f; }, 14 * second))
        << "the learn did not end within 14 s of playback";
    const int learnEndedAt = player.position();

    // The hum job runs in the background once the learn has ended; playback goes on meanwhile.
    // Each second is measured until the hum is gone (or the take runs out).
    const int window = second;
    double reduction[2] = { 0.0, 0.0 };
    int measuredAt = -1;
    while (player.position() + window + latency <= length)
    {
        const int start = player.position();
        player.play (window + latency);
        for (int channel = 0; channel < 2; ++channel)
            reduction[channel] = lineReductionDb (input, player.getOutput(), channel, start, window, latency);
        if (reduction[0] >= requiredLineReductionDb && reduction[1] >= requiredLineReductionDb)
        {
            measuredAt = start;
            break;
        }
        player.play (std::max (0, second - latency));
    }
    ASSERT_GE (measuredAt, 0) << "the hum lines were lowered by only " << reduction[0] << " / " << reduction[1]
                              << " dB at the end of the take";
    EXPECT_TRUE (isFiniteAndNormal (player.getOutput()));

    // Reopened in a new instance, the restored lines are cancelled again after the fade-in.
    auto reopened = createInstance();
    ASSERT_NE (reopened, nullptr);
    restoreState (*reopened, saveState (*plugin));
    ASSERT_NO_FATAL_FAILURE (prepare (*reopened, sampleRate, blockSize, 2));
    ASSERT_EQ (waitForLatency (*reopened, expected, blockSize), expected);
    const auto later = hummingTake (4 * second + latency, 32);
    PacedPlayer reopenedPlayer (*reopened, later, sampleRate, blockSize, playbackSpeed);
    reopenedPlayer.play (later.getNumSamples());
    double reopenedReduction[2];
    for (int channel = 0; channel < 2; ++channel)
    {
        reopenedReduction[channel] = lineReductionDb (later, reopenedPlayer.getOutput(), channel, 2 * second, window, latency);
        EXPECT_GE (reopenedReduction[channel], requiredLineReductionDb) << "channel " << channel << " after reopening";
    }
    EXPECT_TRUE (isFiniteAndNormal (reopenedPlayer.getOutput()));

    std::cout << "[ measured ] hum lines lowered by " << reduction[0] << " / " << reduction[1] << " dB in the second from "
              << (measuredAt - learnEndedAt) / sampleRate << " s after the learn ended; after reopening " << reopenedReduction[0]
              << " / " << reopenedReduction[1] << " dB" << std::endl;
}
