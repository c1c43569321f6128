#pragma once

#include <cstddef>
#include <vector>

// The 25 % quantile of each bin's learn values, kept exactly while a learn runs: a max-heap
// holding the lowest quarter (plus one) and a min-heap holding the rest, per bin. Storage for
// a whole learn is reserved up front so that inserting never allocates; a learn that runs past
// the reservation (silence does not count toward its length) keeps the quantile of the values
// it could hold.
class LegacyQuantileHeaps
{
public:
    // Room for `frames` values per bin (allocates; not for the audio thread).
    void reserve (int numBins, int frames);
    int capacity() const noexcept { return frames; }

    void clear() noexcept;

    // Adds one value to a bin's heaps; ignored once the bin holds `capacity()` values.
    void insert (int bin, float value) noexcept;

    int count (int bin) const noexcept { return lowerCount[(std::size_t) bin] + upperCount[(std::size_t) bin]; }

    // The value at rank min(n - 1, floor(n / 4)) of the n values of the bin, 0 when it has none.
    float quantile (int bin) const noexcept;

private:
    float* lowerOf (int bin) noexcept { return lower.data() + (std::size_t) bin * (std::size_t) lowerCapacity; }
    float* upperOf (int bin) noexcept { return upper.data() + (std::size_t) bin * (std::size_t) upperCapacity; }

    int bins = 0, frames = 0, lowerCapacity = 0, upperCapacity = 0;
    std::vector<float> lower, upper; // bins x capacity, one heap per bin
    std::vector<int> lowerCount, upperCount;
};
