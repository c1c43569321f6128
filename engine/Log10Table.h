#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// log10 (1 + i/1024) at 1025 points, for the display's fast logarithm. Built once per process
// during static initialisation, never on the audio thread.
class Log10Table
{
public:
    static constexpr int size = 1025;

    static const Log10Table& instance();

    float entry (int index) const noexcept { return values[(std::size_t) index]; }

    // log10 (x) within about 1e-6: x split into a mantissa 1 <= m < 2 and an exponent e, the
    // table interpolated linearly at (m - 1) * 1024, plus e * log10 (2). -38.5 for x <= 0
    // (and for subnormal x, which the display never passes).
    float fastLog10 (float x) const noexcept
    {
        if (! (x > 0.0f))
            return -38.5f;

        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        const int exponent = (int) ((bits >> 23) & 0xffu) - 127;
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float mantissa = 0.0f;
        std::memcpy (&mantissa, &bits, sizeof (mantissa));

        const float position = (mantissa - 1.0f) * 1024.0f;
        int index = (int) position;
        index = index < 0 ? 0 : (index > size - 2 ? size - 2 : index);
        const float fraction = position - (float) index;
        const float a = values[(std::size_t) index], b = values[(std::size_t) index + 1];
        return a + fraction * (b - a) + 0.30103f * (float) exponent;
    }

private:
    Log10Table();
    std::array<float, size> values {};
};
