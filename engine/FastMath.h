#pragma once

#include <cstdint>
#include <cstring>

// Branch-free exp and natural log for the per-bin loops of the gain estimator. They are written
// with plain arithmetic, integer bit moves and selects only, so that the compiler can run them
// four bins per instruction; a call into the C library would stop that. Relative error is a few
// units in the last place of a float over the ranges the estimator uses.
namespace fastmath
{
constexpr float log2e = 1.44269504088896341f;   // log2 (e): ln -> log2
constexpr float log10e = 0.434294481903251828f; // log10 (e): ln -> log10

inline std::int32_t bitsOf (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline float floatOf (std::int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// e^x. Inputs are clamped to [-80, 80], so the result is always a normal float: e^-80 stands in
// for zero and e^80 for overflow. NaN is taken as -80, so it cannot spread through the state.
inline float exp (float x) noexcept
{
    x = x > -80.0f ? x : -80.0f;
    x = x < 80.0f ? x : 80.0f;

    // x = n ln2 + r, |r| <= ln2 / 2; n by the add-and-subtract rounding of 1.5 * 2^23.
    constexpr float roundingShift = 12582912.0f;
    const float shifted = x * log2e + roundingShift;
    const float n = shifted - roundingShift;
    const std::int32_t exponent = bitsOf (shifted) - bitsOf (roundingShift);
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f; // ln2 split in two for accuracy

    // e^r on the reduced range (Cephes' minimax coefficients).
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float er = p * r * r + r + 1.0f;

    return floatOf (bitsOf (er) + exponent * (1 << 23));
}

// Natural log. Inputs at or below the smallest normal float, and NaN, give ln of that value
// (about -87.3) instead of -inf or NaN; +inf gives about 88.7.
inline float ln (float x) noexcept
{
    constexpr float smallestNormal = 1.17549435e-38f;
    x = x > smallestNormal ? x : smallestNormal;

    // x = m 2^e with m in [sqrt(1/2), sqrt(2)).
    const std::int32_t bits = bitsOf (x);
    std::int32_t e = ((bits >> 23) & 0xff) - 126;
    float m = floatOf ((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
    // Below sqrt(1/2), take 2m and one less in the exponent. Arithmetic rather than a branch:
    // a float operation inside a condition keeps the compiler from vectorising the loop.
    const std::int32_t low = m < 0.707106781186547524f ? 1 : 0;
    e -= low;
    m = m + (float) low * m - 1.0f;

    // ln (1 + m) on [sqrt(1/2) - 1, sqrt(2) - 1] (Cephes' minimax coefficients).
    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;

    const float fe = (float) e;
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return m + y + 0.693359375f * fe;
}
} // namespace fastmath
