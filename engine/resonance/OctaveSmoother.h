#pragma once

#include "realtime/Nonblocking.h"

#include <array>
#include <vector>

// Means over a window of constant width in octaves around every bin, computed from prefix
// sums so that one pass costs O(bins) whatever the width. Bin 0 (DC) has no octave
// neighbourhood and takes the value of bin 1.
//
// The window edges of the last few widths used are kept, so that a frame (which smooths with
// the same handful of widths as the one before) spends no time on them.
class OctaveSmoother
{
public:
    // Preparation thread: sizes the prefix sums and the window tables for numBins values.
    void prepare (int numBins);
    int getNumBins() const noexcept { return numBins; }

    // out[j] = mean of in over [lo, hi], lo = max(1, min(j - 1, floor(j 2^(-w/2)))),
    // hi = min(n - 1, max(j + 1, ceil(j 2^(w/2)))): at least one neighbour on each side. out may
    // be in.
    void smooth (const float* in, float* out, float widthOctaves) noexcept RQ5_NONBLOCKING;

    // A baseline that ignores peaks: smooths d, pulls every value above the smoothed curve
    // down to it and smooths again, `iterations` times; each pass lowers the baseline under
    // peaks a little more while leaving a flat region unchanged. work holds numBins floats.
    void peakBaseline (const float* d, float* out, float* work, float widthOctaves, int iterations) noexcept RQ5_NONBLOCKING;

private:
    struct Window
    {
        float widthOctaves = -1.0f; // -1: not built
        std::vector<int> lo, hi;
        std::vector<double> inverseCount;
    };

    const Window& windowFor (float widthOctaves) noexcept RQ5_NONBLOCKING;
    static void prefixSums (const float* in, double* sums, int n) noexcept RQ5_NONBLOCKING;

    static constexpr int numWindows = 6; // two widths per detector, the final smoothing, one spare

    int numBins = 0;
    std::vector<double> prefix; // prefix[j] = sum of the first j values
    std::array<Window, numWindows> windows;
    int nextWindow = 0;
};
