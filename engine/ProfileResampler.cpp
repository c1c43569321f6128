/*
 * Rejects unusable arguments first, takes a shortcut for equal grids, and otherwise computes the
 * destination bins independently, choosing between averaging and interpolation from the ratio of
 * the two bin widths.
 */
#include "engine/ProfileResampler.h"

#include <algorithm>
#include <cmath>

void resampleProfile (const float* source, int sourceCount, int sourceFftSize, double sourceRate, float* dest, int destCount,
                      int destFftSize, double destRate) noexcept
{
    if (dest == nullptr || destCount <= 0)
        return;

    if (source == nullptr || sourceCount <= 1 || sourceFftSize <= 0 || destFftSize <= 0 || ! (sourceRate > 0.0)
        || ! (destRate > 0.0) || ! std::isfinite (sourceRate) || ! std::isfinite (destRate))
    {
        std::fill (dest, dest + destCount, 0.0f);
        return;
    }

    if (sourceFftSize == destFftSize && std::abs (sourceRate - destRate) < 0.5 && sourceCount == destCount)
    {
        std::copy (source, source + sourceCount, dest);
        return;
    }

    const double sourceWidth = sourceRate / sourceFftSize;
    const double destWidth = destRate / destFftSize;
    const double scale = std::sqrt (static_cast<double> (destFftSize) / static_cast<double> (sourceFftSize));
    // The margin of 0.01 % sends widths that differ only by rounding to the interpolation branch.
    const bool destWider = destWidth > 1.0001 * sourceWidth;
    const int last = sourceCount - 1;

    for (int i = 0; i < destCount; ++i)
    {
        const double f = i * destWidth;

        if (destWider)
        {
            const double lowEdge = std::ceil ((f - 0.5 * destWidth) / sourceWidth);
            const double highEdge = std::floor ((f + 0.5 * destWidth) / sourceWidth);
            // Both edges are inclusive. With source bins of 10 Hz and destination bins of 40 Hz,
            // bin 1 covers 20 to 60 Hz and averages source bins 2 to 6. Beyond the source's end
            // first exceeds end, and the code falls through to the held last value.
            const int first = static_cast<int> (std::clamp (lowEdge, 0.0, static_cast<double> (sourceCount)));
            const int end = static_cast<int> (std::min (static_cast<double> (last), highEdge));

            if (first <= end)
            {
                double power = 0.0;
                for (int j = first; j <= end; ++j)
                    power += static_cast<double> (source[j]) * source[j];

                dest[i] = static_cast<float> (scale * std::sqrt (power / (end - first + 1)));
                continue;
            }
        }

        const double p = f / sourceWidth;
        // This exit guarantees j + 1 <= last below, so the interpolation never reads past the
        // source.
        if (p >= last)
        {
            dest[i] = static_cast<float> (scale * source[last]);
            continue;
        }

        const int j = static_cast<int> (p);
        const double fraction = p - j;
        dest[i] = static_cast<float> (scale * (source[j] + fraction * (static_cast<double> (source[j + 1]) - source[j])));
    }
}
