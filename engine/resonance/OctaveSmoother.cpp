#include "engine/resonance/OctaveSmoother.h"

#include <algorithm>
#include <cmath>

void OctaveSmoother::prepare (int bins)
{
    numBins = std::max (0, bins);
    prefix.assign (static_cast<std::size_t> (numBins) + 1, 0.0);
}

void OctaveSmoother::smooth (const float* in, float* out, float widthOctaves) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    if (n < 3)
    {
        std::copy (in, in + n, out);
        return;
    }

    // Double sums: the dB curves hold values near -200 dB next to +100 dB, which a float
    // running sum over a thousand bins would blur by more than the thresholds care about.
    double* sums = prefix.data();
    sums[0] = 0.0;
    for (int j = 0; j < n; ++j)
        sums[j + 1] = sums[j] + in[j];

    const double down = std::exp2 (-0.5 * static_cast<double> (widthOctaves));
    const double up = 1.0 / down;
    for (int j = 1; j < n; ++j)
    {
        const int lo = std::max (1, std::min (j - 1, static_cast<int> (std::floor (j * down))));
        const int hi = std::min (n - 1, std::max (j + 1, static_cast<int> (std::ceil (j * up))));
        out[j] = static_cast<float> ((sums[hi + 1] - sums[lo]) / (hi - lo + 1));
    }
    out[0] = out[1];
}

void OctaveSmoother::peakBaseline (const float* d, float* out, float* work, float widthOctaves,
                                   int iterations) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    std::copy (d, d + n, work);
    for (int pass = 0;; ++pass)
    {
        smooth (work, out, widthOctaves);
        if (pass >= iterations)
            break;
        for (int j = 0; j < n; ++j)
            work[j] = std::min (d[j], out[j]);
    }
}
