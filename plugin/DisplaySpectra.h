#pragma once

#include <array>

// The spectra the editor draws, as the active engine generation's left engine publishes them:
// values 0..1 on a 90 dB scale (1 is 0 dB), one per point of the display grid.
struct DisplaySpectra
{
    static constexpr int numPoints = 1025;
    using Points = std::array<float, numPoints>;

    Points input {}, noiseReduced {}, output {};
    // The legacy engine has no spectrum between noise reduction and resonance: false, and
    // noiseReduced holds its output.
    bool hasNoiseReduced = false;
};
