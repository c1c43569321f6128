#pragma once

#include <cstdint>

// Marks the stretches of digital silence in an engine's input, so that learning never takes
// them for noise. Samples at or below 1e-8 in magnitude extend a run; once a run is 32 samples
// long it becomes a silent interval, which then grows with the run. The newest 64 intervals
// are kept, in input-sample numbers counted since the last reset.
//
// Audio thread only; allocates nothing.
class SilenceMarker
{
public:
    static constexpr int capacity = 64;
    static constexpr int minimumRun = 32;
    static constexpr float silenceLevel = 1.0e-8f;

    struct Interval
    {
        std::int64_t begin = 0; // first silent sample
        std::int64_t end = 0;   // one past the last
    };

    void reset() noexcept;

    // Marks one block. Non-finite samples count as silent: the engine analyses them as zeros.
    void process (const float* block, int numSamples) noexcept;

    // Number of samples marked since the reset, the input-sample number of the next one.
    std::int64_t getPosition() const noexcept { return position; }

    // Intervals in use (at most capacity); index 0 is the newest.
    int getNumIntervals() const noexcept { return numIntervals; }
    Interval getInterval (int index) const noexcept;

    // Whether any kept interval shares a sample with [begin, end).
    bool overlaps (std::int64_t begin, std::int64_t end) const noexcept;

private:
    Interval intervals[capacity] {};
    int newest = -1;
    int numIntervals = 0;
    int run = 0;
    std::int64_t position = 0;
};
