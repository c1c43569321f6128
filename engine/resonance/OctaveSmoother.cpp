/*
 * Averages a curve of bin values over windows that widen in proportion to the bin index. smooth()
 * rebuilds the prefix sums from its input, looks up the window edges for the width asked for, and
 * gets a mean from two sums and a stored reciprocal. peakBaseline() runs smooth() repeatedly on a
 * clipped copy of its input. The prefix sums and window tables are shared working memory, so
 * prepare() has to come first and calls on one object must not overlap.
 */
#include "engine/resonance/OctaveSmoother.h"

#include "engine/LoopHints.h"

#include <algorithm>
#include <cmath>

namespace
{
RQ5_WITH_AVX2_CLONE
void windowMeans (const double* __restrict sums, const int* __restrict lo, const int* __restrict hi,
                  const double* __restrict inverseCount, float* __restrict out, int n) noexcept
{
    RQ5_INDEPENDENT_ITERATIONS
    for (int j = 1; j < n; ++j)
        out[j] = static_cast<float> ((sums[hi[j]] - sums[lo[j]]) * inverseCount[j]);
}
} // namespace

void OctaveSmoother::prefixSums (const float* in, double* sums, int n) noexcept RQ5_NONBLOCKING
{
    constexpr int lanes = 8;
    // With n = 20 a stretch is 2 values: the lanes cover 0 to 15, and values 16 to 19 join the
    // last lane below.
    const int stretch = n / lanes;
    double running[lanes] = {};
    sums[0] = 0.0;
    for (int i = 0; i < stretch; ++i)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            running[lane] += in[lane * stretch + i];
            sums[lane * stretch + i + 1] = running[lane];
        }
    }
    for (int i = lanes * stretch; i < n; ++i)
    {
        running[lanes - 1] += in[i];
        sums[i + 1] = running[lanes - 1];
    }
    for (int lane = 1; lane < lanes; ++lane)
    {
        // Lanes must be lifted in ascending order: this entry ends the previous stretch and is a
        // full total only once that stretch has been lifted.
        const double offset = sums[lane * stretch];
        const int end = lane == lanes - 1 ? n : (lane + 1) * stretch;
        for (int i = lane * stretch + 1; i <= end; ++i)
            sums[i] += offset;
    }
}

void OctaveSmoother::prepare (int bins)
{
    numBins = std::max (0, bins);
    const auto size = static_cast<std::size_t> (numBins);
    prefix.assign (size + 1, 0.0);
    for (auto& w : windows)
    {
        // Edges depend on the bin count, so tables built for an earlier count must not match
        // again.
        w.widthOctaves = -1.0f;
        w.lo.assign (size, 0);
        w.hi.assign (size, 0);
        w.inverseCount.assign (size, 0.0);
    }
    nextWindow = 0;
}

const OctaveSmoother::Window& OctaveSmoother::windowFor (float widthOctaves) noexcept RQ5_NONBLOCKING
{
    for (const auto& w : windows)
        if (w.widthOctaves == widthOctaves)
            return w;

    // The longest-standing table is overwritten, so a returned reference holds only until its slot
    // comes round again.
    auto& w = windows[(std::size_t) nextWindow];
    nextWindow = (nextWindow + 1) % numWindows;

    const int n = numBins;
    const double down = std::exp2 (-0.5 * static_cast<double> (widthOctaves));
    const double up = 1.0 / down;
    for (int j = 1; j < n; ++j)
    {
        // For a width of 1 octave, j = 10 gives floor(7.07) = 7 and ceil(14.14) = 15. The stored
        // end is 16, one past the window, because sums[16] - sums[7] covers bins 7 to 15, and the
        // count is 9.
        const int lo = std::max (1, std::min (j - 1, static_cast<int> (std::floor (j * down))));
        const int hi = std::min (n - 1, std::max (j + 1, static_cast<int> (std::ceil (j * up))));
        w.lo[(std::size_t) j] = lo;
        w.hi[(std::size_t) j] = hi + 1;
        w.inverseCount[(std::size_t) j] = 1.0 / (hi - lo + 1);
    }
    w.widthOctaves = widthOctaves;
    return w;
}

void OctaveSmoother::smooth (const float* in, float* out, float widthOctaves) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    // Bin 1 needs a neighbour on both sides, which takes three bins.
    if (n < 3)
    {
        std::copy (in, in + n, out);
        return;
    }

    // Double sums: the dB curves hold values near -200 dB next to +100 dB, which a float
    // running sum over a thousand bins would blur by more than the thresholds care about.
    // Eight stretches are summed side by side (eight short dependency chains instead of one
    // long one), then each stretch is lifted by the total of those before it.
    prefixSums (in, prefix.data(), n);

    const Window& w = windowFor (widthOctaves);
    windowMeans (prefix.data(), w.lo.data(), w.hi.data(), w.inverseCount.data(), out, n);
    out[0] = out[1];
}

void OctaveSmoother::peakBaseline (const float* d, float* out, float* work, float widthOctaves,
                                   int iterations) noexcept RQ5_NONBLOCKING
{
    const int n = numBins;
    smooth (d, out, widthOctaves);
    for (int pass = 0; pass < iterations; ++pass)
    {
        // Clips against the original d each time, so d must not share memory with out or work. A
        // lone 10 dB peak in a 5-bin window on a 0 dB floor gives 2 dB at first, then 0.4 dB after
        // one pass.
        for (int j = 0; j < n; ++j)
            work[j] = std::min (d[j], out[j]);
        smooth (work, out, widthOctaves);
    }
}
