#pragma once

#include <array>
#include <cstddef>

// The exponential integral E1(v) = integral from v to infinity of e^-t / t dt, tabulated at
// 1025 log-spaced points from 1e-4 to 50 for the log-spectral amplitude gain. Built once per
// process in double precision; lookups interpolate linearly in log2(v).
class E1Table
{
public:
    static constexpr int size = 1025;
    static constexpr double log2Lowest = -13.287712;  // log2 (1e-4)
    static constexpr double log2Span = 18.931568;     // log2 (50) - log2 (1e-4)

    static const E1Table& instance();

    // E1(v): the first entry at or below 1e-4, 0 at or above 50.
    float lookup (float v) const noexcept;

    float entry (int index) const noexcept { return values[static_cast<std::size_t> (index)]; }
    const float* data() const noexcept { return values.data(); }

    // The reference computation the table is filled from (double precision).
    static double compute (double v);

private:
    E1Table();
    std::array<float, size> values {};
};
