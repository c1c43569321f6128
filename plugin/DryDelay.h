#pragma once

#include <vector>

// Latency-compensated copy of the first two input channels: what the bypass cross-fade
// blends towards, so that bypassing never shifts the audio in time. Each sample is
// exchanged with the line at a shared write index, which makes the output exactly the
// input of `delayLength` samples ago.
class DryDelay
{
public:
    static constexpr int maxChannels = 2;

    DryDelay();

    // Resizes both lines to hold up to `capacity` samples and zeroes them (allocates).
    void setCapacity (int capacity);
    int getCapacity() const noexcept { return static_cast<int> (lines[0].size()); }

    // Zeroes the lines and starts over with a new delay (1 ... capacity samples).
    void setDelayLength (int newDelayLength) noexcept;
    int getDelayLength() const noexcept { return delayLength; }

    void clear() noexcept;

    // Feeds numChannels (at most two) channels of numSamples each; out may alias in.
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;

private:
    std::vector<float> lines[maxChannels];
    int writeIndex = 0;
    int delayLength = 1;
};
