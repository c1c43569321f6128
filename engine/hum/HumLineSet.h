#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// The mains-hum lines found by the hum analysis and loaded into the hum canceller: a
// fundamental and up to maxLines harmonics. Line k is the tone
// inPhase[k]·cos(h·θ) − quadrature[k]·sin(h·θ), h = harmonic[k], θ the running phase of the
// fundamental. Fixed capacity, so copying a set on the audio thread never allocates; an
// empty set has every field zero.
struct HumLineSet
{
    static constexpr int maxLines = 200;

    bool valid = false;
    bool phased = false; // amplitudes and phases are known
    double fundamentalHz = 0.0;
    std::int32_t numLines = 0; // 0..maxLines
    std::array<std::int32_t, maxLines> harmonic {};
    std::array<float, maxLines> inPhase {};
    std::array<float, maxLines> quadrature {};

    // Limits of a set anything may be loaded from (a restored state, a hum result).
    static constexpr int maxHarmonic = 1000;
    static constexpr double minFundamentalHz = 20.0, maxFundamentalHz = 200.0;

    // A valid set with 1..maxLines lines, a fundamental within the limits, harmonic numbers
    // 1..maxHarmonic in strictly increasing order and amplitudes whose power is finite.
    bool isWellFormed() const noexcept
    {
        if (! valid || numLines < 1 || numLines > maxLines || ! (fundamentalHz >= minFundamentalHz)
            || ! (fundamentalHz <= maxFundamentalHz))
            return false;

        std::int32_t previous = 0;
        for (int k = 0; k < numLines; ++k)
        {
            const auto h = harmonic[(size_t) k];
            const double re = inPhase[(size_t) k], im = quadrature[(size_t) k];
            if (h <= previous || h > maxHarmonic || ! std::isfinite ((float) (re * re + im * im)))
                return false;
            previous = h;
        }
        return true;
    }
};
