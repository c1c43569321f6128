#pragma once

#include <array>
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
};
