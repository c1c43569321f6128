#include "engine/resonance/ResonanceDetector.h"

#include "engine/FastMath.h"
#include "engine/LoopHints.h"

#include <algorithm>
#include <cmath>

void ResonanceDetector::prepare (int bins)
{
    numBins = std::max (0, bins);
    const auto size = static_cast<std::size_t> (numBins);
    power.assign (size, 0.0f);
    level.assign (size, 0.0f);
    base.assign (size, 0.0f);
    work.assign (size, 0.0f);
}

void ResonanceDetector::reset() noexcept
{
    std::fill (power.begin(), power.end(), 0.0f);
}

void ResonanceDetector::track (const float* framePower, float keep) noexcept RQ5_NONBLOCKING
{
    const float take = 1.0f - keep;
    float* p = power.data();
    for (int k = 0; k < numBins; ++k)
        p[k] = take * framePower[k] + keep * p[k];
}

namespace
{
// Power to dB in place, after the start-up scale. A window mean of bins some 160 dB below the
// loudest one is lost in the prefix sums' rounding and may come out slightly negative: it
// counts as silence rather than as a logarithm's NaN; 1e-20 keeps silence at -200 dB.
RQ5_WITH_AVX2_CLONE
void powerToDecibels (float* __restrict d, int n, float scale) noexcept
{
    constexpr float decibelsPerNeper = 10.0f * fastmath::log10e;
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float p = d[k] > 0.0f ? d[k] : 0.0f;
        d[k] = decibelsPerNeper * fastmath::ln (p * scale + 1.0e-20f);
    }
}

// The soft knee of every bin's excess, written with selects so that it runs several bins per
// instruction.
RQ5_WITH_AVX2_CLONE
void kneeReductions (const float* __restrict d, const float* __restrict base, float* __restrict reduction, int n,
                     float thresholdDb, float kneeDb, float slope) noexcept
{
    const float half = 0.5f * kneeDb;
    const float curvature = 1.0f / (2.0f * kneeDb);
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float excess = d[k] - base[k] - thresholdDb;
        const float x = excess + half;
        const float bent = x * x * curvature;
        float r = excess >= half ? excess : bent;
        r = excess <= -half ? 0.0f : r;
        reduction[k] = r * slope;
    }
}
} // namespace

void ResonanceDetector::computeReduction (float* reduction, OctaveSmoother& smoother, const Shape& shape,
                                          float powerScale) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    float* d = level.data();

    if (shape.peakOctaves > 0.0f)
        smoother.smooth (power.data(), d, shape.peakOctaves);
    else
        std::copy (power.begin(), power.end(), d);

    powerToDecibels (d, n, powerScale);
    smoother.peakBaseline (d, base.data(), work.data(), shape.baselineOctaves, shape.baselineIterations);
    kneeReductions (d, base.data(), reduction, n, shape.thresholdDb, std::max (0.001f, shape.kneeDb), shape.slope);
}
