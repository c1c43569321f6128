/*
 * Rounds the rate-scaled FFT size to the nearest power of two: 44.1 kHz gives 1881.6 points, hence
 * order 11.
 */
#include "engine/FftOrder.h"

#include <algorithm>
#include <cmath>

int mainFftOrder (double sampleRate)
{
    const double scaled = std::max (1.0, sampleRate) * 2048.0 / 48000.0;
    const auto order = static_cast<int> (std::lround (std::log2 (scaled)));
    return std::clamp (order, 8, 13);
}

int lowFftOrder (double sampleRate)
{
    return mainFftOrder (sampleRate) + 1;
}
