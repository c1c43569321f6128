/*
 * Checks the exponential-integral table against reference values and the noise-reduction estimator
 * against synthetic magnitude spectra. The fixture prepares an estimator with the default
 * tunables; a frame then calls selectFloor() before computeGains(), and the test reads back the
 * gains, floors or presence that the frame left. Estimator state builds up over frames, so tests
 * of settled behaviour first run many frames of random noise from a fixed seed.
 */
#include "engine/E1Table.h"
#include "engine/OmLsaEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

//==============================================================================
struct E1Case
{
    double v;
    double e1; // reference values of the exponential integral
};

class E1TableTest : public ::testing::TestWithParam<E1Case> {};

TEST_P (E1TableTest, MatchesReferenceValues)
{
    const auto c = GetParam();
    // Both tolerances scale with the value. The table check adds 1e-7, which dominates at v = 10,
    // where 0.3 % of 4.16e-6 is only about 1.2e-8.
    EXPECT_NEAR (E1Table::compute (c.v), c.e1, c.e1 * 1e-10);
    // The table interpolates linearly in log2(v): within 0.3 % between its 1025 points.
    EXPECT_NEAR (E1Table::instance().lookup ((float) c.v), c.e1, c.e1 * 3e-3 + 1e-7);
}

INSTANTIATE_TEST_SUITE_P (Reference, E1TableTest,
                          ::testing::Values (E1Case { 1e-3, 6.33153936413615 }, E1Case { 0.1, 1.82292395841939 },
                                             E1Case { 0.5, 0.559773594776161 }, E1Case { 1.0, 0.219383934395520 },
                                             E1Case { 2.0, 0.0489005107080611 }, E1Case { 5.0, 0.00114829559127533 },
                                             E1Case { 10.0, 4.15696892968532e-6 }));

TEST (E1Table, EndsOfTheRange)
{
    // Below its range the table returns its first entry, and from 50 upwards exactly zero.
    const auto& table = E1Table::instance();
    EXPECT_FLOAT_EQ (table.lookup (1e-6f), table.entry (0));
    EXPECT_NEAR (table.entry (0), 8.6332247, 1e-5); // E1(1e-4)
    EXPECT_EQ (table.lookup (50.0f), 0.0f);
    EXPECT_EQ (table.lookup (1000.0f), 0.0f);
}

//==============================================================================
namespace
{
constexpr double rate = 48000.0;
constexpr int fftSize = 2048;
// DC to Nyquist inclusive: 1025 bins, 23.4375 Hz apart.
constexpr int bins = fftSize / 2 + 1;
constexpr double hopSeconds = 512.0 / rate;

struct EstimatorFixture : ::testing::Test
{
    void SetUp() override { prepare (estimator, tunables); }

    // Static so that a test can prepare a second estimator or repeat the preparation after
    // changing a tunable. Settings such as the limiter width are taken in here, not per frame.
    static void prepare (OmLsaEstimator& e, const EngineTunables& t)
    {
        e.prepare (bins, rate, fftSize, 1, 15);
        e.applyTunables (t, 1.0, hopSeconds);
    }

    // Complex Gaussian noise with E|X|^2 = noisePower in every bin.
    void noiseFrame (std::vector<float>& magnitudes, float noisePower)
    {
        // Real and imaginary parts each carry half the power: for a noisePower of 1 their
        // deviation is 0.707 and the expected squared magnitude is 1.
        std::normal_distribution<float> normal (0.0f, std::sqrt (noisePower / 2));
        magnitudes.resize (bins);
        for (auto& m : magnitudes)
            m = std::abs (std::complex<float> (normal (random), normal (random)));
    }

    float meanGainDb (const OmLsaEstimator& e, int from, int to)
    {
        // Averages squared gains from "from" up to but not including "to", so the result is a
        // power mean in dB, not a mean of dB values.
        double sum = 0.0;
        for (int k = from; k < to; ++k)
            sum += e.gains()[k] * (double) e.gains()[k];
        return (float) (10.0 * std::log10 (sum / (to - from)));
    }

    EngineTunables tunables;
    OmLsaEstimator estimator;
    FloorSettings floor;
    std::mt19937 random { 7 };
    // The learned profile sits a little above the RMS noise magnitude.
    std::vector<float> profile = std::vector<float> (bins, std::sqrt (1.0f) * std::pow (10.0f, 1.6f / 20.0f));
};
} // namespace

TEST_F (EstimatorFixture, DefaultsMatchTheReferenceHop)
{
    EXPECT_FLOAT_EQ (estimator.constants().alpha, 0.92f);
    EXPECT_FLOAT_EQ (estimator.constants().beta, 0.7f);
}

TEST_F (EstimatorFixture, NoiseLikeItsProfileIsPulledToTheFloor)
{
    std::vector<float> magnitudes;
    for (float floorDb : { -25.0f, -40.0f })
    {
        floor.floorDb = floorDb;
        // Clears the history left by the previous floor, so that each floor is reached from a
        // fresh start.
        estimator.reset();
        for (int frame = 0; frame < 200; ++frame)
        {
            estimator.selectFloor (floor, tunables);
            noiseFrame (magnitudes, 1.0f);
            estimator.computeGains (magnitudes.data(), profile.data(), nullptr);
        }
        EXPECT_NEAR (meanGainDb (estimator, 0, bins), floorDb, 1.5f) << "floor " << floorDb;
        EXPECT_FLOAT_EQ (estimator.framePresence(), 0.0f);
    }
}

TEST_F (EstimatorFixture, ASuddenLoudToneIsPresentAtOnceAndKeepsItsGain)
{
    std::vector<float> magnitudes;
    for (int frame = 0; frame < 50; ++frame)
    {
        estimator.selectFloor (floor, tunables);
        noiseFrame (magnitudes, 1.0f);
        estimator.computeGains (magnitudes.data(), profile.data(), nullptr);
    }

    // A harmonic tone 30 dB above the noise in a handful of bins.
    noiseFrame (magnitudes, 1.0f);
    for (int k : { 40, 41, 80, 81, 120, 121 })
        magnitudes[(size_t) k] = std::sqrt (1000.0f);
    // The tone is present for this one frame only, so presence and gain must respond without any
    // build-up.
    estimator.selectFloor (floor, tunables);
    estimator.computeGains (magnitudes.data(), profile.data(), nullptr);

    EXPECT_EQ (estimator.framePresence(), 1.0f);
    for (int k : { 40, 41, 80, 81, 120, 121 })
        EXPECT_GT (20.0f * std::log10 (estimator.gains()[k]), -1.0f) << k;
}

TEST_F (EstimatorFixture, AmountScalesTheRemovalAndZeroLeavesTheSpectrumUnchanged)
{
    std::vector<float> magnitudes;
    noiseFrame (magnitudes, 1.0f);
    estimator.selectFloor (floor, tunables);
    estimator.computeGains (magnitudes.data(), profile.data(), nullptr);

    std::vector<float> spectrum ((size_t) bins * 2);
    // Interleaved real and imaginary values from -3 to 3, covering both signs and zero.
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = (float) (i % 7) - 3.0f;

    for (float amount : { 0.0f, 0.5f, 1.0f })
    {
        auto processed = spectrum;
        estimator.applyGains (processed.data(), amount, nullptr, false);
        for (int k = 0; k < bins; ++k)
        {
            // The gain moves linearly from 1 to the estimator's gain: a gain of 0.1 at amount 0.5
            // gives 0.55. The comparison is exact, so the order of the arithmetic here matters,
            // and amount 0 must give exactly 1.
            const float h = 1.0f - amount * (1.0f - estimator.gains()[k]);
            ASSERT_EQ (processed[(size_t) 2 * k], spectrum[(size_t) 2 * k] * h);
            ASSERT_EQ (processed[(size_t) 2 * k + 1], spectrum[(size_t) 2 * k + 1] * h);
        }
    }
}

TEST_F (EstimatorFixture, TheTunableOverrideReplacesTheProcessorFloor)
{
    ASSERT_TRUE (tunables.set ("gmin_db", -40.0f));
    // Prepared again because SetUp() ran with the tunables as they were before this change.
    prepare (estimator, tunables);
    floor.floorDb = -12.0f;
    estimator.selectFloor (floor, tunables);
    EXPECT_NEAR (20.0f * std::log10 (estimator.fixedFloorGain()), -40.0f, 1e-3f);
}

TEST_F (EstimatorFixture, AdaptiveFloorRisesOnlyAroundALoudSignal)
{
    floor.adaptOn = true;
    std::vector<float> magnitudes;
    constexpr int toneBin = 200; // about 4.7 kHz
    // 100 frames of noise alone, then 300 with the tone.
    for (int frame = 0; frame < 400; ++frame)
    {
        estimator.selectFloor (floor, tunables);
        noiseFrame (magnitudes, 1.0f);
        if (frame >= 100)
            for (int k = toneBin - 2; k <= toneBin + 2; ++k)
                magnitudes[(size_t) k] = std::sqrt (1e5f); // 50 dB above the noise
        estimator.computeGains (magnitudes.data(), profile.data(), nullptr);
    }

    const float ceilingDb = -6.0f;
    const float floorDb = -25.0f;
    // lnFloors() holds natural logarithms of amplitude floors: -25 dB is about -2.88.
    auto floorDbAt = [&] (int k) { return 20.0f * std::log10 (std::exp (estimator.lnFloors()[k])); };

    // Bin 212 is about 4.97 kHz, inside a third-octave centred on 4.69 kHz (roughly 4.18 to 5.26
    // kHz). Bins 160 and 260, at 3.75 and 6.09 kHz, lie outside it and must keep the fixed floor.
    EXPECT_NEAR (floorDbAt (toneBin), ceilingDb, 0.5f);
    EXPECT_NEAR (floorDbAt (toneBin + 12), ceilingDb, 3.0f) << "within the third-octave around the tone";
    for (int k : { 20, 100, 160, 260, 400, 900 })
        EXPECT_NEAR (floorDbAt (k), floorDb, 0.1f) << k;
}

TEST_F (EstimatorFixture, TheLimiterPullsAnIsolatedPeakDownToItsNeighbourhoodMean)
{
    // Identical histories into two estimators, one with the limiter disabled.
    EngineTunables noLimiter;
    ASSERT_TRUE (noLimiter.set ("x_hz", 10.0f)); // under half a bin: the limiter is off
    OmLsaEstimator reference;
    prepare (reference, noLimiter);

    constexpr int peak = 300;
    std::vector<float> magnitudes;
    for (int frame = 0; frame < 60; ++frame)
    {
        noiseFrame (magnitudes, 1.0f);
        for (auto& m : magnitudes)
            m = std::min (m, 1.0f); // keep every other bin clearly noise
        magnitudes[peak] = frame >= 40 ? 3.5f : 1.0f; // a steady weak partial
        for (auto* e : { &estimator, &reference })
        {
            // Both estimators get the same tunables here; the limiter differs only through what
            // prepare() took in.
            e->selectFloor (floor, tunables);
            e->computeGains (magnitudes.data(), profile.data(), nullptr);
        }
    }

    const float unlimited = reference.gains()[peak];
    ASSERT_GT (unlimited, 2.0f * reference.gains()[peak + 20]) << "the peak must stand out for this test";

    // Kept power over +-300 Hz (13 bins) is far below 20 %: the peak takes the mean of the
    // unlimited gains over a half-width that shrinks with the kept power.
    const int halfWidth = (int) std::lround (300.0 / (rate / fftSize));
    double inputPower = 0.0, keptPower = 0.0;
    // magnitudes still holds the last frame, the one both sets of gains were computed from.
    for (int k = peak - halfWidth; k <= peak + halfWidth; ++k)
    {
        inputPower += magnitudes[(size_t) k] * (double) magnitudes[(size_t) k];
        keptPower += std::pow (reference.gains()[k] * (double) magnitudes[(size_t) k], 2.0);
    }
    const double kept = keptPower / inputPower;
    ASSERT_LT (kept, 0.2);
    // Less kept power means a wider average: with 5 % kept, 0.75 x 13 rounds to 10, so 21 bins are
    // averaged. At 20 % the width would shrink to the peak alone.
    const int h = (int) std::lround ((1.0 - kept / 0.2) * halfWidth);
    double mean = 0.0;
    for (int k = peak - h; k <= peak + h; ++k)
        mean += reference.gains()[k];
    mean /= 2 * h + 1;

    EXPECT_NEAR (estimator.gains()[peak], mean, 1e-5);
    EXPECT_LT (estimator.gains()[peak], unlimited);
}
