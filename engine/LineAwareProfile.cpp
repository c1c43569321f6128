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
// Inlined into each build of apply; branch-free, so a line's run of bins takes several bins per
// instruction.
inline float hannMainLobe (float x) noexcept
{
    // Clamped first: what lies beyond the lobe (or is not a number) must not reach the integer
    // conversion.
    const float xc = x < 3.0f ? x : 3.0f;
    // sin (pi x) from the nearest integer m: (-1)^m sin (pi r), |r| <= 1/2, by its Taylor series
    // to r^11 (error below 1e-7); the library's sinf cost more than the rest of the frame's
    // line work.
    const int m = (int) (xc + 0.5f);
    const float r = xc - (float) m, r2 = r * r;
    const float sinPiR =
        r
        * (3.14159265f
           + r2 * (-5.16771278f + r2 * (2.55016404f + r2 * (-0.599264529f + r2 * (0.0821458866f + r2 * -0.00737043094f)))));
    const float sinPiX = (m & 1) != 0 ? -sinPiR : sinPiR;
    // pi x (1 - x)(1 + x): the product rather than 1 - x², which cancels near x = 1.
    const float denominator = 3.14159265f * xc * ((1.0f - xc) * (1.0f + xc));
    const float lobe = std::abs (sinPiX / (std::abs (denominator) > 1e-30f ? denominator : 1.0f));
    return xc >= 3.0f ? 0.0f : xc < 1e-4f ? 1.0f : std::abs (xc - 1.0f) < 1e-4f ? 0.5f : lobe;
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
        const float centreBin = (float) centre, halfWidthBins = (float) halfWidth;
        const float power = line.expectedPower, presence = line.presenceRatio;
        RQ5_INDEPENDENT_ITERATIONS
        for (int i = first; i <= last; ++i)
        {
            const float kappa = hannMainLobe (std::max (std::abs ((float) i - centreBin) - halfWidthBins, 0.0f));
            const float omega = kappa * kappa * power;
            num[i] += omega * presence;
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
