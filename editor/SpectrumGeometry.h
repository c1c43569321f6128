#pragma once

#include <algorithm>
#include <cmath>

// Where frequencies and levels sit on the spectrum display: 20 Hz to 20 kHz on a logarithmic
// axis across the width, and the display's dB range over the full height.
struct SpectrumGeometry
{
    static constexpr float lowestHz = 20.0f;
    static constexpr float decadesLn = 6.907755f; // ln (1000): 20 Hz .. 20 kHz
    static constexpr float levelRangeDb = 90.0f;  // a spectrum value v stands for 90 (v - 1) dB
    // Bins of the display grid are those of a 2048-point analysis at the processor's rate.
    static constexpr float analysisSize = 2048.0f;

    static float frequencyToX (float hz, float width) noexcept
    {
        return std::log (std::max (lowestHz, hz) / lowestHz) / decadesLn * width;
    }

    static float xToFrequency (float x, float width) noexcept { return lowestHz * std::exp (x / width * decadesLn); }

    static float levelToY (float value, float topDb, float bottomDb, float height) noexcept
    {
        const float db = levelRangeDb * (value - 1.0f);
        return (topDb - db) * height / (topDb - bottomDb);
    }
};
