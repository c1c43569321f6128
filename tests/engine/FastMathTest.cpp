/*
 * Compares fastmath::exp and fastmath::ln with the double-precision standard library. Two tests
 * sweep evenly spaced points over several ranges through worstOver and bound the worst error, so a
 * failure names the range it lies in. A third test pins down what happens beyond those ranges, at
 * infinities and NaN, and the exact results at exp (0) and ln (1).
 */
#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Range
{
    double from, to;
};

// Walks a range in small multiplicative or additive steps and returns the worst error.
template <typename Error>
double worstOver (Range range, int steps, Error error)
{
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i)
        worst = std::max (worst, error (range.from + (range.to - range.from) * i / steps));
    return worst;
}
} // namespace

TEST (FastMath, ExpIsWithinAFewUlpsAcrossItsRange)
{
    for (const Range range : { Range { -80.0, -10.0 }, Range { -10.0, 10.0 }, Range { -0.01, 0.01 }, Range { 10.0, 80.0 } })
    {
        const double worst = worstOver (range, 20001,
                                        [] (double x)
                                        {
                                            // The reference takes the argument already rounded to
                                            // float. Near 80 floats lie 7.6e-6 apart, so rounding
                                            // alone could shift the result by a relative 3.8e-6,
                                            // far above the 5e-7 limit.
                                            const double exact = std::exp ((double) (float) x);
                                            return std::abs (fastmath::exp ((float) x) - exact) / exact;
                                        });
        EXPECT_LT (worst, 5e-7) << range.from << " .. " << range.to;
    }
}

TEST (FastMath, LnIsWithinAFewUlpsAcrossItsRange)
{
    // Walks log-spaced values, so every mantissa and many exponents are visited.
    for (const Range range : { Range { -87.0, -20.0 }, Range { -20.0, 20.0 }, Range { -0.01, 0.01 }, Range { 20.0, 88.0 } })
    {
        const double worst = worstOver (range, 20001,
                                        [] (double lnX)
                                        {
                                            // The outer ranges end just inside the normal floats,
                                            // whose logarithms run from about -87.34 to 88.72.
                                            const float x = (float) std::exp (lnX);
                                            const double exact = std::log ((double) x);
                                            // Absolute error near ln = 0, relative elsewhere.
                                            return std::abs (fastmath::ln (x) - exact) / std::max (1.0, std::abs (exact));
                                        });
        EXPECT_LT (worst, 3e-7) << range.from << " .. " << range.to;
    }
}

TEST (FastMath, OutOfRangeAndNonFiniteInputsGiveFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EXPECT_NEAR (fastmath::exp (-1000.0f), std::exp (-80.0f), 1e-40f);
    EXPECT_TRUE (std::isnormal (fastmath::exp (-inf)));
    // Compared as a ratio because exp (80) is about 5.5e34, where an absolute tolerance would mean
    // nothing.
    EXPECT_NEAR (fastmath::exp (1000.0f) / std::exp (80.0f), 1.0f, 1e-6f);
    EXPECT_TRUE (std::isfinite (fastmath::exp (inf)));
    EXPECT_TRUE (std::isfinite (fastmath::exp (nan)));

    // About -87.34, the floor expected for zero, negative, NaN and subnormal arguments alike.
    const float lnSmallestNormal = std::log (std::numeric_limits<float>::min());
    for (float x : { 0.0f, -1.0f, -inf, nan, 1e-45f })
        EXPECT_NEAR (fastmath::ln (x), lnSmallestNormal, 1e-4f) << x;
    EXPECT_TRUE (std::isfinite (fastmath::ln (inf)));
    EXPECT_EQ (fastmath::exp (0.0f), 1.0f);
    EXPECT_EQ (fastmath::ln (1.0f), 0.0f);
}
