/*
 * Tests the gain estimator from its exponential-integral table up to whole sequences of frames,
 * using synthetic magnitude spectra instead of audio. An estimator is prepared and given its
 * tunables once; then each frame calls selectFloor before computeGains, after which the gains,
 * floors and frame presence can be read or applied to a spectrum. History carries over from frame
 * to frame, so most tests first run many noise frames to settle it. The last part feeds the same
 * frames to a slow double-precision model and compares every bin. Random generators have fixed
 * seeds, which makes the runs repeatable.
 */
#include "engine/OmLsaEstimator.h"
#include "engine/E1Table.h"
#include "engine/NoiseReducerV2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>

//==============================================================================
struct E1Case
{
    double v;
    double e1; // reference values of the exponential integral
};

class E1TableTest : public ::testing::TestWithParam<E1Case>
{};

TEST_P (E1TableTest, MatchesReferenceValues)
{
    const auto c = GetParam();
    // The tolerance is relative, because the reference values span six orders of magnitude. The
    // lookup below adds 1e-7 absolute, which dominates for large v: at v = 10 the relative part is
    // only about 1.2e-8.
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
    const auto& table = E1Table::instance();
    // Below the table's range the lookup holds the first entry instead of extrapolating towards
    // infinity; from 50 upwards it returns exactly zero.
    EXPECT_FLOAT_EQ (table.lookup (1e-6f), table.entry (0));
    EXPECT_NEAR (table.entry (0), 8.6332247, 1e-5); // E1(1e-4)
    EXPECT_EQ (table.lookup (50.0f), 0.0f);
    EXPECT_EQ (table.lookup (1000.0f), 0.0f);
}

// The table must exist before any engine runs: a first lookup on the audio thread would build
// it there. Other tests in this process have long since used it, so the check runs in a
// freshly started copy of the test program (the "threadsafe" death test style re-executes it),
// where only this test's code has run.
TEST (E1Table, IsBuiltBeforeTheFirstEngineProcesses)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child process constructs an engine without preparing it and reports isBuilt() through
    // its exit code, so the table has to exist by the end of construction.
    EXPECT_EXIT (
        {
            NoiseReducerV2 engine;
            std::exit (E1Table::isBuilt() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

//==============================================================================
namespace
{
constexpr double rate = 48000.0;
constexpr int fftSize = 2048;
constexpr int bins = fftSize / 2 + 1;
// A hop of 512 samples is a quarter of the FFT size, about 10.7 ms.
constexpr double hopSeconds = 512.0 / rate;

// SetUp prepares the estimator with default tunables. A test that changes tunables afterwards must
// call prepare again for them to reach the estimator; prepare is static so that further estimators
// can be set up identically.
struct EstimatorFixture : ::testing::Test
{
    void SetUp() override { prepare (estimator, tunables); }

    static void prepare (OmLsaEstimator& e, const EngineTunables& t)
    {
        // The last two arguments equal the half-widths of the local and global smoothing windows
        // in ReferenceEstimator::frame; the two must change together.
        e.prepare (bins, rate, fftSize, 1, 15);
        e.applyTunables (t, 1.0, hopSeconds);
    }

    // Complex Gaussian noise with E|X|^2 = noisePower in every bin.
    void noiseFrame (std::vector<float>& magnitudes, float noisePower)
    {
        // Real and imaginary part each carry half the power, so their squares add up to noisePower
        // on average.
        std::normal_distribution<float> normal (0.0f, std::sqrt (noisePower / 2));
        magnitudes.resize (bins);
        for (auto& m : magnitudes)
            m = std::abs (std::complex<float> (normal (random), normal (random)));
    }

    // Averages squared gains over bins [from, to), so the result is the change in power of a flat
    // spectrum and not a mean of dB values.
    float meanGainDb (const OmLsaEstimator& e, int from, int to)
    {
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
    // These two smoothing constants are the values for a hop of 512 samples at 48 kHz, the one
    // passed to applyTunables by the fixture.
    EXPECT_FLOAT_EQ (estimator.constants().alpha, 0.92f);
    EXPECT_FLOAT_EQ (estimator.constants().beta, 0.7f);
}

TEST_F (EstimatorFixture, NoiseLikeItsProfileIsPulledToTheFloor)
{
    std::vector<float> magnitudes;
    for (float floorDb : { -25.0f, -40.0f })
    {
        floor.floorDb = floorDb;
        // Drops the history of the previous floor setting, so both passes start from the same
        // state.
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
    // Power 1000 is a magnitude of about 31.6. The bins form pairs at 40, 80 and 120, like the
    // partials of one harmonic sound.
    for (int k : { 40, 41, 80, 81, 120, 121 })
        magnitudes[(size_t) k] = std::sqrt (1000.0f);
    estimator.selectFloor (floor, tunables);
    estimator.computeGains (magnitudes.data(), profile.data(), nullptr);

    // A rise of the frame average must give full presence within the same frame; a smoothed onset
    // would clip the start of the tone.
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
    // Repeats -3 to 3 over interleaved real and imaginary parts, so negative values and zeros are
    // covered too.
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = (float) (i % 7) - 3.0f;

    for (float amount : { 0.0f, 0.5f, 1.0f })
    {
        auto processed = spectrum;
        estimator.applyGains (processed.data(), amount, nullptr, false);
        for (int k = 0; k < bins; ++k)
        {
            // Amount blends between unity and the gain: a gain of 0.1 at amount 0.5 gives 0.55,
            // and amount 0 gives exactly 1. The comparisons below are exact, so this has to stay
            // the same single-precision expression as in applyGains.
            const float h = 1.0f - amount * (1.0f - estimator.gains()[k]);
            ASSERT_EQ (processed[(size_t) 2 * k], spectrum[(size_t) 2 * k] * h);
            ASSERT_EQ (processed[(size_t) 2 * k + 1], spectrum[(size_t) 2 * k + 1] * h);
        }
    }
}

TEST_F (EstimatorFixture, TheTunableOverrideReplacesTheProcessorFloor)
{
    ASSERT_TRUE (tunables.set ("gmin_db", -40.0f));
    // SetUp has already applied the old tunables, so the estimator is prepared again after the
    // change.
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
    // 100 frames of noise alone come first; the remaining 300 with the tone last about 3.2 s,
    // giving the smoothed floor time to rise.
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
    // lnFloors() holds natural logarithms of amplitude gains, hence the exponential before the
    // conversion to dB.
    auto floorDbAt = [&] (int k) { return 20.0f * std::log10 (std::exp (estimator.lnFloors()[k])); };

    EXPECT_NEAR (floorDbAt (toneBin), ceilingDb, 0.5f);
    EXPECT_NEAR (floorDbAt (toneBin + 12), ceilingDb, 3.0f) << "within the third-octave around the tone";
    // These bins lie outside the tone's reach. A third-octave around bin 160 ends near 180 and one
    // around 260 starts near 231, while the tone fills 198 to 202; bin 212 above starts near 188
    // and so includes it.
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
            m = std::min (m, 1.0f);                   // keep every other bin clearly noise
        magnitudes[peak] = frame >= 40 ? 3.5f : 1.0f; // a steady weak partial
        // Both estimators must see identical magnitudes in every frame, otherwise their gains
        // would differ for reasons other than the limiter.
        for (auto* e : { &estimator, &reference })
        {
            e->selectFloor (floor, tunables);
            e->computeGains (magnitudes.data(), profile.data(), nullptr);
        }
    }

    const float unlimited = reference.gains()[peak];
    // Without a clear peak the limiter would have nothing to pull down and the test would pass
    // without proving anything.
    ASSERT_GT (unlimited, 2.0f * reference.gains()[peak + 20]) << "the peak must stand out for this test";

    // Kept power over +-300 Hz (13 bins) is far below 20 %: the peak takes the mean of the
    // unlimited gains over a half-width that shrinks with the kept power.
    const int halfWidth = (int) std::lround (300.0 / (rate / fftSize));
    double inputPower = 0.0, keptPower = 0.0;
    for (int k = peak - halfWidth; k <= peak + halfWidth; ++k)
    {
        // magnitudes still holds the last frame here, the one that the current gains belong to.
        // The reference's gains stand in for the limiter's input, as its own limiter is off.
        inputPower += magnitudes[(size_t) k] * (double) magnitudes[(size_t) k];
        keptPower += std::pow (reference.gains()[k] * (double) magnitudes[(size_t) k], 2.0);
    }
    const double kept = keptPower / inputPower;
    ASSERT_LT (kept, 0.2);
    // With 5 % kept, (1 - 0.25) * 13 rounds to 10, so the mean covers 21 bins. The width reaches
    // zero at 20 % and would turn negative beyond it, which the assertion above rules out.
    const int h = (int) std::lround ((1.0 - kept / 0.2) * halfWidth);
    double mean = 0.0;
    for (int k = peak - h; k <= peak + h; ++k)
        mean += reference.gains()[k];
    mean /= 2 * h + 1;

    EXPECT_NEAR (estimator.gains()[peak], mean, 1e-5);
    EXPECT_LT (estimator.gains()[peak], unlimited);
}

//==============================================================================
// The estimator against a plain per-bin evaluation of its formulas in double precision, frame
// after frame, so that its restructured and vectorised passes are held to the same values.
namespace
{
// Keeps the same kind of history as the estimator but leaves out the limiter. It takes its
// constants from the estimator under test and reads the same E1 table, so it checks the evaluation
// and not those values.
struct ReferenceEstimator
{
    // Members initialise in declaration order, so lnFixedFloor must stay declared before lnFloor,
    // which is filled from it. The floor is an amplitude in dB (divided by 20), adaptDb a power
    // ratio (divided by 10).
    ReferenceEstimator (const OmLsaEstimator::Constants& constants, float floorDb, bool adaptive, float adaptDb, float exponent)
        : c (constants), lnFixedFloor (std::log (std::pow (10.0, floorDb / 20.0))), adaptiveOn (adaptive),
          adaptiveFactor (std::pow (10.0, adaptDb / 10.0)), presenceExponent (exponent), prevGain (bins, 1.0),
          prevMagnitude (bins, 0.0), zeta (bins, 0.0), speech (bins, 0.0), lnFloor (bins, lnFixedFloor), gain (bins, 1.0),
          zetaPeak (constants.zetaPeakMin)
    {}

    // A Hann window without its zero end points, normalised to sum to 1 so that smoothing keeps
    // the level of a flat input. A half-width of 1 gives 0.25, 0.5, 0.25.
    static std::vector<double> window (int half)
    {
        std::vector<double> taps;
        double sum = 0.0;
        for (int i = 0; i <= 2 * half; ++i)
        {
            taps.push_back (0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 1) / (2.0 * half + 2.0)));
            sum += taps.back();
        }
        for (auto& t : taps)
            t /= sum;
        return taps;
    }

    // Maps z to 0..1 on a logarithmic scale between zetaMin and zetaMax, both scaled by the
    // reference: the geometric mean of the two limits gives 0.5. The early returns also keep zero
    // out of the logarithm.
    double presence (double z, double reference) const
    {
        if (z <= c.zetaMin * reference)
            return 0.0;
        if (z >= c.zetaMax * reference)
            return 1.0;
        return std::log10 (z / (c.zetaMin * reference)) / std::log10 ((double) c.zetaMax / c.zetaMin);
    }

    void frame (const std::vector<float>& y, const std::vector<float>& noise)
    {
        std::vector<double> gamma (bins), xi (bins), xiTilde (bins);
        double zetaSum = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            // The small offset keeps the divisions finite where the profile is zero.
            const double noisePower = 1e-12 + (double) noise[k] * noise[k];
            gamma[k] = (double) y[k] * y[k] / noisePower;
            const double clean = prevGain[k] * prevMagnitude[k];
            xi[k] = std::max ((double) c.xiMin,
                              c.alpha * clean * clean / noisePower + (1.0 - c.alpha) * std::max (0.0, gamma[k] - 1.0));
            // A second estimate from the current frame alone, without the lag of the smoothed one:
            // gamma = 4 and xi = 1 give 4 * 0.25 = 1.
            xiTilde[k] = std::max ((double) c.xiMin, gamma[k] * std::pow (xi[k] / (1.0 + xi[k]), 2.0));
            zeta[k] = c.beta * zeta[k] + (1.0 - c.beta) * xi[k];
            zetaSum += zeta[k];
        }

        const double zetaFrame = zetaSum / bins;
        double framePresence;
        if (zetaFrame <= c.zetaMin)
            framePresence = 0.0;
        else if (zetaFrame > zetaFramePrev)
        {
            // A rising frame average counts as full presence and resets the peak. Later falling
            // frames are measured against that peak, so presence fades relative to the last onset.
            zetaPeak = std::clamp (zetaFrame, (double) c.zetaPeakMin, (double) c.zetaPeakMax);
            framePresence = 1.0;
        }
        else
            framePresence = presence (zetaFrame, zetaPeak);
        zetaFramePrev = zetaFrame;

        const auto smoothed = [this] (int k, const std::vector<double>& taps)
        {
            const int half = (int) taps.size() / 2;
            double sum = 0.0;
            // Past either end of the spectrum the edge bin is repeated, so the taps still sum to
            // 1.
            for (int i = -half; i <= half; ++i)
                sum += taps[(size_t) (i + half)] * zeta[(size_t) std::clamp (k + i, 0, bins - 1)];
            return sum;
        };
        static const auto localTaps = window (1), globalTaps = window (15);

        for (int k = 0; k < bins; ++k)
        {
            // q is the probability that speech is absent: any one of the three presences at 0
            // drives it to qMax. The cap keeps q / (1 - q) below finite as long as qMax is under
            // 1.
            const double q = std::min (
                (double) c.qMax,
                1.0 - framePresence * presence (smoothed (k, localTaps), 1.0) * presence (smoothed (k, globalTaps), 1.0));
            const double xiPrime = xi[k] + (1.0 - q) * (xiTilde[k] - xi[k]);
            const double v = gamma[k] * xiPrime / (1.0 + xiPrime);
            // The lower limit keeps log (lsaGain) finite further down.
            const double lsaGain =
                std::clamp (xiPrime / (1.0 + xiPrime) * std::exp (0.5 * E1Table::instance().lookup ((float) v)), 1e-6, 1.0);
            double p = 1.0 / (1.0 + q / (1.0 - q) * (1.0 + xiPrime) * std::exp (-v));
            // Raising p to a power above 1 pushes uncertain bins towards the floor: 0.5 becomes
            // 0.0625 with an exponent of 4, while 0 and 1 stay put.
            if (presenceExponent > 1.0001)
                p = std::pow (p, (double) presenceExponent);
            const double lnFloorGain = adaptiveOn ? lnFloor[k] : lnFixedFloor;
            // Interpolates in the log domain: p = 0 gives the floor and p = 1 the full estimate;
            // halfway between 0 dB and -30 dB is -15 dB. An adaptive floor here is the one
            // computed at the end of the previous frame.
            gain[k] = std::exp (p * std::log (lsaGain) + (1.0 - p) * lnFloorGain);
            if (adaptiveOn)
                speech[k] = c.floorSmoothing * speech[k] + (1.0 - c.floorSmoothing) * p * std::pow (y[k] * lsaGain, 2.0);
            // The gain before the floor is applied goes into the history, so the floor does not
            // feed back into the next frame's estimate.
            prevGain[k] = lsaGain;
            prevMagnitude[k] = y[k];
        }

        if (! adaptiveOn)
            return;
        floorBias *= c.floorSmoothing;
        // speech starts at zero and would read too low in the first frames. Dividing by 1 -
        // smoothing^n corrects this: with a smoothing of 0.9, the first frame is scaled by 10.
        const double bias = 1.0 / std::max (1e-9, 1.0 - floorBias);
        for (int k = 0; k < bins; ++k)
        {
            // Sums cover a third-octave around the bin, rounded outwards: bin 100 takes 89 to 113.
            const int lo = std::clamp ((int) std::floor (k / std::pow (2.0, 1.0 / 6.0)), 0, k);
            const int hi = std::clamp ((int) std::ceil (k * std::pow (2.0, 1.0 / 6.0)), k, bins - 1);
            double s = 0.0, n = 0.0;
            for (int i = lo; i <= hi; ++i)
            {
                s += speech[i];
                n += (double) noise[i] * noise[i] + 1e-12;
            }
            // The factor 0.5 turns a power ratio into an amplitude logarithm. The inner max keeps
            // the upper bound from falling below the lower one when the fixed floor is above the
            // ceiling, which std::clamp requires.
            lnFloor[k] = std::clamp (0.5 * std::log (std::max (1e-30, bias * s * adaptiveFactor / std::max (1e-30, n))),
                                     lnFixedFloor, std::max (lnFixedFloor, (double) c.lnAdaptiveCeiling));
        }
    }

    OmLsaEstimator::Constants c;
    double lnFixedFloor;
    bool adaptiveOn;
    double adaptiveFactor;
    float presenceExponent;
    std::vector<double> prevGain, prevMagnitude, zeta, speech, lnFloor, gain;
    double floorBias = 1.0, zetaFramePrev = 0.0, zetaPeak;
};

struct ReferenceCase
{
    float presenceExponent;
    bool adaptiveFloor;
};

class EstimatorAgainstReference : public ::testing::TestWithParam<ReferenceCase>
{};
} // namespace

TEST_P (EstimatorAgainstReference, GainsMatchAPlainEvaluationFrameAfterFrame)
{
    const auto param = GetParam();
    EngineTunables tunables;
    ASSERT_TRUE (tunables.set ("e_pexp", param.presenceExponent));
    ASSERT_TRUE (tunables.set ("x_hz", 10.0f)); // the limiter has its own test
    OmLsaEstimator estimator;
    EstimatorFixture::prepare (estimator, tunables);
    FloorSettings floor;
    floor.floorDb = -30.0f;
    floor.adaptOn = param.adaptiveFloor;
    floor.adaptDb = -10.0f;
    estimator.selectFloor (floor, tunables);
    // Built after prepare, because it copies the constants that the tunables produced.
    ReferenceEstimator reference (estimator.constants(), floor.floorDb, floor.adaptOn, floor.adaptDb, param.presenceExponent);

    // A coloured noise profile; frames of noise with harmonic bursts that come and go, so that
    // every presence measure passes through its whole range.
    std::vector<float> profile (bins), magnitudes (bins);
    for (int k = 0; k < bins; ++k)
        profile[(size_t) k] = 1.0f / std::sqrt (1.0f + k / 64.0f);
    std::mt19937 random (11);
    std::normal_distribution<float> normal (0.0f, std::sqrt (0.5f));

    double worstDb = 0.0;
    for (int frame = 0; frame < 120; ++frame)
    {
        // Alternates 15 frames of noise with 15 of a rising burst, whose factor climbs from about
        // 0.32 to 7.9. Times 30, the partials go from roughly 9.5 to 240 times the profile and
        // then stop abruptly.
        const float burst = (frame / 15) % 2 == 1 ? std::pow (10.0f, (float) (frame % 15 - 5) / 10.0f) : 0.0f;
        for (int k = 0; k < bins; ++k)
        {
            const float noise = std::abs (std::complex<float> (normal (random), normal (random))) * profile[(size_t) k];
            const bool partial = k % 23 == 0 && k < 600;
            magnitudes[(size_t) k] = noise + (partial ? 30.0f * burst * profile[(size_t) k] : 0.0f);
        }
        estimator.selectFloor (floor, tunables);
        estimator.computeGains (magnitudes.data(), profile.data(), nullptr);
        reference.frame (magnitudes, profile);
        for (int k = 0; k < bins; ++k)
        {
            const double d = std::abs (20.0 * std::log10 (estimator.gains()[k] / reference.gain[(size_t) k]));
            // Prints only bins that set a new worst above 0.01 dB, so that a mismatch points to
            // its first frame without flooding the log.
            if (d > worstDb && d > 0.01)
                std::printf ("frame %d bin %d: %g vs %g\n", frame, k, estimator.gains()[k], reference.gain[(size_t) k]);
            worstDb = std::max (worstDb, d);
        }
    }
    EXPECT_LT (worstDb, 0.001);
}

// The exponent 1 skips the power step and 2.5 covers a fractional one; the adaptive floor is tried
// with the highest and the lowest exponent.
INSTANTIATE_TEST_SUITE_P (PresenceExponentAndFloor, EstimatorAgainstReference,
                          ::testing::Values (ReferenceCase { 4.0f, false }, ReferenceCase { 4.0f, true },
                                             ReferenceCase { 2.5f, false }, ReferenceCase { 1.0f, true }));
