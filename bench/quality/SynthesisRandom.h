#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace rq5::quality
{
// std::mt19937 is specified bit for bit; the standard distributions are not, so uniform and
// Gaussian values are derived here to keep the generated audio identical across standard
// libraries.
class Random
{
public:
    explicit Random (std::uint32_t seed) : engine (seed) {}

    double uniform() { return ((double) engine() + 0.5) / 4294967296.0; }
    double uniform (double low, double high) { return low + (high - low) * uniform(); }
    int integer (int count) { return std::min (count - 1, (int) (uniform() * count)); }
    std::uint32_t bits() { return engine(); }

    double gaussian()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        const double radius = std::sqrt (-2.0 * std::log (uniform()));
        const double angle = 6.283185307179586476925 * uniform();
        spare = radius * std::sin (angle);
        hasSpare = true;
        return radius * std::cos (angle);
    }

private:
    std::mt19937 engine;
    double spare = 0.0;
    bool hasSpare = false;
};

// Paul Kellet's economy pink filter (-3 dB/octave within about 0.5 dB above 10 Hz).
struct PinkFilter
{
    double b0 = 0, b1 = 0, b2 = 0;
    double process (double white)
    {
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return b0 + b1 + b2 + white * 0.1848;
    }
};
} // namespace rq5::quality
