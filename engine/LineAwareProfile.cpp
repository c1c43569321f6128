#include "engine/LineAwareProfile.h"

#include <algorithm>
#include <cmath>

void LineAwareProfile::prepare (int activeBins)
{
    numerator.assign ((size_t) std::max (1, activeBins), 0.0);
    denominator.assign ((size_t) std::max (1, activeBins), 0.0);
}

float LineAwareProfile::mainLobe (float x) noexcept
{
    if (x >= 3.0f)
        return 0.0f;
    if (x < 1e-4f)
        return 1.0f;
    if (std::abs (x - 1.0f) < 1e-4f)
        return 0.5f;
    const float pix = 3.14159265f * x;
    return std::abs (std::sin (pix) / pix) / std::abs (1.0f - x * x);
}

void LineAwareProfile::apply (const float* storedProfile, const float* lineAttenuation, float* effectiveProfile,
                              double fundamentalHz, const Line* lines, int numLines, double sampleRate, int fftSize) noexcept
{
    const int bins = (int) numerator.size();
    std::fill (numerator.begin(), numerator.end(), 0.0);
    std::fill (denominator.begin(), denominator.end(), 0.0);

    const double binHz = sampleRate / fftSize;
    double weightedPresence = 0.0, totalPower = 0.0;

    for (int l = 0; l < numLines; ++l)
    {
        const auto& line = lines[l];
        if (! (line.expectedPower > 0.0f))
            continue;

        const double centre = fundamentalHz * line.harmonic / binHz;
        const double halfWidth = 0.01 * centre; // the line wanders with the mains frequency
        const long nearest = std::lround (centre);
        const long reach = (long) std::ceil (halfWidth) + 3;
        const int first = (int) std::max (0L, nearest - reach);
        const int last = (int) std::min ((long) bins - 1, nearest + reach);
        for (int i = first; i <= last; ++i)
        {
            const float kappa = mainLobe ((float) std::max (std::abs (i - centre) - halfWidth, 0.0));
            const double omega = (double) kappa * kappa * line.expectedPower;
            numerator[(size_t) i] += omega * line.presenceRatio;
            denominator[(size_t) i] += omega;
        }
        weightedPresence += (double) line.expectedPower * line.presenceRatio;
        totalPower += line.expectedPower;
    }

    const double meanPresence = totalPower > 0.0 ? weightedPresence / totalPower : 0.0;

    for (int k = 0; k < bins; ++k)
    {
        if (lineAttenuation[k] == 0.0f)
        {
            effectiveProfile[k] = storedProfile[k];
            continue;
        }
        const double r = denominator[(size_t) k] > 1e-30 ? numerator[(size_t) k] / denominator[(size_t) k] : meanPresence;
        const double s = std::exp (2.0 * lineAttenuation[k]);
        effectiveProfile[k] = (float) (storedProfile[k] * std::sqrt (s + r * (1.0 - s)));
    }
}
