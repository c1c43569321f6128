/*
 * Builds a fixed table of pseudo-random values and blends between them to give smooth 2D noise,
 * which fbm() sums over octaves. The constructor takes the values and then the shuffle from one
 * generator, so changing the order or number of draws changes the pattern.
 */
#include "editor/LiquidNoise.h"

#include <algorithm>
#include <cmath>
#include <utility>

const LiquidNoise& LiquidNoise::shared()
{
    static const LiquidNoise noise;
    return noise;
}

LiquidNoise::LiquidNoise()
{
    Generator generator (seed);
    // The largest draws would round up to 1.0f as floats; the cap keeps values below 1.
    for (auto& value : values)
        value = std::min (0.9999999f, (float) ((double) generator.next() / 4294967296.0));

    std::array<int, 256> order {};
    for (int i = 0; i < 256; ++i)
        order[(size_t) i] = i;
    for (int j = 255; j >= 1; --j)
    {
        // Scales a 32-bit draw to 0..j: for j = 255, a draw of 2147483648 gives 128.
        const auto k = (int) (((std::uint64_t) (j + 1) * generator.next()) >> 32);
        std::swap (order[(size_t) j], order[(size_t) k]);
    }
    for (int i = 0; i < 512; ++i)
        permutation[(size_t) i] = (std::uint8_t) order[(size_t) (i & 255)];
}

float LiquidNoise::noise (float a, float b) const noexcept
{
    const float fa = std::floor (a), fb = std::floor (b);
    const int i = (int) fa & 255, j = (int) fb & 255;
    const float u = smoothstep (a - fa), v = smoothstep (b - fb);

    const auto corner = [this] (int x, int y) { return values[permutation[(size_t) (permutation[(size_t) x] + y)]]; };
    const float bottom = corner (i, j) + u * (corner (i + 1, j) - corner (i, j));
    const float top = corner (i, j + 1) + u * (corner (i + 1, j + 1) - corner (i, j + 1));
    return bottom + v * (top - bottom);
}

float LiquidNoise::fbm (int octaves, float a, float b) const noexcept
{
    float sum = 0.0f, amplitude = 0.5f, amplitudes = 0.0f;
    for (int octave = 0; octave < octaves; ++octave)
    {
        sum += amplitude * noise (a, b);
        amplitudes += amplitude;
        amplitude *= 0.5f;
        // This step doubles the frequency and rotates the point; b still needs the old a, hence
        // the temporary.
        const float nextA = 1.6f * a + 1.2f * b + 17.3f;
        b = 1.6f * b - 1.2f * a + 9.1f;
        a = nextA;
    }
    return amplitudes > 0.0f ? sum / amplitudes : 0.0f;
}
