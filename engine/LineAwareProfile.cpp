#include "engine/LineAwareProfile.h"

#include "engine/LoopHints.h"

#include <algorithm>
#include <cmath>

void LineAwareProfile::prepare (int activeBins)
{
    numerator.assign ((size_t) std::max (1, activeBins), 0.0f);
    denominator.assign ((size_t) std::max (1, activeBins), 0.0f);
}

namespace
{
// Inlined into each build of apply.
inline float hannMainLobe (float x) noexcept
{
    if (x >= 3.0f)
        return 0.0f;
    if (x < 1e-4f)
        return 1.0f;
    if (std::abs (x - 1.0f) < 1e-4f)
        return 0.5f;
    // sin (pi x) from the nearest integer m: (-1)^m sin (pi r), |r| <= 1/2, by its Taylor series
    // to r^11 (error below 1e-7); the library's sinf cost more than the rest of the frame's
    // line work.
    const int m = (int) (x + 0.5f);
    const float r = x - (float) m, r2 = r * r;
    const float sinPiR =
        r
        * (3.14159265f
           + r2 * (-5.16771278f + r2 * (2.55016404f + r2 * (-0.599264529f + r2 * (0.0821458866f + r2 * -0.00737043094f)))));
    const float sinPiX = (m & 1) != 0 ? -sinPiR : sinPiR;
    // (1 - x)(1 + x) rather than 1 - x², which cancels near x = 1.
    return std::abs (sinPiX / (3.14159265f * x)) / std::abs ((1.0f - x) * (1.0f + x));
}
} // namespace

float LineAwareProfile::mainLobe (float x) noexcept
{
    return hannMainLobe (x);
}

RQ5_WITH_AVX2_CLONE
void LineAwareProfile::apply (const float* storedProfile, const float* cleanPowerRatio, float* effectiveProfile,
                              double fundamentalHz, const Line* lines, int numLines, double sampleRate, int fftSize) noexcept
{
    const int bins = (int) numerator.size();
    float* __restrict num = numerator.data();
    float* __restrict den = denominator.data();
    std::fill (num, num + bins, 0.0f);
    std::fill (den, den + bins, 0.0f);

    const double binHz = sampleRate / fftSize;
    double weightedPresence = 0.0, totalPower = 0.0;

    for (int l = 0; l < numLines; ++l)
    {
        const auto& line = lines[l];
        if (! (line.expectedPower > 0.0f))
            continue;

        const double centre = fundamentalHz * line.harmonic / binHz;
        const double halfWidth = 0.01 * centre; // the line wanders with the mains frequency
        const long nearest = std::lround (centre);
        const long reach = (long) std::ceil (halfWidth) + 3;
        const int first = (int) std::max (0L, nearest - reach);
        const int last = (int) std::min ((long) bins - 1, nearest + reach);
        for (int i = first; i <= last; ++i)
        {
            const float kappa = hannMainLobe ((float) std::max (std::abs (i - centre) - halfWidth, 0.0));
            const float omega = kappa * kappa * line.expectedPower;
            num[i] += omega * line.presenceRatio;
            den[i] += omega;
        }
        weightedPresence += (double) line.expectedPower * line.presenceRatio;
        totalPower += line.expectedPower;
    }

    const float meanPresence = totalPower > 0.0 ? (float) (weightedPresence / totalPower) : 0.0f;

    // Every bin, branch-free: where S is 1 the square root is exactly 1.
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < bins; ++k)
    {
        const float r = den[k] > 1e-30f ? num[k] / std::max (den[k], 1e-30f) : meanPresence;
        const float s = cleanPowerRatio[k];
        effectiveProfile[k] = storedProfile[k] * std::sqrt (s + r * (1.0f - s));
    }
}
