#pragma once

#include <cmath>

// The analyser's frequency axis and the EQ's ±18 dB over the design canvas's height, as the
// design draws them, both ways: where the tests expect a handle, and what a point stands for.
namespace editor_testing
{
constexpr float canvasWidth = 945.0f, canvasHeight = 560.0f;

inline float xOf (float hz)
{
    return canvasWidth * std::log (hz / 20.0f) / 6.90776f;
}

inline float yOf (float gainDb)
{
    return canvasHeight / 2.0f - gainDb / 18.0f * canvasHeight / 2.0f + 0.5f;
}

inline float hzAt (float x)
{
    return 20.0f * std::exp (x / canvasWidth * 6.90776f);
}

inline float gainAt (float y)
{
    return (canvasHeight / 2.0f + 0.5f - y) * 18.0f / (canvasHeight / 2.0f);
}
} // namespace editor_testing
