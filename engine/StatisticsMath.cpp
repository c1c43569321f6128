/*
 * Evaluates two functions by series and rational approximations, without state or iteration to
 * convergence.
 */
#include "engine/StatisticsMath.h"

#include <cmath>
#include <limits>

double trigamma (double x) noexcept
{
    // psi1(x) = psi1(x + 1) + 1/x^2 moves the argument into the range of the asymptotic series.
    double sum = 0.0;
    // An argument of 0.5 takes eight steps and reaches 8.5. The argument must be positive, because
    // zero would divide by zero.
    while (x < 8.0)
    {
        sum += 1.0 / (x * x);
        x += 1.0;
    }

    const double inv = 1.0 / x;
    const double inv2 = inv * inv;
    // 1/x + 1/(2x^2) + 1/(6x^3) - 1/(30x^5) + 1/(42x^7)
    return sum + inv + inv2 * (0.5 + inv * (1.0 / 6.0 + inv2 * (-1.0 / 30.0 + inv2 * (1.0 / 42.0))));
}

double normalQuantile (double p) noexcept
{
    // Coefficients of P. J. Acklam's algorithm.
    static constexpr double a[] = { -3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                    1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00 };
    static constexpr double b[] = { -5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02, 6.680131188771972e+01,
                                    -1.328068155288572e+01 };
    static constexpr double c[] = { -7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                    -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00 };
    static constexpr double d[] = { 7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00, 3.754408661907416e+00 };
    // Below this probability (and above its complement) the tail approximation takes over.
    static constexpr double lowRegion = 0.02425;

    // Written as a negation so that NaN also takes this exit.
    if (! (p > 0.0))
        return -std::numeric_limits<double>::infinity();
    if (p >= 1.0)
        return std::numeric_limits<double>::infinity();

    // Takes sqrt(-2 ln p) for the lower tail and yields a negative quantile there.
    const auto tail = [] (double q)
    {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
               / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };

    if (p < lowRegion)
        return tail (std::sqrt (-2.0 * std::log (p)));

    // The normal distribution is symmetric, so the quantile at p is minus the one at 1 - p, and
    // the lower tail's formula serves here with its sign turned.
    if (p > 1.0 - lowRegion)
        return -tail (std::sqrt (-2.0 * std::log1p (-p)));

    // The central formula is odd in q, so p = 0.5 gives exactly zero and p = 0.4 and p = 0.6 give
    // values of opposite sign.
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
           / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}
