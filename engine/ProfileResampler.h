#pragma once

#include <vector>

// Converts a noise magnitude profile made at one FFT size and sample rate to the bin grid of
// another. Where the destination bins are wider than the source bins the power of the
// source bins inside each destination bin is averaged; otherwise the source is interpolated
// linearly (holding its last value beyond its end). Magnitudes are scaled by
// sqrt(destFftSize / sourceFftSize), because an unnormalised transform's noise magnitude
// grows with the square root of its length.
//
// Writes exactly destCount values. The destination becomes all zeros when the source has at
// most one value, a size or rate is not positive, or a rate is not finite (an infinite rate
// would turn bin frequencies into NaN). It is a plain copy when the sizes match and the
// rates differ by less than 0.5 Hz. source and dest must not overlap. Never allocates.
void resampleProfile (const float* source, int sourceCount, int sourceFftSize, double sourceRate, float* dest, int destCount,
                      int destFftSize, double destRate) noexcept;

inline void resampleProfile (const std::vector<float>& source, int sourceFftSize, double sourceRate, std::vector<float>& dest,
                             int destFftSize, double destRate) noexcept
{
    resampleProfile (source.data(), static_cast<int> (source.size()), sourceFftSize, sourceRate, dest.data(),
                     static_cast<int> (dest.size()), destFftSize, destRate);
}
