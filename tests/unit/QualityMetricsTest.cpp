/*
 * Checks the audio quality measures against signals whose right answer is known in advance. The
 * helpers make seeded noise and sine tones, and each test derives a second signal by a known gain,
 * delay or mix and expects the measure to recover that figure. Tolerances allow for float rounding
 * or for the statistical spread of finite noise. The seeds fix the signals, so a given build sees
 * the same data on every run.
 */
#include "bench/quality/QualityMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace rq5::quality;

// Zero-mean Gaussian noise whose standard deviation is the requested RMS. Different seeds stand
// for independent signals, so tests that need unrelated noise must not share one.
std::vector<float> noise (int length, float rms, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    std::vector<float> v ((size_t) length);
    for (auto& s : v)
        s = normal (random);
    return v;
}

// The sample rate is fixed at 48 kHz here.
std::vector<float> tone (int length, double frequency, float amplitude)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / 48000.0);
    return v;
}

TEST (QualityMetricsTest, FftOfAnImpulseIsFlatAndInverts)
{
    std::vector<std::complex<double>> a (64);
    a[3] = 1.0;
    fft (a, false);
    for (size_t k = 0; k < a.size(); ++k)
    {
        EXPECT_NEAR (std::abs (a[k]), 1.0, 1e-12);
        // An impulse at index 3 gives bin k the phase -2*pi*3k/64, and the product with the
        // opposite rotation must be real and positive. For k = 16 the bin is i, the rotation is
        // -i, and the product is 1.
        EXPECT_NEAR (std::arg (a[k] * std::polar (1.0, 2.0 * pi * 3.0 * (double) k / 64.0)), 0.0, 1e-9);
    }
    // The inverse transform is unscaled, hence the division by the length of 64 below.
    fft (a, true);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i].real() / 64.0, i == 3 ? 1.0 : 0.0, 1e-12);
}

TEST (QualityMetricsTest, SiSdrOfAScaledCopyIsPerfect)
{
    const auto target = noise (48000, 0.1f, 1);
    auto estimate = target;
    for (auto& s : estimate)
        s *= -0.37f; // scale invariance covers negative scales too
    EXPECT_GT (siSdrDb (estimate.data(), target.data(), 48000), 100.0);
}

TEST (QualityMetricsTest, SiSdrOfIndependentNoiseIsVeryLow)
{
    const auto target = noise (48000, 0.1f, 1);
    const auto other = noise (48000, 0.1f, 2);
    // Over 48000 samples the chance correlation leaves a projected energy of about 1/48000, or -47
    // dB, so -25 dB has ample margin.
    EXPECT_LT (siSdrDb (other.data(), target.data(), 48000), -25.0);
}

TEST (QualityMetricsTest, SiSdrMatchesTheMixingRatio)
{
    // Target plus independent noise 10 dB below it: SI-SDR close to 10 dB.
    const auto target = noise (96000, 0.1f, 3);
    const auto interference = noise (96000, 0.1f / std::sqrt (10.0f), 4);
    std::vector<float> mix (target.size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = target[i] + interference[i];
    EXPECT_NEAR (siSdrDb (mix.data(), target.data(), 96000), 10.0, 0.2);
}

// A silent estimate has no energy to form a ratio from, so the result must be exactly the negated
// ceiling rather than a NaN or infinity.
TEST (QualityMetricsTest, SiSdrOfSilenceIsTheFloor)
{
    const auto target = noise (4800, 0.1f, 5);
    const std::vector<float> silence (4800, 0.0f);
    EXPECT_EQ (siSdrDb (silence.data(), target.data(), 4800), -perfectSiSdrDb);
}

TEST (QualityMetricsTest, AlignmentFindsAKnownShift)
{
    const int length = 1 << 15, base = 200;
    // The 200 spare samples at each end keep the shifted reads in range: a shift of 150 starts at
    // index 50, and -12 ends 188 samples before the end.
    const auto reference = noise (length + 2 * base, 0.1f, 6);
    for (int shift : { 37, -12, 0, 150 })
    {
        // A processed copy: delayed by `shift`, attenuated and with its own noise added.
        const auto extra = noise (length, 0.02f, 7);
        std::vector<float> processed ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const int source = base + i - shift;
            processed[(size_t) i] = 0.3f * reference[(size_t) source] + extra[(size_t) i];
        }
        // A positive lag means the processed signal is late: with shift 37, processed[37] holds
        // reference[base].
        EXPECT_EQ (findLag (reference.data() + base, processed.data(), length, 1000), shift) << shift;
    }
}

TEST (QualityMetricsTest, AlignmentIsNotFooledByAPeriodicSignal)
{
    // A loud 440 Hz tone over weak noise, delayed by a bit more than one period (109 samples):
    // the noise's phase pins the true delay rather than the tone's repeat.
    const int length = 1 << 15, shift = 131;
    const auto hiss = noise (length + shift, 0.003f, 8);
    const auto sine = tone (length + shift, 440.0, 0.5f);
    std::vector<float> input ((size_t) (length + shift)), processed ((size_t) length);
    for (int i = 0; i < length + shift; ++i)
        input[(size_t) i] = sine[(size_t) i] + hiss[(size_t) i];
    for (int i = 0; i < length; ++i)
        processed[(size_t) i] = i >= shift ? input[(size_t) (i - shift)] : 0.0f;
    // A match on the tone alone would rate 22 (131 less one period of 109) nearly as well as 131.
    EXPECT_EQ (findLag (input.data(), processed.data(), length, 2000), shift);
}

TEST (QualityMetricsTest, ShiftBackUndoesTheDelay)
{
    const std::vector<float> delayed { 0, 0, 1, 2, 3 };
    // The two leading samples are dropped and the end is filled with zeros up to the requested
    // length of 5.
    const auto aligned = shiftBack (delayed, 2, 5);
    EXPECT_EQ (aligned, (std::vector<float> { 1, 2, 3, 0, 0 }));
}

TEST (QualityMetricsTest, AttenuationOfAKnownGain)
{
    const auto input = noise (48000, 0.1f, 9);
    auto output = input;
    for (auto& s : output)
        s *= 0.1f;
    EXPECT_NEAR (attenuationDb (input.data(), output.data(), 48000), 20.0, 1e-4);
    EXPECT_NEAR (attenuationDb (input.data(), input.data(), 48000), 0.0, 1e-9);
}

TEST (QualityMetricsTest, SignalDistortionComparesTheOutputWithTheCleanSignal)
{
    const int length = 48000;
    const auto clean = tone (length, 1000.0, 0.5f);
    const auto hiss = noise (length, 0.001f, 10);
    std::vector<float> noisy ((size_t) length), halved ((size_t) length), denoised ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        noisy[(size_t) i] = clean[(size_t) i] + hiss[(size_t) i];
        halved[(size_t) i] = 0.5f * clean[(size_t) i];
        // A hundredth of the hiss amplitude puts the remaining noise 40 dB lower than in the noisy
        // signal.
        denoised[(size_t) i] = clean[(size_t) i] + 0.01f * hiss[(size_t) i];
    }

    const SignalDistortion distortion (clean.data(), hiss.data(), length);
    ASSERT_GT (distortion.size(), 0u);
    // The clean signal itself: none. Halved: 6.02 dB on every signal bin.
    EXPECT_NEAR (distortion.score (clean.data()), 0.0, 1e-6);
    EXPECT_NEAR (distortion.score (halved.data()), 20.0 * std::log10 (2.0), 1e-3);
    // The noisy input and a denoised one differ from the clean signal only a little there.
    EXPECT_LT (distortion.score (noisy.data()), 1.0);
    EXPECT_LT (distortion.score (denoised.data()), 0.1);
    // The free function must agree with the object built from the same clean signal and noise.
    EXPECT_NEAR (signalDistortionDb (clean.data(), hiss.data(), halved.data(), length), 20.0 * std::log10 (2.0), 1e-3);
}

TEST (QualityMetricsTest, PowerFramesOfWhiteNoiseMatchTheWindowEnergy)
{
    // Periodic Hann: sum of w^2 = 3N/8, so a bin's expected power is rms^2 * 3N/8.
    const int n = 512;
    const auto v = noise (n * 200, 0.2f, 11);
    int frames = 0;
    const auto power = powerFrames (v.data(), (int) v.size(), n, n / 4, frames);
    // With a hop of 128 this is 1 + (102400 - 512) / 128 = 797 frames, counting whole windows
    // only.
    ASSERT_EQ (frames, 1 + (n * 200 - n) / (n / 4));
    double sum = 0.0;
    int count = 0;
    // Frames lie one after another with 257 bins each. Bins 10 to 245 are averaged, leaving out
    // those near DC and Nyquist.
    for (int f = 0; f < frames; ++f)
        for (int k = 10; k < n / 2 - 10; ++k, ++count)
            sum += power[(size_t) f * (n / 2 + 1) + (size_t) k];
    // The expected power is 0.04 * 3 * 512 / 8 = 7.68, where 0.04 is the squared RMS of 0.2.
    EXPECT_NEAR (sum / count / (0.04 * 3.0 * n / 8.0), 1.0, 0.03);
}
} // namespace
