/*
 * Counts consecutive silent samples and, once a run is long enough, writes it to a ring of
 * intervals that wraps over the oldest entry. The run count and position persist between blocks,
 * so a silence may span several calls.
 */
#include "engine/SilenceMarker.h"

#include <cmath>

void SilenceMarker::reset() noexcept
{
    newest = -1;
    numIntervals = 0;
    run = 0;
    position = 0;
}

void SilenceMarker::process (const float* block, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        const float x = block[i];
        if (std::isfinite (x) && std::abs (x) > silenceLevel)
        {
            run = 0;
            continue;
        }

        if (++run == minimumRun)
        {
            newest = (newest + 1) % capacity;
            // If samples 100 to 131 are silent, sample 131 completes the run and the interval
            // becomes [100, 132).
            intervals[newest] = { position - (minimumRun - 1), position + 1 };
            if (numIntervals < capacity)
                ++numIntervals;
        }
        else if (run > minimumRun)
        {
            run = minimumRun + 1; // a silence of any length must not overflow the count
            intervals[newest].end = position + 1;
        }
    }
}

SilenceMarker::Interval SilenceMarker::getInterval (int index) const noexcept
{
    if (index < 0 || index >= numIntervals)
        return {};
    // Adding capacity keeps the index non-negative: newest 2 and index 5 give slot 61.
    return intervals[(newest - index + capacity) % capacity];
}

bool SilenceMarker::overlaps (std::int64_t begin, std::int64_t end) const noexcept
{
    for (int i = 0; i < numIntervals; ++i)
    {
        const Interval& interval = intervals[i];
        if (interval.begin < end && interval.end > begin)
            return true;
    }
    return false;
}
