/*
 * Compares trigamma and normalQuantile with tabulated values, then with identities that need no
 * table: the trigamma recurrence, the antisymmetry of the quantile about 0.5 and its infinite
 * limits at 0 and 1. Rows of argument and expected value feed the two parameterised suites, while
 * the plain tests loop over arguments or check single points. Tolerances follow the error of each
 * approximation, so a change of method or cut-off in the maths must be matched here.
 */
#include "engine/StatisticsMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Reference
{
    double x;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Reference; without it a failing case would be shown as raw bytes.
void PrintTo (const Reference& r, std::ostream* os)
{
    *os << "x=" << r.x;
}

// Reference values from an arbitrary-precision evaluation (mpmath, 30 digits).
class StatisticsMathTrigamma : public ::testing::TestWithParam<Reference>
{};

TEST_P (StatisticsMathTrigamma, MatchesReference)
{
    const auto [x, expected] = GetParam();
    // The asymptotic series is cut after the x^-7 term: about 2.5e-10 at x = 8.
    EXPECT_NEAR (trigamma (x), expected, 5.0e-10);
}

INSTANTIATE_TEST_SUITE_P (StatisticsMath, StatisticsMathTrigamma,
                          ::testing::Values (Reference { 0.5, 4.93480220054467930941 }, // pi^2 / 2
                                             Reference { 1.0, 1.64493406684822643647 }, // pi^2 / 6
                                             Reference { 2.0, 0.64493406684822643647 }, Reference { 3.7, 0.31003785767003830216 },
                                             Reference { 8.0, 0.13313701469403142513 },
                                             Reference { 9.0970893, 0.11618790384696077078 },
                                             Reference { 18.191268, 0.05651002743982527488 },
                                             Reference { 100.0, 0.01005016666333357140 }));

TEST (StatisticsMathTrigamma, FollowsTheRecurrence)
{
    // psi1(x) - psi1(x + 1) = 1 / x^2 across the switch to the asymptotic series at 8.
    for (const double x : { 0.3, 1.5, 6.9, 7.5, 7.99, 8.0, 12.25 })
        EXPECT_NEAR (trigamma (x) - trigamma (x + 1.0), 1.0 / (x * x), 5.0e-10) << "x=" << x;
}

class StatisticsMathNormalQuantile : public ::testing::TestWithParam<Reference>
{};

TEST_P (StatisticsMathNormalQuantile, MatchesReferenceAndIsAntisymmetric)
{
    // The max() makes the tolerance relative above magnitude 1 and absolute below it; a purely
    // relative one would be zero for p = 0.5.
    const auto [p, expected] = GetParam();
    // Acklam's approximation: relative error below 1.15e-9.
    EXPECT_NEAR (normalQuantile (p), expected, 1.2e-9 * std::max (1.0, std::abs (expected)));
    // Mirroring covers the upper half without more rows: 0.001 also checks 0.999 against +3.09.
    EXPECT_NEAR (normalQuantile (1.0 - p), -expected, 1.2e-9 * std::max (1.0, std::abs (expected)));
}

INSTANTIATE_TEST_SUITE_P (StatisticsMath, StatisticsMathNormalQuantile,
                          ::testing::Values (Reference { 0.001, -3.09023230616781353536 },
                                             Reference { 0.01, -2.32634787404084109308 },
                                             Reference { 0.02, -2.05374891063182304434 },    // lower region
                                             Reference { 0.02425, -1.97296105131188483760 }, // region border
                                             Reference { 0.1, -1.28155156554460043533 },
                                             Reference { 0.3, -0.52440051270804081597 }, Reference { 0.5, 0.0 }));

TEST (StatisticsMathNormalQuantile, OutsideTheOpenIntervalIsInfinite)
{
    // Exact equality is needed, since the difference of two equal infinities is NaN and would fail
    // a NEAR check.
    EXPECT_EQ (normalQuantile (0.0), -INFINITY);
    EXPECT_EQ (normalQuantile (1.0), INFINITY);
}
} // namespace
