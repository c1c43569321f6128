#include "engine/resonance/ResonanceDetector.h"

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

void ResonanceDetector::computeReduction (float* reduction, OctaveSmoother& smoother, const Shape& shape,
                                          float powerScale) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    float* d = level.data();

    if (shape.peakOctaves > 0.0f)
        smoother.smooth (power.data(), d, shape.peakOctaves);
    else
        std::copy (power.begin(), power.end(), d);

    // 1e-20 keeps silent bins at -200 dB instead of minus infinity. A window mean of bins some
    // 160 dB below the loudest one is lost in the prefix sums' rounding and may come out
    // slightly negative: it counts as silence rather than as a logarithm's NaN.
    for (int k = 0; k < n; ++k)
        d[k] = 10.0f * std::log10 (std::max (0.0f, d[k]) * powerScale + 1.0e-20f);

    smoother.peakBaseline (d, base.data(), work.data(), shape.baselineOctaves, shape.baselineIterations);

    const float* b = base.data();
    const float knee = std::max (0.001f, shape.kneeDb);
    for (int k = 0; k < n; ++k)
        reduction[k] = softKnee (d[k] - b[k] - shape.thresholdDb, knee) * shape.slope;
}
