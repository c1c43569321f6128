#include "engine/E1Table.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<bool> tableBuilt { false };

constexpr double eulerGamma = 0.5772156649015329;

// -gamma - ln v - sum (-v)^n / (n n!), converges quickly for v <= 1.
double seriesE1 (double v)
{
    double sum = 0.0;
    double term = 1.0; // (-v)^n / n!
    for (int n = 1; n <= 50; ++n)
    {
        term *= -v / n;
        sum += term / n;
    }
    return -eulerGamma - std::log (v) - sum;
}

// Continued fraction 1/(v+1- 1/(v+3- 4/(v+5- ...))) by the modified Lentz method, times e^-v.
double continuedFractionE1 (double v)
{
    constexpr double tiny = 1e-30;
    constexpr double start = 1e30;
    double b = v + 1.0;
    double c = start;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= 200; ++i)
    {
        const double a = -static_cast<double> (i) * i;
        b += 2.0;
        d = 1.0 / (a * d + b);
        c = b + a / c;
        if (std::abs (c) < tiny)
            c = tiny;
        const double factor = c * d;
        h *= factor;
        if (std::abs (factor - 1.0) < 1e-15)
            break;
    }
    return h * std::exp (-v);
}
} // namespace

double E1Table::compute (double v)
{
    return v <= 1.0 ? seriesE1 (v) : continuedFractionE1 (v);
}

E1Table::E1Table()
{
    for (int j = 0; j < size; ++j)
    {
        const double v = std::exp2 (j * log2Span / 1024.0 + log2Lowest);
        values[(size_t) j] = static_cast<float> (compute (v));
    }
    tableBuilt.store (true);
}

const E1Table& E1Table::instance()
{
    static const E1Table table;
    return table;
}

bool E1Table::isBuilt() noexcept
{
    return tableBuilt.load();
}

namespace
{
// Built before main(): a first lookup on the audio thread would otherwise compute 1025
// exponential integrals and take the static initialisation guard there.
[[maybe_unused]] const E1Table& builtAtStartup = E1Table::instance();
} // namespace

float E1Table::lookup (float v) const noexcept
{
    if (! (v > 1e-4f))
        return values[0];
    if (v >= 50.0f)
        return 0.0f;

    return interpolate (static_cast<float> ((std::log2 (v) - log2Lowest) / log2Span * 1024.0));
}
