#pragma once

#include "engine/FastMath.h"

#include <array>
#include <cstddef>

// The exponential integral E1(v) = integral from v to infinity of e^-t / t dt, tabulated at
// 1025 log-spaced points from 1e-4 to 50 for the log-spectral amplitude gain. Built once per
// process in double precision, during static initialisation (and at the latest when a gain
// estimator is prepared), so that the audio thread never builds it; lookups interpolate
// linearly in log2(v).
class E1Table
{
public:
    static constexpr int size = 1025;
    static constexpr double log2Lowest = -13.287712; // log2 (1e-4)
    static constexpr double log2Span = 18.931568;    // log2 (50) - log2 (1e-4)

    // Where v falls in the table: ln(v) * positionPerLn + positionOffset, 0 at v = 1e-4 and
    // 1024 at v = 50.
    static constexpr float positionPerLn = (float) (1024.0 / log2Span) * fastmath::log2e;
    static constexpr float positionOffset = (float) (-log2Lowest / log2Span * 1024.0);

    static const E1Table& instance();

    // Whether the table has been built in this process.
    static bool isBuilt() noexcept;

    // E1(v): the first entry at or below 1e-4, 0 at or above 50.
    float lookup (float v) const noexcept;

    // Linear interpolation between the entries around a position in [0, 1024]. Inline, so that
    // a loop over many positions can be vectorised.
    float interpolate (float position) const noexcept
    {
        const int index = (int) position < size - 2 ? (int) position : size - 2;
        const float fraction = position - (float) index;
        return values[(std::size_t) index] + fraction * (values[(std::size_t) index + 1] - values[(std::size_t) index]);
    }

    float entry (int index) const noexcept { return values[static_cast<std::size_t> (index)]; }

    // The reference computation the table is filled from (double precision).
    static double compute (double v);

private:
    E1Table();
    std::array<float, size> values {};
};
