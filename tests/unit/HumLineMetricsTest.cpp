/*
 * Synthesises hum as a sum of cosines locked to a slowly drifting fundamental phase, then checks
 * the powers and attenuation measured from it. Each test builds one phase track, derives the
 * signal from it and hands the same track to linePowers, so the measurement follows the exact
 * phase that made the lines. The last test feeds two such results to medianLineAttenuationDb.
 */
#include "bench/quality/HumLineMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace rq5::quality;

constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
// Half a second at 48 kHz, so a 4 s signal yields 8 windows per line.
constexpr int window = 24000;

// The phase of a 50 Hz fundamental drifting by ±0.1 Hz over 4 s.
std::vector<double> driftingPhase (int length)
{
    std::vector<double> theta ((size_t) length);
    double phase = 0.3;
    for (int i = 0; i < length; ++i)
    {
        // Stored before the step, so the track starts at 0.3 rad. Summing the frequency sample by
        // sample keeps the phase continuous while it drifts.
        theta[(size_t) i] = phase;
        phase += 2.0 * pi * (50.0 + 0.1 * std::sin (2.0 * pi * i / (4.0 * fs))) / fs;
    }
    return theta;
}

// Σ amplitude[h-1] cos (h θ + h), h = 1..amplitude.size().
std::vector<float> lines (const std::vector<double>& theta, const std::vector<double>& amplitude)
{
    std::vector<float> x (theta.size());
    for (size_t i = 0; i < theta.size(); ++i)
    {
        double v = 0.0;
        for (size_t h = 1; h <= amplitude.size(); ++h)
            v += amplitude[h - 1] * std::cos ((double) h * theta[i] + (double) h);
        x[i] = (float) v;
    }
    return x;
}
} // namespace

TEST (HumLineMetricsTest, EveryLineIsFollowedThroughTheDriftAtItsAmplitude)
{
    const int length = 4 * (int) fs;
    const auto theta = driftingPhase (length);
    const std::vector<double> amplitude { 0.5, 0.3, 0.2 };
    const auto x = lines (theta, amplitude);

    const auto power = linePowers (x.data(), theta.data(), 3, { { 0, length } }, window);
    ASSERT_EQ (power.size(), 3u);
    for (size_t h = 0; h < 3; ++h)
    {
        ASSERT_EQ (power[h].size(), 8u);
        // The returned power is the squared amplitude, not the mean square: a line of 0.5 reads
        // 0.25, whose root is 0.5.
        for (const double p : power[h])
            EXPECT_NEAR (std::sqrt (p), amplitude[h], 0.002) << "harmonic " << h + 1;
    }
}

TEST (HumLineMetricsTest, ALineMissingFromTheSignalReadsNearZero)
{
    const int length = 2 * (int) fs;
    const auto theta = driftingPhase (length);
    // Harmonic 2 absent: what its demodulation picks up of its neighbours is their leakage
    // through the window's sidelobes, far below them.
    const auto x = lines (theta, { 0.5, 0.0, 0.5 });

    const auto power = linePowers (x.data(), theta.data(), 3, { { 0, length } }, window);
    for (const double p : power[1])
        EXPECT_LT (std::sqrt (p), 0.002);
}

TEST (HumLineMetricsTest, OnlyWholeWindowsInsideTheSpansCount)
{
    const int length = 3 * (int) fs;
    const auto theta = driftingPhase (length);
    const auto x = lines (theta, { 0.5 });
    // Spans are half-open. The first holds 24100 samples, one window with 100 left over; the
    // second holds 47999, one sample short of two windows, so it also gives one.
    const auto power =
        linePowers (x.data(), theta.data(), 1, { { 0, window + 100 }, { 2 * window, 2 * window + 2 * window - 1 } }, window);
    EXPECT_EQ (power[0].size(), 2u);
}

TEST (HumLineMetricsTest, AttenuationIsTheMedianOverTheLinesOfTheirPowerRatios)
{
    const int length = 2 * (int) fs;
    const auto theta = driftingPhase (length);
    const std::vector<double> amplitude { 0.5, 0.3, 0.2 };
    // Lines cut by 10, 20 and 40 dB: the median is 20 dB.
    const auto before = lines (theta, amplitude);
    const auto after = lines (theta, { 0.5 * std::pow (10.0, -0.5), 0.3 * 0.1, 0.2 * 0.01 });

    const std::vector<Span> spans { { 0, length } };
    const double db = medianLineAttenuationDb (linePowers (before.data(), theta.data(), 3, spans, window),
                                               linePowers (after.data(), theta.data(), 3, spans, window));
    // The mean of the three cuts would be 23.3 dB, well outside this tolerance.
    EXPECT_NEAR (db, 20.0, 0.05);
}
