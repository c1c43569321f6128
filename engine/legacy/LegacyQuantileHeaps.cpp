/*
 * Tracks a running lower quartile for many bins at once, with two heaps per bin laid out in flat
 * arrays. An insertion puts the value on its side of the current quantile and then moves roots
 * across until the lower heap has its exact size, which leaves the answer at that heap's root.
 * Storage must be reserved before values are accepted.
 */
#include "engine/legacy/LegacyQuantileHeaps.h"

#include <algorithm>
#include <functional>

void LegacyQuantileHeaps::reserve (int numBins, int numFrames)
{
    bins = std::max (0, numBins);
    frames = std::max (1, numFrames);
    // A quarter of the values in the lower heap and the rest in the upper one; the spare room
    // covers the value that passes through a heap before the two are balanced again.
    lowerCapacity = frames / 4 + 8;
    upperCapacity = frames - frames / 4 + 8;
    lower.assign ((std::size_t) bins * (std::size_t) lowerCapacity, 0.0f);
    upper.assign ((std::size_t) bins * (std::size_t) upperCapacity, 0.0f);
    lowerCount.assign ((std::size_t) bins, 0);
    upperCount.assign ((std::size_t) bins, 0);
}

void LegacyQuantileHeaps::clear() noexcept
{
    std::fill (lowerCount.begin(), lowerCount.end(), 0);
    std::fill (upperCount.begin(), upperCount.end(), 0);
}

void LegacyQuantileHeaps::insert (int bin, float value) noexcept
{
    // The range test comes first because count() indexes without checking.
    if (bin < 0 || bin >= bins || count (bin) >= frames)
        return;

    float* low = lowerOf (bin);
    float* high = upperOf (bin);
    int& nLow = lowerCount[(std::size_t) bin];
    int& nHigh = upperCount[(std::size_t) bin];

    if (nLow == 0 || value <= low[0])
    {
        low[nLow++] = value;
        std::push_heap (low, low + nLow);
    }
    else
    {
        high[nHigh++] = value;
        std::push_heap (high, high + nHigh, std::greater<float>());
    }

    const int n = nLow + nHigh;
    // The lower heap must hold one value more than the wanted rank. With n = 8 the rank is min (7,
    // 2) = 2, so the target is 3 and the root is the third smallest value.
    const int target = std::min (n - 1, n / 4) + 1;

    while (nLow > target)
    {
        std::pop_heap (low, low + nLow);
        high[nHigh++] = low[--nLow];
        std::push_heap (high, high + nHigh, std::greater<float>());
    }

    while (nLow < target && nHigh > 0)
    {
        std::pop_heap (high, high + nHigh, std::greater<float>());
        low[nLow++] = high[--nHigh];
        std::push_heap (low, low + nLow);
    }
}

float LegacyQuantileHeaps::quantile (int bin) const noexcept
{
    if (bin < 0 || bin >= bins || lowerCount[(std::size_t) bin] == 0)
        return 0.0f;
    // The root of a max-heap is its first element, here the start of the bin's slice.
    return lower[(std::size_t) bin * (std::size_t) lowerCapacity];
}
