#include "engine/MinStatBias.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxTerms = 300;
constexpr double tolerance = 1.0e-12;
constexpr double tiny = 1.0e-300; // keeps the continued fraction's denominators away from 0

double lowerGammaSeries (double a, double x, double logPrefix) noexcept
{
    // P(a, x) = e^-x x^a / Gamma(a + 1) * sum_n x^n / ((a + 1) ... (a + n))
    double term = 1.0 / a;
    double sum = term;
    double ap = a;
    for (int n = 0; n < maxTerms; ++n)
    {
        ap += 1.0;
        term *= x / ap;
        sum += term;
        if (std::abs (term) < std::abs (sum) * tolerance)
            break;
    }
    return sum * std::exp (logPrefix);
}

double upperGammaContinuedFraction (double a, double x, double logPrefix) noexcept
{
    // Q(a, x) = e^-x x^a / Gamma(a) * 1 / (x + 1 - a - 1 (1 - a) / (x + 3 - a - ...)), modified Lentz.
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= maxTerms; ++i)
    {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::abs (d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::abs (c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::abs (delta - 1.0) < tolerance)
            break;
    }
    return std::exp (logPrefix) * h;
}
} // namespace

namespace
{
// ln Γ(a) for a > 0. std::lgamma also writes the process-wide signgam, a data race when two
// engines' background jobs build their tables at once; the reentrant form does not.
double logGamma (double a) noexcept
{
#if defined(__GLIBC__) || defined(__APPLE__)
    int sign = 0;
    return ::lgamma_r (a, &sign);
#else
    return std::lgamma (a);
#endif
}
} // namespace

double regularizedLowerGamma (double a, double x) noexcept
{
    if (! (x > 0.0))
        return 0.0;
    if (std::isinf (x))
        return 1.0;

    const double logPrefix = a * std::log (x) - x - logGamma (a);
    if (x < a + 1.0)
        return std::clamp (lowerGammaSeries (a, x, logPrefix), 0.0, 1.0);

    return std::clamp (1.0 - upperGammaContinuedFraction (a, x, logPrefix), 0.0, 1.0);
}

MinStatBias::MinStatBias() noexcept
{
    complexTable.fill (1.0);
    realTable.fill (1.0);
}

double MinStatBias::equivalentFrames (double segmentLength) noexcept
{
    // A Hann window hopped by a quarter of its length: about 1.924 frames per independent one.
    return std::max (1.0, segmentLength / 1.924);
}

void MinStatBias::rebuild (int segmentLength) noexcept
{
    // Every prepare and tunable change asks again, nearly always for the same length.
    if (segmentLength == builtForLength)
        return;
    builtForLength = segmentLength;
    shape = equivalentFrames (segmentLength);
    computeTable (shape, complexTable);
    computeTable (0.5 * shape, realTable);
}

void MinStatBias::computeTable (double b, Table& table) noexcept
{
    // Grid over y = x / b (the segment mean relative to the true mean) from 0 to 8 in steps of
    // 0.005, evaluated at the step centres.
    constexpr int gridSize = 1600;
    constexpr double step = 0.005;
    constexpr double negligible = 1.0e-10;

    std::array<double, gridSize> logF {}, logOneMinusF {};
    for (int i = 0; i < gridSize; ++i)
    {
        const double f = regularizedLowerGamma (b, (i + 0.5) * step * b);
        logF[(size_t) i] = std::log (f);
        logOneMinusF[(size_t) i] = std::log1p (-f);
    }

    table[0] = 1.0;
    for (int e = 1; e <= maxSegments; ++e)
    {
        const int orders = std::min (e, 3);
        // ln C(e, j) for j = 0..2
        const double logBinomial[3] = { 0.0, std::log ((double) e), std::log (0.5 * e * (e - 1.0)) };

        double sum = 0.0;
        for (int r = 0; r < orders; ++r)
        {
            // E_r(e) = integral of Pr(the (r+1)-th smallest of e exceeds y) dy: fewer than r + 1
            // of the e values lie below y.
            double expected = 0.0;
            for (int i = 0; i < gridSize; ++i)
            {
                double exceed = 0.0;
                for (int j = 0; j <= r; ++j)
                {
                    const double logTerm =
                        logBinomial[j] + (j > 0 ? j * logF[(size_t) i] : 0.0) + (e - j) * logOneMinusF[(size_t) i];
                    exceed += std::exp (logTerm);
                }
                expected += step * exceed;

                if (exceed < negligible && (i + 0.5) * step > 1.0)
                    break;
            }
            sum += expected;
        }
        table[(size_t) e] = std::max (0.05, sum / orders);
    }
}
