#include "engine/MinStatBias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct GammaReference
{
    double a;
    double x;
    double expected;
};

void PrintTo (const GammaReference& r, std::ostream* os)
{
    *os << "a=" << r.a << " x=" << r.x;
}

// Reference values from an arbitrary-precision evaluation (mpmath, 30 digits); both the
// series (x < a + 1) and the continued fraction are covered, up to the largest segment shapes.
class MinStatBiasIncompleteGamma : public ::testing::TestWithParam<GammaReference>
{};

TEST_P (MinStatBiasIncompleteGamma, MatchesReference)
{
    const auto [a, x, expected] = GetParam();
    EXPECT_NEAR (regularizedLowerGamma (a, x), expected, 1.0e-11 * std::max (expected, 1.0e-3));
}

INSTANTIATE_TEST_SUITE_P (
    MinStatBias, MinStatBiasIncompleteGamma,
    ::testing::Values (GammaReference { 0.5, 0.3, 0.561421973919000136 }, GammaReference { 1.0, 2.5, 0.917915001376101205 },
                       GammaReference { 3.0, 1.0, 0.0803013970713941960 }, GammaReference { 10.0, 10.0, 0.542070285528147792 },
                       GammaReference { 10.0, 5.0, 0.0318280573062048117 }, GammaReference { 18.19, 18.19, 0.531188082941823649 },
                       GammaReference { 18.19, 9.0, 0.00459950594582936219 }, GammaReference { 50.0, 65.0, 0.976487602190191324 },
                       GammaReference { 100.0, 90.0, 0.158220989186430168 },
                       GammaReference { 195.0, 150.0, 0.000245232456632458549 },
                       GammaReference { 195.0, 260.0, 0.999988960046744185 }, GammaReference { 0.5, 12.0, 0.999999036642991357 },
                       GammaReference { 2.5, 0.01, 0.00000298760153190659 }));

TEST (MinStatBiasIncompleteGamma, EndsOfTheRange)
{
    EXPECT_EQ (regularizedLowerGamma (2.0, 0.0), 0.0);
    EXPECT_EQ (regularizedLowerGamma (2.0, INFINITY), 1.0);
    // P(1, x) = 1 - e^-x
    for (const double x : { 0.01, 0.7, 1.9, 2.1, 30.0 })
        EXPECT_NEAR (regularizedLowerGamma (1.0, x), -std::expm1 (-x), 1.0e-13) << "x=" << x;
}

TEST (MinStatBias, ExponentialSegmentsMatchTheirOrderStatistics)
{
    // Shape 1 (exponential segment means): the k-th smallest of e has the expected value
    // sum_{i<k} 1/(e - i), so each entry is known in closed form.
    MinStatBias::Table table {};
    MinStatBias::computeTable (1.0, table);

    EXPECT_EQ (table[0], 1.0);
    for (int e = 1; e <= MinStatBias::maxSegments; ++e)
    {
        double expected = 0.0, kth = 0.0;
        const int orders = std::min (e, 3);
        for (int r = 0; r < orders; ++r)
        {
            kth += 1.0 / (e - r);
            expected += kth;
        }
        expected = std::max (0.05, expected / orders);
        // The integration stops at 8 times the mean, which costs e^-8 for a single segment.
        EXPECT_NEAR (table[(std::size_t) e], expected, 4.0e-4) << "e=" << e;
    }
    EXPECT_NEAR (table[1], 1.0, 4.0e-4);
    EXPECT_NEAR (table[4], (0.25 + (0.25 + 1.0 / 3.0) + (0.25 + 1.0 / 3.0 + 0.5)) / 3.0, 1.0e-5);
}

class MinStatBiasLengths : public ::testing::TestWithParam<int>
{};

TEST_P (MinStatBiasLengths, IsOneForOneSegmentAndFallsWithMoreSegments)
{
    MinStatBias bias;
    bias.rebuild (GetParam());
    EXPECT_DOUBLE_EQ (bias.getShape(), std::max (1.0, GetParam() / 1.924));

    for (const bool real : { false, true })
    {
        const auto at = [&] (int e) { return real ? bias.realBins (e) : bias.complexBins (e); };
        EXPECT_EQ (at (0), 1.0);
        // The mean of all order statistics of up to three segments is the mean itself.
        for (int e = 1; e <= 3; ++e)
            EXPECT_NEAR (at (e), 1.0, 1.0e-3) << "e=" << e << " real=" << real;
        for (int e = 3; e < MinStatBias::maxSegments; ++e)
            EXPECT_LT (at (e + 1), at (e)) << "e=" << e << " real=" << real;
        EXPECT_GT (at (MinStatBias::maxSegments), 0.05);
        // Real bins (half the degrees of freedom) scatter more, so their minima lie lower.
        EXPECT_LT (bias.realBins (20), bias.complexBins (20));
    }
}

INSTANTIATE_TEST_SUITE_P (MinStatBias, MinStatBiasLengths, ::testing::Values (6, 35, 187));

TEST (MinStatBias, MatchesSimulatedMinimaOfGammaSegments)
{
    // 35-frame segments (0.375 s at 48 kHz), 21 segments: the mean of the three lowest
    // simulated segment means, relative to the true mean.
    MinStatBias bias;
    bias.rebuild (35);
    const double shape = bias.getShape();

    std::mt19937 random (1234u);
    std::gamma_distribution<double> gamma (shape, 1.0 / shape);
    constexpr int trials = 20000, segments = 21;
    std::vector<double> values (segments);
    double sum = 0.0;
    for (int t = 0; t < trials; ++t)
    {
        for (auto& v : values)
            v = gamma (random);
        std::partial_sort (values.begin(), values.begin() + 3, values.end());
        sum += (values[0] + values[1] + values[2]) / 3.0;
    }
    EXPECT_NEAR (bias.complexBins (segments), sum / trials, 0.003);
    EXPECT_LT (bias.complexBins (segments), 0.85); // the minima do lie well below the mean
}
} // namespace
